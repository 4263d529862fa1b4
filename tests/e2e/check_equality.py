#!/usr/bin/env python3
"""fendrako-check against fendrako on every end-to-end case.

Reads what the end-to-end suite kept for each case (see KeepCheckResult in
cases.h): the check's JSON report, parsed strictly, must name the box the
case calls for, byte for byte, or none; its exit status and totals must
agree with that decision; and the entries the cases are about must carry
their reasons and hints.
Usage: check_equality.py RESULTS_DIR
"""
import glob
import json
import os
import re
import sys

# Entries and hints of the cases that are about them: name -> reason
# (None: counted), and words one of the hints must hold.
REASONS = {
    "typical_run": {"inbox": None, "sent": None},
    "hidden_and_system_not_counted": {"c.dat": None, ".d.dat": "hidden", "e.dat": "system"},
    "attributes_hidden_and_system_not_counted": {
        "c.dat": None, "d.dat": "hidden", "e.dat": "system", "f.dat": "hidden"},
    "subdirectory_not_counted": {"e.dat": None, "f": "directory", "..": "dot entry"},
    "read_only_counts_held_open_adds_nothing": {
        "h.dat": None, "i.dat": "refused: sharing violation"},
}
HINTS = {
    "read_only_counts_held_open_adds_nothing": "held open",
    "no_w_empty_directory": "No -W",
    "no_w_missing_directory": "cannot be listed",
    "path_holding_dash": 'the rest, "store ", is read as -S',
}


def strict(text):
    def refuse(constant):
        raise ValueError("not JSON: " + constant)
    return json.loads(text, parse_constant=refuse)


def without_used_figure(text):
    return re.sub(r"(You have used ).*?( Mbytes!)", r"\1#\2", text)


def problems(expected, report):
    name = expected["case"]
    if expected["stderr"]:
        yield "wrote to standard error: %r" % expected["stderr"]
    box = report["box"]
    if expected["title"] is None:
        if box is not None:
            yield "fendrako shows no box, the check says %r" % box["title"]
    elif box is None:
        yield "fendrako shows %r, the check says no box" % expected["title"]
    else:
        if box["title"] != expected["title"]:
            yield "title %r, fendrako's is %r" % (box["title"], expected["title"])
        text, wanted = box["text"], expected["text"]
        if expected["driveRoot"]:
            text, wanted = without_used_figure(text), without_used_figure(wanted)
        if text != wanted:
            yield "text %r, fendrako's is %r" % (text, wanted)

    if report["usage"]:
        status = 1
    elif not report["listed"]:
        status = 2
    else:
        status = 1 if box is not None else 0
    if expected["exit"] != status:
        yield "exit status %d, its report calls for %d" % (expected["exit"], status)

    counted = [e for e in report["entries"] if e["counted"]]
    if report["files"] != len(counted) or report["bytes"] != sum(e["size"] for e in counted):
        yield "totals %d files, %d bytes disagree with the entries" % (
            report["files"], report["bytes"])
    if report["used"] != report["bytes"] / 1048576:
        yield "used %r is not bytes / 1048576" % report["used"]

    entries = {e["name"]: e for e in report["entries"]}
    for entry, reason in REASONS.get(name, {}).items():
        if entry not in entries:
            yield "entry %r not listed" % entry
        elif entries[entry]["reason"] != reason or entries[entry]["counted"] != (reason is None):
            yield "entry %r: reason %r, expected %r" % (entry, entries[entry]["reason"], reason)
    if name in HINTS and not any(HINTS[name] in hint for hint in report["hints"]):
        yield "no hint holding %r among %r" % (HINTS[name], report["hints"])


def main(directory):
    failures = 0
    expectations = sorted(glob.glob(os.path.join(directory, "*.expected.json")))
    if not expectations:
        print("no results in %s: run the end-to-end suite first" % directory)
        return 1
    for path in expectations:
        with open(path, "rb") as f:
            expected = json.loads(f.read().decode("utf-8"))
        try:
            with open(path.replace(".expected.json", ".json"), "rb") as f:
                report = strict(f.read().decode("utf-8"))
            found = list(problems(expected, report))
        except (OSError, ValueError, KeyError, TypeError) as error:
            found = ["no usable report: %s" % error]
        for problem in found:
            print("%s: %s" % (expected["case"], problem))
        failures += bool(found)
    print("%d cases, %d with problems" % (len(expectations), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
