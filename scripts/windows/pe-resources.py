#!/usr/bin/python3
"""Prints what Windows reads from a program's resources, one "name=value" per line: the fixed
file version, each string of the version information ("string.ProductName=Zelvar"), and from
the manifest (RT_MANIFEST) the execution level, each supportedOS, longPathAware, dpiAware and
dpiAwareness. The test command compares these lines with what the build should have put there.
Usage: scripts/windows/pe-resources.py FILE.exe"""
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_MANIFEST = 24


def version_lines(pe):
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    parts = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
             fixed.FileVersionLS & 0xFFFF)
    yield "fileversion=" + ".".join(str(p) for p in parts)
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key != b"StringFileInfo":
            continue
        for table in info.StringTable:
            yield "language=" + table.LangID.decode()
            for key, value in table.entries.items():
                yield "string.%s=%s" % (key.decode(), value.decode())


def manifests(pe):
    for kind in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                yield name.id, pe.get_data(data.OffsetToData, data.Size)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def manifest_lines(pe):
    for resource_id, text in manifests(pe):
        yield "manifest.id=%s" % resource_id
        root = ElementTree.fromstring(text)
        for element in root.iter():
            name = local(element.tag)
            if name == "requestedExecutionLevel":
                yield "manifest.executionLevel=" + element.get("level", "")
            elif name == "supportedOS":
                yield "manifest.supportedOS=" + element.get("Id", "")
            elif name in ("longPathAware", "dpiAware", "dpiAwareness"):
                yield "manifest.%s=%s" % (name, (element.text or "").strip())


def main():
    pe = pefile.PE(sys.argv[1])
    for line in list(version_lines(pe)) + list(manifest_lines(pe)):
        print(line)


if __name__ == "__main__":
    main()
