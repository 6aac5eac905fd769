// Reading result lines back: which kind's line a line is and its values, by the kind table's
// own line formats, and the sheets of a workbook that holds them.
#pragma once

#include "lookup/LookupKind.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <span>

namespace zelvar {

// One sheet of an exported workbook: a kind's lines, or the lines of no kind.
struct ResultSheet {
    const LookupKindInfo *kind; // nullptr: "其他"
    QString name;               // the kind's option caption, or "其他"
    QStringList headers;        // the item, the fields, the reason (where it has a column of its
                                // own), the whole line
};

// Every sheet a workbook can have, in the order of the option buttons, "其他" last.
std::span<const ResultSheet> resultSheets();

// A line read back: its sheet, and one cell per header of that sheet. The cells are views of
// the line that was read: they live as long as it does.
struct ResultRow {
    qsizetype sheet = 0; // into resultSheets()
    QVarLengthArray<QStringView, 12> cells;
};

// A bank-card success line is found by its labels, an IP failure by its own separator;
// otherwise the item is the text before the first "-" and its kind the one its shape names (as
// the import guesses it). A line that splits exactly into its kind's fields gives them; any other
// keeps its item and puts the rest into the reason's column (or "结果" for a line of no kind).
// The whole line is always the last cell, so nothing is lost and nothing is guessed.
ResultRow readResultLine(QStringView line);

// Whether a line is one a run writes at all: an item, a separator, a reply.
bool isResultLine(QStringView line);

} // namespace zelvar
