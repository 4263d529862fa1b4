#!/usr/bin/env python3
"""fendrako-check at its limits: numbers exact at any size, the login name's
31 bytes, a long tail in little memory, and a clear end when memory runs out.
Usage: limits_test.py FENDRAKO_CHECK plain|sanitized
"""
import json
import os
import random
import re
import resource
import subprocess
import sys
import tempfile
import unittest

CHECK = None
SANITIZED = False
MIB = 1048576


def run(*arguments, cwd=None, limit=None):
    environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}

    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return subprocess.run([CHECK, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, env=environment, timeout=60, preexec_fn=limited)


def strict_json(text):
    def refuse(constant):
        raise ValueError("not JSON: " + constant)
    return json.loads(text.decode("utf-8"), parse_constant=refuse)


def significant(text):
    """The significant digits of a number's text: "-1.50e-7" gives "15"."""
    digits = re.sub(r"[eE].*", "", text).lstrip("-").replace(".", "").lstrip("0")
    return digits.rstrip("0") or "0"


class Scratch(unittest.TestCase):
    base = None  # where the scratch directory goes

    def setUp(self):
        # No "-" in the path: it would start an option.
        self.scratch = tempfile.TemporaryDirectory(prefix="fendrakocheck", dir=self.base)
        self.root = self.scratch.name
        # Run as root, --each-user measures each user as its account (nobody
        # for these): the directory must be open to them.
        os.chmod(self.root, 0o755)

    def tearDown(self):
        self.scratch.cleanup()

    def sparse(self, relative, size):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)

    def check(self, *arguments, status):
        done = run(*arguments, cwd=self.root)
        self.assertEqual((done.returncode, done.stderr), (status, b""), done.stdout[:300])
        return done.stdout


class Numbers(Scratch):
    def test_json_numbers_read_back_as_the_same_double(self):
        raw = self.check("--json", "-S0.30000000000000004", "-W1.7976931348623157e308",
                         status=0)
        self.assertIn(b'"maximum":0.30000000000000004,', raw)
        self.assertIn(b'"warning":1.7976931348623157e308,', raw)
        report = strict_json(raw)
        self.assertEqual((report["maximum"], report["warning"]),
                         (0.1 + 0.2, sys.float_info.max))

        # Whatever fendrako read, the text is the shortest that gives it back,
        # digit for digit what python's own shortest form gives.
        generator = random.Random(1220)
        values = ["%.*g" % (generator.randint(1, 15), generator.uniform(0, 10) *
                            10 ** generator.randint(-30, 30)) for _ in range(300)]
        values += ["&HFFFF", "1e400", "1e4932", "123456789012345678901234", "9.95", "0.35"]
        raw = self.check("--json", *["-S" + v for v in values], status=1)
        texts = re.findall(rb'"option":"S","value":([^}]*)}', raw)
        self.assertEqual(len(texts), len(values))
        for given, text in zip(values, texts):
            text = text.decode()
            if text == "null":  # 1e400 is infinite: no JSON number
                self.assertEqual(given, "1e400")
                continue
            self.assertEqual(significant(text), significant(repr(float(text))), given)
        self.assertIn("-1", [t.decode() for t in texts])
        self.assertIn("1.7014118346046923e38", [t.decode() for t in texts])

    def test_the_report_rounds_as_the_box_and_decides_unrounded(self):
        self.sparse("mail/inbox", 10 * MIB - 1)
        self.sparse("mail/sent", 0)
        text = self.check("-Pmail", "-W10", status=0).decode()
        self.assertIn('Counted: 2 files, 10485759 bytes, shown as " 10.0" MiB of 1,048,576 '
                      'bytes\n', text)
        unrounded = repr((10 * MIB - 1) / MIB)
        self.assertIn("Decision: warning size 10 > used size %s: no box.\n" % unrounded, text)
        self.assertEqual(text.count(unrounded), 1)


