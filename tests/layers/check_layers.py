#!/usr/bin/env python3
"""The layer rule, checked against what the compiler itself recorded.

For every object of every product library, the headers its compile read, directly or through
other headers, are taken from the compiler's dependency record (Ninja's deps log, or the -MD
files a Makefile build leaves), with links resolved. A header of a folder above the library's
own, of the stand-in, the tests or the benchmarks, or (for service/ and lookup/) of Qt Widgets
or Qt Gui fails the check, however the include was spelled.

Usage: check_layers.py BUILD_DIR SOURCE_DIR
"""
import glob
import os
import re
import subprocess
import sys

# Lowest first: a library may read the headers of its own folder and of those below it.
LAYERS = ["service", "lookup", "window", "signin"]
# Libraries that must not read a GUI header of Qt's.
NO_GUI = {"service", "lookup"}
GUI_MODULES = ("QtWidgets", "QtGui")


def ninja_deps(build):
    """{object path: [header paths]} from Ninja's deps log."""
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True,
                         text=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
        elif current is not None:
            deps[current].append(line.strip())
    return deps


def makefile_deps(build):
    """{object path: [header paths]} from the compiler's .o.d files."""
    deps = {}
    for name in glob.glob(os.path.join(build, "**", "*.o.d"), recursive=True):
        with open(name, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read().replace("\\\n", " ")
        target, _, rest = text.partition(": ")
        deps[os.path.relpath(name[:-2], build)] = rest.split()
    return deps


def library_of(obj):
    """The product library (or the program) an object belongs to, or None."""
    m = re.match(r"^(service|lookup|window|signin)/CMakeFiles/zelvar_\1\.dir/", obj)
    if m:
        return m.group(1)
    if obj.startswith("CMakeFiles/zelvar.dir/"):
        return "signin"  # the program itself: the top layer
    return None


def folder_of(path, source, build):
    """('source', folder) for a file of the repository, ('generated', folder) for one the build
    made, ('system', None) for anything else."""
    real = os.path.realpath(path if os.path.isabs(path) else os.path.join(build, path))
    # The build tree may lie inside the source tree: the deeper root is asked first.
    for root, kind in sorted(((source, "source"), (build, "generated")), key=lambda r: -len(r[0])):
        rel = os.path.relpath(real, root)
        if rel.startswith(".."):
            continue
        top = rel.split(os.sep, 1)[0]
        if kind == "generated" and top == "generated":
            return kind, None  # the build's settings, which every layer may read
        if kind == "generated" and top == "zelvar_autogen":
            return kind, "signin"  # the program's own moc output: the top layer
        # A folder's generated headers (ui_*.h, moc output) live under its build folder.
        return kind, top
    return "system", None


def main():
    build, source = (os.path.realpath(p) for p in sys.argv[1:3])
    deps = ninja_deps(build) if os.path.exists(os.path.join(build, ".ninja_deps")) else makefile_deps(build)
    problems, seen = [], {layer: 0 for layer in LAYERS}
    for obj, headers in sorted(deps.items()):
        library = library_of(obj)
        if library is None:
            continue
        if len(headers) < 2:  # the source itself and nothing else: no record to judge by
            problems.append(f"{obj}: the compiler recorded no headers for it")
            continue
        seen[library] += 1
        level = LAYERS.index(library)
        for header in headers:
            kind, folder = folder_of(header, source, build)
            if kind == "system":
                if library in NO_GUI and any(f"/{m}/" in header for m in GUI_MODULES):
                    problems.append(f"{obj} ({library}/) reads a Qt GUI header: {header}")
            elif folder is not None and folder not in LAYERS:
                problems.append(f"{obj} ({library}/) reads a header of {folder}/: {header}")
            elif folder is not None and LAYERS.index(folder) > level:
                problems.append(f"{obj} ({library}/) reads a header of {folder}/, a layer above: {header}")
    for layer, count in seen.items():
        if count == 0:
            problems.append(f"no object of {layer}/ in the dependency record: build the tree first")
    for p in problems:
        print(p)
    if problems:
        print(f"layer check: {len(problems)} problems")
        return 1
    print("layer check: " + ", ".join(f"{layer} {seen[layer]} objects" for layer in LAYERS) + ": clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
