#!/usr/bin/env python3
"""Writes the zip ZIP again with its members in name order, each with the time
EPOCH (seconds since 1970, UTC), its Unix mode and no extra fields, so that
the same members give the same bytes.  Usage: zip-in-order.py ZIP EPOCH"""
import sys
import time
import zipfile

path, epoch = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path) as source:
    members = [(info, source.read(info)) for info in source.infolist()]
# The zip's time field counts two seconds and holds no year before 1980.
date_time = time.gmtime(max(epoch, 315532800))[:6]
with zipfile.ZipFile(path, "w") as target:
    for info, data in sorted(members, key=lambda member: member[0].filename.encode()):
        fixed = zipfile.ZipInfo(info.filename, date_time)
        fixed.create_system = 3  # Unix, whose mode bits follow
        fixed.external_attr = info.external_attr & 0xFFFF0000
        fixed.compress_type = zipfile.ZIP_DEFLATED
        target.writestr(fixed, data, compresslevel=9)