class BeyondSixtyFourBits(Scratch):
    base = "/dev/shm"  # tmpfs holds sparse files of 2^63 - 1 bytes

    def setUp(self):
        if not os.path.isdir(self.base):
            self.skipTest("no /dev/shm for files of 2^63 - 1 bytes")
        super().setUp()

    def test_byte_counts_are_exact_at_any_size(self):
        largest = 2 ** 63 - 1
        try:
            for user in ("anna", "bob", "carl"):
                self.sparse(os.path.join("mail", user, "huge"), largest)
        except OSError as error:
            self.skipTest("no sparse file of 2^63 - 1 bytes here: %s" % error)
        report = strict_json(self.check("--json", "--each-user", "mail", "-Pmail\\~U",
                                        "-W1e400", status=0))
        self.assertEqual([u["bytes"] for u in report["users"]], [largest] * 3)
        self.assertEqual([u["entries"][-1]["size"] for u in report["users"]], [largest] * 3)
        self.assertEqual(report["bytes"], 3 * largest)  # beyond 2^64
        text = self.check("--each-user", "mail", "-Pmail\\~U", "-W1e400", status=0).decode()
        self.assertIn("3 users, 0 boxes due, %d bytes in all" % (3 * largest), text)
        text = self.check("--user", "anna", "-Pmail\\~U", "-W1e400", status=0).decode()
        self.assertIn("Counted: 1 file, %d bytes" % largest, text)


class LoginName(Scratch):
    def test_a_name_of_more_than_31_bytes_is_delivered_empty(self):
        fits, too_long = "a" * 31, "b" * 32
        for user in (fits, too_long):
            self.sparse(os.path.join("mail", user, "inbox"), MIB)
        report = strict_json(self.check("--json", "--each-user", "mail", "-Pmail\\~U", "-W1",
                                        status=1))
        logins = {u["user"]: (u["login"], u["path"], u["bytes"]) for u in report["users"]}
        self.assertEqual(logins, {fits: (fits, "MAIL\\" + fits, MIB),
                                  too_long: ("", "MAIL", 0)})
        for user, path in ((fits, "MAIL\\" + fits), (too_long, "MAIL")):
            report = strict_json(self.check("--json", "--user", user, "-Pmail\\~U", "-W1",
                                            status=1 if user == fits else 0))
            self.assertEqual(report["path"], path)


class Memory(Scratch):
    def test_a_long_tail_of_many_fields_takes_little_memory(self):
        # 1 MiB of tail: a path of 500 kB, then 2,000 fields of 250 bytes.
        chunk = "a" * 100000
        arguments = ["-P" + os.path.join(self.root, chunk)] + [chunk] * 4
        arguments += ["-W" + "1" * 250] * 2000
        self.assertGreater(len(" ".join(arguments)), MIB - 50000)
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen([CHECK, "--json", *arguments], stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            report = strict_json(out.read())
        self.assertEqual(process.returncode, 2)  # no such directory
        self.assertEqual((report["fieldCount"], len(report["fields"])), (2002, 2002))
        self.assertEqual(len(report["fields"][1]["value"]), len(report["path"]))
        # ru_maxrss counts KiB; it was 985 MB when every field copied the path.
        self.assertLess(usage.ru_maxrss * 1024, (64 if SANITIZED else 32) * MIB)

    def test_running_out_of_memory_ends_with_a_clear_error(self):
        if SANITIZED:
            self.skipTest("the sanitizers reserve more address space than the limit allows")
        # A path of 10 MB, 100 copies of a PMUSER of 100 kB, where the check
        # itself runs in less than 8 MiB of address space.
        done = run("--json", "--pmuser", "x" * 100000, "-P" + "~E" * 100, "-W1",
                   cwd=self.root, limit=16 * MIB)
        self.assertEqual(done.returncode, 71)
        self.assertEqual(done.stdout, b"")
        self.assertEqual(done.stderr,
                         b"fendrako-check: out of memory: no report, it would be wrong\n")
        # With the memory it needs, the same run reports the whole path.
        done = run("--json", "--pmuser", "x" * 100000, "-P" + "~E" * 100, "-W1", cwd=self.root)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(len(strict_json(done.stdout)["path"]), 100 * 100000)


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv.pop(1))
    SANITIZED = sys.argv.pop(1) == "sanitized"
    unittest.main(verbosity=2)
