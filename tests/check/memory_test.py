#!/usr/bin/env python3
"""fendrako-check's memory does not grow with a user's entries: the largest
resident set among its processes (its workers included) for a user of
30,000 files stays within 1.3 times that for 2,000, in every format, for
--user and --each-user, the JSON written as the entries are met.

    memory_test.py CHECK PEAK_MEMORY MAKE_ENTRIES plain|sanitized
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SMALL, LARGE = 2000, 30000
LIMIT = 1.3


class Memory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if SANITIZED:
            raise unittest.SkipTest("the sanitizers hold freed memory in quarantine: the resident "
                                    "size grows with every allocation, not with what is kept")
        cls.root = tempfile.mkdtemp()
        os.chmod(cls.root, 0o755)
        for count in (SMALL, LARGE):
            for user, files in (("u0", count), ("u1", 10)):
                directory = os.path.join(cls.root, "S%d" % count, user)
                os.makedirs(directory)
                subprocess.run([MAKE_ENTRIES, "files", directory, str(files), "0"], check=True,
                               stdout=subprocess.DEVNULL)
        # Run as root, each user is measured as nobody (these users have no
        # account), who then owns the files as users own theirs.
        if os.geteuid() == 0:
            subprocess.run(["chown", "-R", "nobody", cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def peak(self, count, *options):
        """The peak resident set in KiB of one run over the spool of count
        files, and its report."""
        spool = "S%d" % count
        report = os.path.join(self.root, "report")
        arguments = [a.replace("SPOOL", spool) for a in options]
        done = subprocess.run([PEAK_MEMORY, report, CHECK, *arguments, "-P%s\\~U" % spool,
                               "-W1000"], cwd=self.root, capture_output=True)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        with open(report, "rb") as out:
            return int(done.stdout), out.read()

    def test_peak_memory_is_flat_in_a_users_entries(self):
        # Each format once at least, the two that show entries both ways;
        # workers too hold only each user's figures.
        runs = [(f, "--user", "u0") for f in ("text", "json", "tsv")]
        runs += [(f, "--each-user", "SPOOL", "--jobs", "1") for f in ("text", "json", "prometheus")]
        runs += [("nagios", "--each-user", "SPOOL", "--jobs", "2")]
        for run in runs:
            with self.subTest(" ".join(run)):
                options = ["--format=" + run[0], *run[1:]]
                small, _ = self.peak(SMALL, *options)
                large, report = self.peak(LARGE, *options)
                if run[0] == "json":
                    # Every entry was there to be written.
                    measured = json.loads(report)
                    if run[1] == "--each-user":
                        measured = measured["users"][0]
                    counted = [e for e in measured["entries"] if e["counted"]]
                    self.assertEqual((measured["files"], len(counted)), (LARGE, LARGE))
                self.assertLessEqual(large, small * LIMIT,
                                     "%d KiB at %d files, %d KiB at %d" % (large, LARGE, small,
                                                                           SMALL))


if __name__ == "__main__":
    CHECK, PEAK_MEMORY, MAKE_ENTRIES = (os.path.abspath(sys.argv.pop(1)) for _ in range(3))
    SANITIZED = sys.argv.pop(1) == "sanitized"
    unittest.main(verbosity=2)
