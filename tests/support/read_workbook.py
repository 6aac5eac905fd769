#!/usr/bin/env python3
# Reads a workbook with openpyxl, a reader that shares nothing with the program's writer, and
# prints what the export tests check as JSON: per sheet in order its name, frozen cell,
# autofilter range, column widths and every row's cells (value, type, bold, number format).
# Usage: read_workbook.py WORKBOOK
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheets = []
    for sheet in book.worksheets:
        rows = []
        for row in sheet.iter_rows():
            rows.append([{"value": c.value, "type": c.data_type, "bold": bool(c.font.b),
                          "format": c.number_format} for c in row])
        widths = [sheet.column_dimensions[get_column_letter(i + 1)].width
                  for i in range(sheet.max_column)]
        sheets.append({"name": sheet.title, "frozen": sheet.freeze_panes, "filter": sheet.auto_filter.ref,
                       "widths": widths, "rows": rows})
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
