#!/usr/bin/env python3
"""fendrako-check where the run meets trouble: standard output that cannot
be written (a full device, a closed pipe) in every format ends the run with
74 (nagios: 3) and one line on standard error; and, as root, a user whose
directory holds a link into a FUSE mount whose daemon is stopped, which
never answers: that user is reported as timed out in every format and the
others are measured.
Usage: failures_test.py FENDRAKO_CHECK
"""
import csv
import io
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from terminal import read_all as terminal_text

CHECK = None
MIB = 1048576
FORMATS = ("text", "json", "tsv", "prometheus", "nagios")


def start(*arguments, cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
    environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}
    return subprocess.Popen([CHECK, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=stderr, env=environment)


class Scratch(unittest.TestCase):
    def setUp(self):
        # No "-" in the path: it would start an option.
        self.scratch = tempfile.TemporaryDirectory(prefix="fendrakofail")
        self.root = self.scratch.name
        os.chmod(self.root, 0o755)  # root measures each user as nobody
        # Cleanups run last added first: a mount in the scratch directory
        # goes before the directory.
        self.addCleanup(self.scratch.cleanup)

    def users(self, names, spool="mail"):
        for name in names:
            os.makedirs(os.path.join(self.root, spool, name))
            with open(os.path.join(self.root, spool, name, "inbox"), "wb") as f:
                f.truncate(MIB)


class OutputErrors(Scratch):
    def test_a_report_that_cannot_be_written_ends_with_74_and_one_line(self):
        self.users(["anna", "bob"])
        read_end, closed_pipe = os.pipe()
        os.close(read_end)  # every write to closed_pipe fails (EPIPE)
        full = os.open("/dev/full", os.O_WRONLY)
        runs = []
        for output, reason in ((full, b"No space left on device"), (closed_pipe, b"Broken pipe")):
            for form in FORMATS:
                for who in (["--user", "anna"], ["--each-user", "mail"]):
                    arguments = ["--format=" + form, *who, "-Pmail/~U", "-W1"]
                    runs.append((arguments, reason, start(*arguments, cwd=self.root,
                                                          stdout=output)))
        os.close(full)
        os.close(closed_pipe)
        for arguments, reason, process in runs:
            with self.subTest(arguments=arguments, reason=reason):
                _, stderr = process.communicate(timeout=30)
                # Not killed by SIGPIPE: the run says what went wrong.
                self.assertEqual(process.returncode, 3 if "--format=nagios" in arguments else 74)
                self.assertEqual(stderr, b"fendrako-check: cannot write the report to standard "
                                 b"output: " + reason + b"\n")

    def test_measuring_stops_at_the_first_failed_write(self):
        # Each TSV row is written as its user is measured: the rows of 2,000
        # users fill the output's buffer many times over, and the progress
        # on the terminal shows where the measuring stopped.
        for i in range(2000):
            os.makedirs(os.path.join(self.root, "many", "u%04d" % i))
        controller, terminal = pty.openpty()
        with open("/dev/full", "wb") as full:
            process = start("--format=tsv", "--each-user", "many", "-Pmany/~U", "-W1",
                            cwd=self.root, stdout=full, stderr=terminal)
        os.close(terminal)
        shown = terminal_text(controller)
        self.assertEqual(process.wait(timeout=30), 74)
        done = [int(n) for n in re.findall(rb"\r([0-9]+) of 2000 users measured", shown)]
        self.assertTrue(done, shown)
        self.assertLess(done[-1], 500, shown)
        self.assertTrue(shown.endswith(b"No space left on device\r\n"), shown)


def fuse_mount(directory):
    """An exFAT image mounted through FUSE at directory; its loop device and
    daemon's pid. Skips where that cannot be had."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("mounting through FUSE needs root")
    if not os.path.exists("/dev/fuse"):
        raise unittest.SkipTest("/dev/fuse is missing")
    for tool in ("mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"):
        if shutil.which(tool) is None:
            raise unittest.SkipTest(tool + " is missing (Debian: exfatprogs, exfat-fuse)")
    image = os.path.join(directory, "image")
    with open(image, "wb") as f:
        f.truncate(8 * MIB)
    subprocess.run(["mkfs.exfat", image], check=True, capture_output=True)
    made = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True)
    if made.returncode != 0:
        raise unittest.SkipTest("no loop device to be had")
    device = made.stdout.strip()
    disk = os.path.join(directory, "disk")
    os.mkdir(disk)
    if subprocess.run(["mount.exfat-fuse", device, disk], capture_output=True).returncode != 0:
        subprocess.run(["losetup", "-d", device])
        raise unittest.SkipTest("the FUSE mount was refused")
    daemon = subprocess.run(["pgrep", "-f", "-x", "mount.exfat-fuse " + device + " " + disk],
                            capture_output=True, text=True).stdout.split()
    return device, disk, int(daemon[0]) if len(daemon) == 1 else None


class StuckUser(Scratch):
    """jsmith's directory holds a link to a name on a FUSE mount whose daemon
    is stopped: looking the name up never ends."""

    def setUp(self):
        super().setUp()
        self.device, disk, self.daemon = fuse_mount(self.root)
        self.addCleanup(self.unmount, disk)
        if self.daemon is None:
            self.skipTest("the FUSE daemon was not found")
        os.kill(self.daemon, signal.SIGSTOP)
        self.users(["anna", "jsmith", "zed"])
        os.symlink(os.path.join(disk, "nothere"), os.path.join(self.root, "mail/jsmith/far"))

    def unmount(self, disk):
        if self.daemon is not None:
            os.kill(self.daemon, signal.SIGCONT)
        subprocess.run(["umount", disk])
        subprocess.run(["losetup", "-d", self.device])

    def run_all(self, runs):
        """Starts every run at once; each one's status, output and time."""
        began = time.monotonic()
        started = [(arguments, start("--as-caller", *arguments, cwd=self.root))
                   for arguments in runs]
        done = {}
        for arguments, process in started:
            out, err = process.communicate(timeout=30)
            self.assertEqual(err, b"", arguments)
            done[tuple(arguments)] = (process.returncode, out.decode("utf-8"))
        return done, time.monotonic() - began

    def test_a_user_past_its_limit_is_timed_out_and_the_others_measured(self):
        tail = ["-Pmail/~U", "-S20", "-W1"]
        runs = [["--format=" + form, "--user-timeout", "1", "--jobs", jobs, "--each-user", "mail",
                 *tail] for form in FORMATS for jobs in ("1", "3")]
        runs += [["--format=" + form, "--user-timeout=1", "--user", "jsmith", *tail]
                 for form in FORMATS]
        done, took = self.run_all(runs)
        self.assertLess(took, 10)
        reason = "timed out after 1 s"
        for (arguments, (status, out)) in done.items():
            with self.subTest(arguments=arguments):
                form = arguments[0][len("--format="):]
                each = "--each-user" in arguments
                self.assertEqual(status, 3 if form == "nagios" else 2, out)
                if form == "text" and each:
                    rows = {line.split()[0]: line for line in out.splitlines()[1:4]}
                    self.assertTrue(rows["jsmith"].endswith("(not measured: %s)" % reason))
                    self.assertTrue(rows["anna"].split()[1:5], ["1.0", "1", "20", "yes"])
                    self.assertIn("3 users, 2 boxes due, 1 not listed, 2097152 bytes in all", out)
                elif form == "text":
                    self.assertIn("\nMeasured as: no one, nothing was measured: %s\n" % reason, out)
                    self.assertIn("  - Nothing was measured (%s)" % reason, out)
                elif form == "json":
                    report = json.loads(out)
                    users = report["users"] if each else [dict(report, user="jsmith")]
                    for user in users:
                        stuck = user["user"] == "jsmith"
                        self.assertEqual(user["reason"] if stuck else user["measuredAs"] is None,
                                         reason if stuck else False)
                        self.assertEqual((user["listed"], user["bytes"], user["warning"]),
                                         (not stuck, 0 if stuck else MIB, 1))
                    if each:
                        self.assertEqual((report["notListed"], report["bytes"]), (1, 2 * MIB))
                elif form == "tsv":
                    rows = {row[0]: row for row in csv.reader(io.StringIO(out), delimiter="\t")}
                    self.assertEqual(rows["jsmith"][1:], ["0", "0", "0", "1", "20", "no",
                                                          "not measured: " + reason])
                    self.assertEqual(set(rows), {"user", "jsmith", "anna", "zed"} if each else
                                     {"user", "jsmith"})
                elif form == "prometheus":
                    self.assertIn('user="jsmith"} 0\n', out)
                    if each:
                        self.assertIn('user="anna"} 1\n', out)
                else:
                    self.assertTrue(out.startswith(
                        "FENDRAKO UNKNOWN - 3 users, 2 boxes due, 0 at the maximum, 1 not measured,"
                        if each else "FENDRAKO UNKNOWN - jsmith: not measured: " + reason), out)

    def test_the_runs_limit_reports_the_users_not_yet_measured(self):
        tail = ["--each-user", "mail", "-Pmail/~U", "-W1"]
        runs = [["--format=" + form, "--user-timeout=0", "--timeout=1", *tail]
                for form in ("tsv", "nagios")]
        # The default for nagios: 50 s for the run, half of it for a user.
        runs.append(["--format=tsv", "--timeout=4", *tail])
        done, took = self.run_all(runs)
        self.assertLess(took, 10)
        status, out = done[tuple(runs[0])]
        self.assertEqual(status, 2)
        errors = {row[0]: row[7] for row in csv.reader(io.StringIO(out), delimiter="\t")}
        run_out = "not measured: timed out after 1 s (--timeout of the whole run)"
        self.assertEqual(errors, {"user": "error", "anna": "", "jsmith": run_out, "zed": run_out})
        status, out = done[tuple(runs[1])]
        self.assertEqual(status, 3)
        self.assertIn(" 2 not measured (the run timed out),", out)
        # Without --user-timeout, a user's limit is half the run's.
        status, out = done[tuple(runs[2])]
        errors = {row[0]: row[7] for row in csv.reader(io.StringIO(out), delimiter="\t")}
        self.assertEqual((status, errors["jsmith"], errors["zed"]),
                         (2, "not measured: timed out after 2 s", ""))


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
