#!/usr/bin/env python3
"""Gives every member of the ar archive DEB (a Debian package) mode 0644, as
dpkg-deb writes them, whatever the packer's umask made of the files they
were read from.  Usage: deb-members.py DEB"""
import sys

path = sys.argv[1]
with open(path, "r+b") as deb:
    if deb.read(8) != b"!<arch>\n":
        sys.exit(f"{path} is no ar archive")
    while header := deb.read(60):
        if len(header) != 60 or header[58:60] != b"`\n":
            sys.exit(f"{path}: a broken member header")
        # Name 16, time 12, owner 6, group 6, then the mode, 8 bytes of octal.
        deb.seek(-60 + 40, 1)
        deb.write(b"100644".ljust(8))
        size = int(header[48:58])
        deb.seek(12 + size + size % 2, 1)
