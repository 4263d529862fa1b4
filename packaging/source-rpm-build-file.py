#!/usr/bin/env python3
"""Prints the build file of the source RPM, made from the one CPack wrote for
the binary RPM (CPACK_BUILD_FILE): the same header, description, file list and
changelog, so that `rpmbuild --rebuild` gives the same package, but built
from the source tarball (Source0) with the release preset and installed as
`cmake --install --strip` installs it, where CPack's moves in its own
staged tree. EPOCH, the tarball's release time, stands for
SOURCE_DATE_EPOCH where the rebuilder gives none, so that the rebuilt
package has the times of the released one.
Usage: source-rpm-build-file.py CPACK_BUILD_FILE EPOCH"""
import re
import sys

build_file, epoch = sys.argv[1], sys.argv[2]
if not epoch.isdigit():
    sys.exit(f"{epoch} is no time")
with open(build_file) as given:
    lines = given.read().split("\n")

# Lines that name CPack's own folders or accept files the list leaves out.
cpack_only = re.compile(r"^(BuildRoot:|Prefix:|%define (_rpmdir|_srcrpmdir|_topdir"
                        r"|_unpackaged_files_terminate_build) )")
section = re.compile(r"^%(prep|build|install|check|clean|files|changelog|description|package"
                     r"|pre|post|preun|postun|pretrans|posttrans)\b")
# The sections that CPack fills with its staged tree, and what replaces them.
# The source RPM records them with their macros expanded: they name the
# folders of rpmbuild's through its variables, which the record keeps as
# they are, so that it names none of the builder's.
replaced = {
    "prep": ["%prep", "rm -rf %{name}-%{version}",
             'tar -xzf "$RPM_SOURCE_DIR/%{name}-%{version}.tar.gz"', ""],
    "install": ["%build", "cd %{name}-%{version}", "cmake --preset release",
                "cmake --build --preset release", "",
                "%install", "cd %{name}-%{version}",
                'DESTDIR="$RPM_BUILD_ROOT" cmake --install build/release --prefix /usr --strip', ""],
    "clean": [],
}
preamble = [
    "Source0: %{name}-%{version}.tar.gz",
    "BuildRequires: cmake >= 3.21, ninja-build, gcc-c++, gzip",
    # The programs are stripped as in the binary RPM: no debug package.
    "%global debug_package %{nil}",
    # The source package's files owned by root, whoever makes it.
    "%define _srcdefattr (-,root,root)",
    "%{lua: if not os.getenv('SOURCE_DATE_EPOCH') then posix.setenv('SOURCE_DATE_EPOCH', '"
    + epoch + "') end}",
]

out = []
current = None
for line in lines:
    match = section.match(line)
    if match:
        current = match.group(1)
        if current == "description" and preamble:
            out += preamble + [""]
            preamble = []
        if current == "prep":
            # CPack's comment above it on its staged tree.
            while out and out[-1].startswith("#"):
                out.pop()
        if current in replaced:
            out += replaced.pop(current)
            continue
    if current in ("prep", "install", "clean"):
        continue
    if cpack_only.match(line):
        continue
    out.append(line)
if replaced or preamble:
    sys.exit(f"{build_file}: no section {', '.join(replaced) or 'description'} where CPack writes it")
print("\n".join(out), end="")
