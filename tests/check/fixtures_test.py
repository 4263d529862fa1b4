#!/usr/bin/env python3
"""fendrako-check on small native fixtures: each reason an entry can have,
each hint, the exit statuses, --each-user, the long listing, names that try
to act on a terminal, and every format read back by a real parser (python3's
json and csv, the prometheus client's text parser). Nothing in the fixtures
may change.
Usage: fixtures_test.py FENDRAKO_CHECK
"""
import csv
import fcntl
import io
import json
import os
import pty
import re
import subprocess
import sys
import tempfile
import unittest

from terminal import read_all as terminal_text

CHECK = None
MIB = 1048576
ROOT = os.geteuid() == 0


# The one sample that differs from run to run, left out where runs are
# compared.
DURATION = re.compile(rb"^fendrako_check_duration_seconds\{.*\n", re.M)


def strict_json(text):
    def refuse(constant):
        raise ValueError("not JSON: " + constant)
    return json.loads(text.decode("utf-8"), parse_constant=refuse)


def run(*arguments, cwd=None, stderr=subprocess.PIPE):
    environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}
    done = subprocess.run([CHECK, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=stderr, env=environment, timeout=30)
    return done


def state(directory):
    """Every entry below directory with its type, mode, size and times."""
    seen = {}
    for parent, directories, files in os.walk(directory):
        for name in directories + files:
            path = os.path.join(parent, name)
            s = os.lstat(path)
            seen[path] = (s.st_mode, s.st_size, s.st_mtime_ns, s.st_ctime_ns)
    return seen


def first_difference(a, b):
    """Where reports a and b first differ: the offset and what each holds
    there; None when they are the same."""
    if a == b:
        return None
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return at, a[at:at + 60], b[at:at + 60]


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


class Fixture(unittest.TestCase):
    def setUp(self):
        # No "-" in the path: it would start an option.
        self.scratch = tempfile.TemporaryDirectory(prefix="fendrakocheck")
        self.root = self.scratch.name
        # Run as root, the check measures a user as that user's account, or
        # as nobody: the fixture is theirs to read, as a spool would be.
        os.chmod(self.root, 0o755)
        self.holds = []

    def tearDown(self):
        for hold in self.holds:
            hold.close()
        for parent, directories, _ in os.walk(self.root):
            for name in directories:
                os.chmod(os.path.join(parent, name), 0o755)
        self.scratch.cleanup()

    def make(self, relative, size=0):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        sparse(path, size)
        return path

    def hold(self, path):
        hold = open(path, "rb")
        fcntl.flock(hold, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.holds.append(hold)

    def check(self, *arguments, status, stderr=b""):
        """Runs the check with --json; its report, after the status, standard
        error and the fixture's state are checked."""
        before = state(self.root)
        done = run("--json", *arguments, cwd=self.root)
        self.assertEqual(state(self.root), before, "the check changed its fixture")
        self.assertEqual(done.stderr, stderr)
        self.assertEqual(done.returncode, status, done.stdout)
        return strict_json(done.stdout)

    def human(self, *arguments, status):
        done = run(*arguments, cwd=self.root)
        self.assertEqual(done.returncode, status, done.stdout)
        return done.stdout.decode("utf-8", "replace")


class Reasons(Fixture):
    def test_every_entry_says_why_it_counted_or_not(self):
        self.make("mail/inbox", 3 * MIB)
        self.make("mail/.hidden", MIB)
        os.mkfifo(os.path.join(self.root, "mail/pipe"))
        self.make("mail/cur/1.eml", 5 * MIB)
        self.make("mail/a*b", MIB)
        self.hold(self.make("mail/held", MIB))
        os.chmod(self.make("mail/readonly", 2 * MIB), 0o444)
        os.chmod(self.make("mail/locked", MIB), 0)
        report = self.check("-Pmail", "-W100", status=0)
        reasons = {e["name"]: (e["counted"], e["reason"], e["size"]) for e in report["entries"]}
        expected = {
            ".": (False, "dot entry", 0),
            "..": (False, "dot entry", 0),
            "inbox": (True, None, 3 * MIB),
            ".hidden": (False, "hidden", 0),
            "pipe": (False, "system", 0),
            "cur": (False, "directory", 0),
            "a*b": (False, "name with a wildcard", 0),
            "held": (False, "refused: sharing violation", 0),
            "readonly": (True, None, 2 * MIB),
            # Root reads every file.
            "locked": (True, None, MIB) if ROOT else (False, "refused: access denied", 0),
        }
        self.assertEqual(reasons, expected)
        self.assertEqual(report["files"], 3 if ROOT else 2)
        self.assertEqual(report["bytes"], (6 if ROOT else 5) * MIB)
        self.assertEqual(report["resolved"], os.path.realpath(os.path.join(self.root, "mail")))

    def test_a_full_name_past_255_bytes_is_cut(self):
        # A directory whose path has 254 bytes leaves no room for a name.
        directory = self.root
        while len(directory) < 254:
            directory = os.path.join(directory, "d" * min(100, 253 - len(directory)))
        os.makedirs(directory)
        self.assertEqual(len(directory), 254)
        sparse(os.path.join(directory, "x"), MIB)
        report = self.check("-P" + directory, "-W1", status=0)
        entry = [e for e in report["entries"] if e["name"] == "x"]
        self.assertEqual(entry[0]["reason"], "name cut at 255 bytes")
        self.assertEqual(report["bytes"], 0)
        self.assertIn("1 file counts 0: the path and the name together are longer than the "
                      "255 bytes", " ".join(report["hints"]))

    def test_names_read_as_utf8_or_windows_1252(self):
        os.mkdir(os.path.join(self.root, "mail"))
        for name in (b"caf\xc3\xa9", b"\x80 line\nbreak", b"tab\there"):
            sparse(os.path.join(os.fsencode(self.root), b"mail", name), 1)
        report = self.check("-Pmail", "-S1e400", "-W1", status=0)
        names = {e["name"] for e in report["entries"]}
        self.assertTrue({"café", "€ line\nbreak", "tab\there"} <= names, names)
        self.assertIsNone(report["maximum"])  # 1e400 is no finite number
        self.assertEqual(report["warning"], 1)


class Hints(Fixture):
    def hints(self, *arguments, status):
        return " ".join(self.check(*arguments, status=status)["hints"])

    def test_each_common_cause_is_named(self):
        self.make("maildir/cur/1.eml", 4 * MIB)
        self.make("maildir/new/2.eml", 4 * MIB)
        self.hold(self.make("open/mbox", 4 * MIB))
        self.make("mail/inbox", 5100000)
        self.make("mail-store/inbox", 7 * MIB)
        self.make("afile", 1)
        for part in ("cur/1.eml", "new/2.eml", "tmp/.keep"):
            self.make("maildir2/" + part, MIB)
        self.make("maildir2/dovecot-uidlist", 100)
        cases = [
            (["-Pnothere", "-W1"], 2, "cannot be listed (path not found)"),
            (["-Pafile", "-W1"], 2, "The path names a file, not a directory"),
            (["-Pmaildir", "-W1"], 0, "2 subdirectories are present"),
            (["-Popen", "-W1"], 0, "1 file is held open by another program"),
            (["-Pmail"], 1, "No -W was given"),
            (["-Pmail-store", "-W1"], 1, 'ends at "MAIL" and the rest, "store ", is read as -S'),
            (["-Pmail", "-W5"], 0, "5100000 bytes are 5.1 MB of 1,000,000 bytes"),
            (["-Pmail\\~e", "-W1"], 1, "~E in the path was replaced by nothing"),
            (["--user=", "-Pmail\\~u", "-W1"], 1, "The login name is empty, so ~U"),
            (["--user=" + "j" * 32, "-Pmail\\~u", "-W1"], 1, "longer than the 31 bytes"),
            (["-Pmaildir2", "-W1"], 0, "This is a Maildir (cur, new and tmp)"),
            (["-Pmaildir2", "-W1"], 0, "counts only the 1 file at the top"),
            (["-Pmail", "-Wabc"], 1, '-W "abc" is not a number, so it reads as 0'),
            (["-Pmail", "-W10", "-S", "-S.x"], 0, '-S ".x" is not a number'),
            # The check's own options where fendrako's tail has begun.
            (["-Pmail", "-W1", "--jobs", "8"], 1,
             'The tail holds "--jobs", an option of fendrako-check'),
            (["-Pmail", "-W1", "--format=tsv"], 1, 'The tail holds "--format=tsv"'),
            (["--as-caller", "--user", "-Pmail", "-W1"], 0,
             'The login name "-Pmail" begins with "-": --user takes the word after it'),
        ]
        for arguments, status, hint in cases:
            with self.subTest(arguments=arguments):
                self.assertIn(hint, self.hints(*arguments, status=status))
        # A plain run that finds what it should gets no hint, and numbers
        # with something after them (read as far as they go) are numbers.
        self.assertEqual(self.hints("-Pmail", "-W1", status=1), "")
        self.assertEqual(self.hints("-Pmail", "-W 1MB", "-S&H10", status=1), "")
        self.assertEqual(self.hints("-Pmail", "-W1", "--jobsx", "--=x", status=1), "")


class CommandLine(Fixture):
    def test_options_and_exit_statuses(self):
        self.make("mail/jsmith/inbox", 16 * MIB)
        report = self.check("--user", "jsmith", "-Pmail\\~u", "-S20", "-W15", status=1)
        self.assertEqual((report["login"], report["path"]), ("jsmith", "MAIL\\jsmith"))
        self.assertEqual(report["box"]["text"],
                         "Your mailbox is limited to  20.0  Mbytes. You have used  16.0 Mbytes!")
        self.assertEqual(report["used"], 16)
        report = self.check("--user=jsmith", "--pmuser", "box7", "-Pmail\\~U\\~E", "-W1",
                            status=2)
        self.assertEqual((report["pmuser"], report["path"]), ("box7", "MAIL\\jsmith\\box7"))
        self.assertIsNone(report["resolved"])
        self.assertEqual(self.check("--pmuser", "x", "--no-pmuser", "-Pm", status=2)["pmuser"], None)
        # The tail is the arguments after the options joined by one blank,
        # "--" ending the options.
        report = self.check("--", "--user", " -Pmail ", status=1)
        self.assertEqual(report["tail"], "--user  -Pmail ")
        usage = self.check("help", status=1)
        self.assertTrue(usage["usage"])
        self.assertEqual(usage["box"]["title"], "FENDRAKO.EXE")
        self.assertTrue(usage["box"]["text"].startswith("Warns users") and
                        usage["box"]["text"].endswith("\r\n"))

        for bad in (["--bogus", "-Px"], ["--user"], ["--json=yes"], ["--format=xml"],
                    ["--each-user", "", "-Px"], ["--each-user", "mail", "--user", "x", "-Px"],
                    ["--all", "--each-user", "mail", "-Px"]):
            done = run(*bad)
            self.assertEqual((done.returncode, done.stdout), (64, b""), bad)
            self.assertIn(b"--help", done.stderr)
            self.assertEqual(done.stderr.count(b"\n"), 1)
        for option in ("--help", "--version"):
            done = run(option)
            self.assertEqual((done.returncode, done.stderr), (0, b""))
            self.assertIn(b"fendrako-check", done.stdout)

    def test_long_listing_is_summarised_unless_all(self):
        for i in range(60):
            self.make("mail/m%02d" % i, i)
        text = self.human("-Pmail", "-W1", status=0)
        shown = [int(line.split()[1]) for line in text.splitlines()
                 if line.startswith("  counted ")]
        self.assertEqual(len(shown), 48)  # 50 entries, "." and ".." among them
        rest = sum(range(60)) - sum(shown)
        self.assertIn("... 12 more entries, 12 of them counted with %d bytes (--all lists them)"
                      % rest, text)
        self.assertEqual(self.human("--all", "-Pmail", "-W1", status=0).count("  counted "), 60)
        self.assertEqual(len(self.check("-Pmail", "-W1", status=0)["entries"]), 62)
        self.assertIn("Decision: warning size 1 > used size 0.0016880035400390625: no box.", text)


class EachUser(Fixture):
    def test_one_line_per_user_largest_first(self):
        self.make("mail/jsmith/inbox", 16 * MIB)
        self.make("mail/bob/inbox", 3 * MIB)
        self.make("mail/anna/inbox", 3 * MIB)
        self.make("mail/.old/inbox", 50 * MIB)
        self.make("mail/loose.eml", 50 * MIB)
        tail = ["-Pmail\\~U", "-S20", "-W15"]
        report = self.check("--each-user", "mail", *tail, status=1)
        # The JSON lists the users as they are measured, in name order.
        self.assertEqual([u["user"] for u in report["users"]], ["anna", "bob", "jsmith"])
        self.assertEqual([u["box"] is not None for u in report["users"]], [False, False, True])
        self.assertEqual((report["boxes"], report["bytes"]), (1, 22 * MIB))
        lines = self.human("--each-user", "mail", *tail, status=1).splitlines()
        self.assertEqual([line.split()[0] for line in lines[1:4]], ["jsmith", "anna", "bob"])
        self.assertEqual(lines[1].split()[1:5], ["16.0", "15", "20", "yes"])
        self.assertEqual(lines[4], "3 users, 1 box due, 23068672 bytes in all")
        self.check("--each-user", "mail", "-Pmail\\~U", "-W17", status=0)

    def test_a_directory_that_cannot_be_listed_is_one_line(self):
        self.make("afile", 1)
        for directory, error in (("nothere", "path not found"), ("afile", "")):
            for arguments in ([], ["--json"], ["--format=tsv"]):
                with self.subTest(directory=directory, arguments=arguments):
                    done = run(*arguments, "--each-user", directory, "-Pmail/~U", cwd=self.root)
                    self.assertEqual((done.returncode, done.stdout), (2, b""))
                    self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                    self.assertIn(b"cannot list it (" + error.encode(), done.stderr)
                    self.assertIn(b"missing, is not a directory", done.stderr)

    def test_a_path_without_the_user_warns_once(self):
        self.make("mail/a/inbox", MIB)
        self.make("mail/b/inbox", MIB)
        self.make("shared/inbox", MIB)
        for tail, warned in ((["-Pshared", "-W1"], True), (["-Pshared\\~E", "-W1"], True),
                             (["-Pmail\\~U", "-W1"], False)):
            with self.subTest(tail=tail):
                done = run("--each-user", "mail", "--pmuser", "", *tail, cwd=self.root)
                self.assertEqual(done.returncode, 1, done.stderr)
                expected = (b"fendrako-check: the path holds no ~U, so every user measures "
                            b"the same directory\n") if warned else b""
                self.assertEqual(done.stderr, expected)

    def test_jobs_give_the_report_of_one_job(self):
        for i in range(23):
            for k in range(i % 4):
                self.make("mail/u%02d/m%d" % (i, k), i * 100000 + k)
            os.makedirs(os.path.join(self.root, "mail/u%02d" % i), exist_ok=True)
        os.symlink("u05", os.path.join(self.root, "mail/link05"))
        os.chmod(os.path.join(self.root, "mail/u07"), 0)
        tail = ["-Pmail\\~U", "-S2", "-W1"]
        for form in ([], ["--json"]):
            serial = run(*form, "--each-user", "mail", *tail, cwd=self.root)
            self.assertEqual(serial.returncode, 2)  # u07 cannot be listed
            for jobs in ("4", "64"):
                with self.subTest(form=form, jobs=jobs):
                    parallel = run(*form, "--jobs", jobs, "--each-user", "mail", *tail,
                                   cwd=self.root)
                    self.assertEqual((parallel.returncode, parallel.stdout),
                                     (serial.returncode, serial.stdout))
        report = strict_json(serial.stdout)
        self.assertEqual(len(report["users"]), 24)
        self.assertEqual(report["notListed"], 1)
        link = [u for u in report["users"] if u["user"] == "link05"][0]
        self.assertTrue(link["link"])
        # The link's directory is counted once.
        self.assertEqual(report["bytes"], sum(u["bytes"] for u in report["users"]) - link["bytes"])
        self.assertGreater(link["bytes"], 0)

    def test_jobs_measuring_one_directory_at_once_give_the_report_of_one_job(self):
        # Every user measures the same 300 files, through a link or through a
        # path without the user: eight workers at once each lock files that
        # the others open, and each user must still count them all, or all
        # but the one a program outside the check holds.
        for i in range(300):
            self.make("mail/target/m%03d" % i, i * 4096)
        os.makedirs(os.path.join(self.root, "plain"))
        for i in range(16):
            os.symlink("target", os.path.join(self.root, "mail/u%02d" % i))
            os.makedirs(os.path.join(self.root, "plain/u%02d" % i))
        cases = (  # spool, path, file held outside, users, files and bytes each
            ("mail", "-Pmail\\~U", None, 17, 300, 44850 * 4096),
            ("plain", "-Pmail\\target", None, 16, 300, 44850 * 4096),
            ("mail", "-Pmail\\~U", "m299", 17, 299, 44551 * 4096),
        )
        for spool, path, held, users, files, size in cases:
            if held:
                self.hold(os.path.join(self.root, "mail/target", held))
            for form in ([], ["--json"]):
                arguments = [*form, "--each-user", spool, path, "-W1"]
                serial = run(*arguments, cwd=self.root)
                self.assertEqual(serial.returncode, 1, serial.stderr)
                if form:
                    report = strict_json(serial.stdout)["users"]
                    self.assertEqual(len(report), users)
                    self.assertEqual({(u["files"], u["bytes"]) for u in report}, {(files, size)})
                for attempt in range(2):
                    with self.subTest(spool=spool, held=held, form=form, attempt=attempt):
                        parallel = run("--jobs", "8", *arguments, cwd=self.root)
                        self.assertEqual(parallel.returncode, serial.returncode)
                        self.assertEqual(first_difference(parallel.stdout, serial.stdout), None)

    def test_a_long_directory_is_listed_and_a_shared_one_counted_once(self):
        # DIR of 300 bytes: listed as given, past the 256 bytes that cut
        # fendrako's own pattern.
        spool = self.root
        while len(spool) < 300:
            spool = os.path.join(spool, "s" * min(100, 299 - len(spool)))
        self.assertEqual(len(spool), 300)
        for user in ("bob", "anna", "carl"):
            os.makedirs(os.path.join(spool, user))
        self.make("shared/inbox", 3 * MIB)
        # ~E and no ~U: every user measures the same directory, as standard
        # error says.
        report = self.check("--pmuser", "shared", "--each-user", spool, "-P~E", "-W100",
                            status=0, stderr=b"fendrako-check: the path holds no ~U, so every "
                            b"user measures the same directory\n")
        self.assertTrue(report["listed"])
        self.assertEqual([u["user"] for u in report["users"]], ["anna", "bob", "carl"])
        self.assertEqual([u["bytes"] for u in report["users"]], [3 * MIB] * 3)
        self.assertEqual(report["bytes"], 3 * MIB)

    def test_a_name_holding_a_backslash_is_a_user_not_measured(self):
        # fendrako given the name a\b would measure mail/a/b.
        self.make("mail/anna/inbox", MIB)
        self.make("mail/a/b/inbox", 2 * MIB)
        os.makedirs(os.path.join(self.root, "mail", "a\\b"))
        report = self.check("--each-user", "mail", "-Pmail/~U", "-W100", status=2)
        users = {u["user"]: u for u in report["users"]}
        self.assertEqual(sorted(users), ["a", "a\\b", "anna"])
        odd = users["a\\b"]
        self.assertEqual((odd["measuredAs"], odd["listed"], odd["bytes"]), (None, False, 0))
        self.assertIn("backslash", odd["reason"])
        self.assertEqual((report["notListed"], report["bytes"]), (1, MIB))
        table = self.human("--each-user", "mail", "-Pmail/~U", "-W100", status=2)
        self.assertIn("3 users, 0 boxes due, 1 not listed, ", table)
        self.assertIn("(not measured: the name holds a backslash", table)

    def test_links_at_the_top_followed_as_the_caller(self):
        # A link to a directory is a user, one to a file or nowhere is none,
        # and one that cannot be followed (into the check's own process) is
        # a user that cannot be listed.
        self.make("mail/anna/inbox", MIB)
        self.make("mail/loose", MIB)
        for name, target in (("toanna", "anna"), ("tofile", "loose"), ("tonowhere", "gone"),
                             ("toself", "/proc/self/cwd")):
            os.symlink(target, os.path.join(self.root, "mail", name))
        try:
            report = self.check("--as-caller", "--each-user", "mail", "-Pmail/~U", "-W100",
                                status=2)
        finally:  # before the clean-up, which would follow it
            os.unlink(os.path.join(self.root, "mail", "toself"))
        seen = {u["user"]: (u["link"], u["listed"], u["listingError"], u["bytes"])
                for u in report["users"]}
        self.assertEqual(seen, {"anna": (False, True, None, MIB),
                                "toanna": (True, True, None, MIB),
                                "toself": (True, False, "file cannot be accessed", 0)})

    def test_a_directory_measured_outside_the_spool_has_a_hint(self):
        # The path's parts are upper-cased: MAIL is found before mail.
        self.make("mail/anna/inbox", MIB)
        self.make("MAIL/anna/inbox", 2 * MIB)
        report = self.check("--each-user", "mail", "-Pmail/~U", "-W100", status=0)
        anna = report["users"][0]
        self.assertEqual(anna["bytes"], 2 * MIB)
        outside = [h for h in anna["hints"] if "lies outside" in h]
        self.assertEqual(len(outside), 1, anna["hints"])
        self.assertIn(os.path.join(os.path.realpath(self.root), "MAIL", "anna"), outside[0])
        report = self.check("--each-user", "MAIL", "-Pmail/~U", "-W100", status=0)
        self.assertFalse([h for h in report["users"][0]["hints"] if "lies outside" in h])

    def test_progress_only_on_a_terminal(self):
        self.make("mail/a/inbox", 1)
        self.make("mail/b/inbox", 1)
        self.assertEqual(run("--each-user", "mail", "-Pmail\\~U", cwd=self.root).stderr, b"")
        controller, terminal = pty.openpty()
        try:
            run("--each-user", "mail", "-Pmail\\~U", cwd=self.root, stderr=terminal)
        finally:
            os.close(terminal)
        shown = terminal_text(controller)
        self.assertIn(b"2 of 2 users measured", shown)

# Names a user can give a directory that would act on a terminal or break a
# line format: ESC sequences (clear, title), a line break, C1 raw and as
# UTF-8, a tab, a lone Windows-1252 byte, the plugin's "|" and ";", a quote
# inside a name and one that starts it, as a quoted field would (a
# name holding a backslash is no user measured).
ODD_NAMES = [b"\x1b[2J\x1b]0;owned\x07", b"two\nlines", b"c1\x9b2J\xc2\x9b", b"tab\there",
             b"J\xfcrgen", b"pipe|x=1;y", b'quote"x', b'"lead', b"caf\xc3\xa9"]


def unescape(field):
    """Undoes the check's escapes: \\xNN, \\t, \\r, \\n and \\\\."""
    out, i = bytearray(), 0
    raw = field.encode("utf-8")
    while i < len(raw):
        if raw[i:i + 1] != b"\\":
            out += raw[i:i + 1]
            i += 1
        elif raw[i + 1:i + 2] == b"x":
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            out += {b"t": b"\t", b"r": b"\r", b"n": b"\n", b"\\": b"\\"}[raw[i + 1:i + 2]]
            i += 2
    return bytes(out)


def terminal_safe(test, output):
    """No byte of output may act on a terminal: valid UTF-8, and no control
    character but the line feed."""
    text = output.decode("utf-8")  # strict: fails on any byte that is not UTF-8
    bad = [c for c in text if (ord(c) < 32 and c != "\n") or 0x7f <= ord(c) <= 0x9f or
           c in "\u2028\u2029\u202e"]
    test.assertEqual(bad, [], text)
    return text


class TerminalSafe(Fixture):
    def test_names_values_paths_and_hints_cannot_act_on_a_terminal(self):
        root = os.fsencode(self.root)
        mail = os.path.join(root, b"mail")
        for name in ODD_NAMES:
            os.makedirs(os.path.join(mail, name))
            sparse(os.path.join(mail, name, b"inbox\x1b[31m"), MIB)
        with open(os.path.join(mail, b"two\nlines", b"mbox"), "wb"):
            pass
        for name in ODD_NAMES:
            with self.subTest(name=name):
                # The name reaches the login line, the path, the listing,
                # the entries and a hint (~U in a file).
                done = run("--user", os.fsdecode(name), "-Pmail/~U/mbox\x1b[1A", "-W1",
                           cwd=self.root)
                text = terminal_safe(self, done.stdout)
                starts = ("Command tail: ", "Fields, ", "  ", "Login name: ", "PMUSER: ", "Measured as: ", "Path: ",
                          "On disk: ", "Listing ", "Counted: ", "Decision: ", "Box: ", "Hints:")
                self.assertTrue(all(line.startswith(starts) for line in text.splitlines()), text)
        done = run("--each-user", "mail", "-Pmail/~U", "-W1", cwd=self.root)
        lines = terminal_safe(self, done.stdout).splitlines()
        # A header, a line per user, the totals and whose identity measured:
        # no line was forged.
        self.assertEqual(len(lines), len(ODD_NAMES) + 3, lines)
        self.assertIn("\\x1B[2J\\x1B]0;owned\\x07 ", lines[1] + lines[-2] + "".join(lines))
        # The check's own refusal quotes the option it got.
        done = run("--x\x1b[2J")
        self.assertEqual(done.returncode, 64)
        terminal_safe(self, done.stderr)


class Formats(Fixture):
    def users(self):
        self.make("mail/jsmith/inbox", 16 * MIB)
        self.make("mail/anna/inbox", 21 * MIB)
        self.make("mail/bob/inbox", 3 * MIB)
        os.makedirs(os.path.join(self.root, "mail/locked"))
        os.chmod(os.path.join(self.root, "mail/locked"), 0)
        root = os.fsencode(self.root)
        for name in ODD_NAMES:
            sparse(os.path.join(root, b"mail", name + b"x"), 0)  # files: no users
            os.makedirs(os.path.join(root, b"mail", name))

    def each_user(self, form, status):
        done = run("--format=" + form, "--each-user", "mail", "-Pmail/~U", "-S20", "-W15",
                   cwd=self.root)
        self.assertEqual(done.returncode, status, done.stdout + done.stderr)
        return done.stdout

    def test_tsv_has_the_same_columns_in_every_row(self):
        self.users()
        # No user is measured as root, so the locked directory is never listed.
        out = self.each_user("tsv", 2)
        rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline=""), delimiter="\t",
                               quoting=csv.QUOTE_NONE))
        # The reader's defaults for tabs read the same fields: none needs quoting.
        self.assertEqual(list(csv.reader(io.StringIO(out.decode("utf-8"), newline=""),
                                         dialect="excel-tab")), rows)
        self.assertNotIn(b'"', out)
        self.assertEqual(rows[0], ["user", "files", "bytes", "used", "warning", "maximum", "box",
                                   "error"])
        self.assertEqual({len(row) for row in rows}, {8})
        by_user = {unescape(row[0]): row[1:] for row in rows[1:]}
        self.assertEqual(set(by_user), {b"jsmith", b"anna", b"bob", b"locked", *ODD_NAMES})
        self.assertEqual(by_user[b"jsmith"], ["1", str(16 * MIB), "16", "15", "20", "yes", ""])
        self.assertEqual(by_user[b"bob"][5], "no")
        self.assertEqual(by_user[b"locked"][6], "not listed: access denied")

    def test_prometheus_exposition_reads_back(self):
        from prometheus_client.parser import text_string_to_metric_families
        self.users()
        out = self.each_user("prometheus", 2)
        families = {f.name: f for f in text_string_to_metric_families(out.decode("utf-8"))}
        per_user = {"fendrako_listed"}
        measured_only = {"fendrako_used_bytes", "fendrako_files", "fendrako_box_due"}
        # The sizes every user of the tail shares, once for the spool.
        per_run = {"fendrako_warning_bytes", "fendrako_maximum_bytes",
                   "fendrako_spool_used_bytes", "fendrako_check_users_measured",
                   "fendrako_check_users_not_measured", "fendrako_check_duration_seconds"}
        self.assertEqual(set(families), per_user | measured_only | per_run)
        users = len(ODD_NAMES) + 4
        for name, family in families.items():
            self.assertEqual(family.type, "gauge")
            self.assertTrue(family.documentation)
            self.assertEqual({s.labels["spool"] for s in family.samples}, {"mail"})
            if name in per_run:
                self.assertEqual([set(s.labels) for s in family.samples], [{"spool"}])
                continue
            # The locked directory is not measured: no sizes of it that would
            # keep an alert quiet.
            shown = users - 1 if name in measured_only else users
            self.assertEqual(len({s.labels["user"] for s in family.samples}), shown, name)

        def run_value(metric):
            return families[metric].samples[0].value
        self.assertEqual(run_value("fendrako_spool_used_bytes"), (16 + 21 + 3) * MIB)
        self.assertEqual((run_value("fendrako_check_users_measured"),
                          run_value("fendrako_check_users_not_measured")), (users - 1, 1))
        self.assertGreater(run_value("fendrako_check_duration_seconds"), 0)
        def value(metric, user):
            return [s.value for s in families[metric].samples
                    if unescape(s.labels["user"]) == user][0]
        self.assertEqual((run_value("fendrako_warning_bytes"), run_value("fendrako_maximum_bytes")),
                         (15 * MIB, 20 * MIB))
        self.assertEqual(value("fendrako_used_bytes", b"jsmith"), 16 * MIB)
        self.assertEqual(value("fendrako_box_due", b"anna"), 1)
        self.assertEqual(value("fendrako_box_due", b"two\nlines"), 0)
        self.assertEqual(value("fendrako_listed", b"locked"), 0)

    def test_nagios_status_line_and_exit(self):
        line = re.compile(r"FENDRAKO (OK|WARNING|CRITICAL|UNKNOWN) - ([^|;\n]*) \|"
                          r"((?: [a-z_]+=[0-9]+B?;[@0-9:]*;[@0-9:]*;0;)*)\n")
        self.make("mail/jsmith/inbox", 16 * MIB)
        self.make("mail/bob/inbox", 3 * MIB)
        os.mkdir(os.path.join(self.root, "empty"))
        # The arguments, the exit status, the state, the perfdata and, for
        # --each-user, the long output below the line.
        cases = [
            (["--user", "bob", "-Pmail/~U", "-S20", "-W15"], 0, "OK",
             " used=3145728B;15728639;20971519;0;", ""),
            (["--user", "jsmith", "-Pmail/~U", "-S20", "-W15"], 1, "WARNING",
             " used=16777216B;15728639;20971519;0;", ""),
            (["--user", "jsmith", "-Pmail/~U", "-S16", "-W15"], 2, "CRITICAL",
             " used=16777216B;15728639;16777215;0;", ""),
            # No -S: no maximum to be at.
            (["--user", "jsmith", "-Pmail/~U", "-W15"], 1, "WARNING",
             " used=16777216B;15728639;;0;", ""),
            # No -W: every size warns.
            (["--user", "jsmith", "-Pmail/~U", "-S20"], 1, "WARNING",
             " used=16777216B;@0:;20971519;0;", ""),
            # Not measured: no used bytes that would look like an empty box.
            (["--user", "nobody", "-Pmail/~U", "-W15"], 3, "UNKNOWN", "", ""),
            (["--each-user", "mail", "-Pmail/~U", "-S20", "-W3"], 1, "WARNING",
             " used=16777216B;3145727;20971519;0; total=19922944B;;;0; users=2;;;0;"
             " boxes=2;;;0; at_maximum=0;;;0; unmeasured=0;;;0;",
             "jsmith: 16.0 MiB used, warning at 3, maximum 20: box due\n"
             "bob: 3.0 MiB used, warning at 3, maximum 20: box due\n"),
            (["--each-user", "mail", "-Pmail/~U", "-S16", "-W20"], 2, "CRITICAL",
             " used=16777216B;20971519;16777215;0; total=19922944B;;;0; users=2;;;0;"
             " boxes=0;;;0; at_maximum=1;;;0; unmeasured=0;;;0;",
             "jsmith: 16.0 MiB used, warning at 20, maximum 16: at the maximum\n"),
            (["--each-user", "mail", "-Pmail/~U", "-S20", "-W15"], 1, "WARNING",
             " used=16777216B;15728639;20971519;0; total=19922944B;;;0; users=2;;;0;"
             " boxes=1;;;0; at_maximum=0;;;0; unmeasured=0;;;0;",
             "jsmith: 16.0 MiB used, warning at 15, maximum 20: box due\n"),
            (["--each-user", "mail", "-Pmail/~U", "-S20", "-W17"], 0, "OK",
             " used=16777216B;17825791;20971519;0; total=19922944B;;;0; users=2;;;0;"
             " boxes=0;;;0; at_maximum=0;;;0; unmeasured=0;;;0;", ""),
            # The usage box for every user: nothing measured.
            (["--each-user", "mail", "help"], 3, "UNKNOWN",
             " total=0B;;;0; users=2;;;0; boxes=2;;;0; at_maximum=0;;;0; unmeasured=2;;;0;",
             'bob: usage box: the tail holds no "-"\njsmith: usage box: the tail holds no "-"\n'),
            # A spool without users (a mount point with nothing mounted).
            (["--each-user", "nothere", "-Pmail/~U"], 3, "UNKNOWN", None, ""),
            (["--each-user", "empty", "-Pmail/~U"], 3, "UNKNOWN", None, ""),
            (["--bogus"], 3, "UNKNOWN", None, ""),
            (["--each-user", "", "--format=nagios"], 3, "UNKNOWN", None, ""),
        ]
        for arguments, status, state, perfdata, below in cases:
            with self.subTest(arguments=arguments):
                done = run("--format=nagios", *arguments, cwd=self.root)
                self.assertEqual((done.returncode, done.stderr), (status, b""), done.stdout)
                first, rest = done.stdout.decode("utf-8").split("\n", 1)
                match = line.fullmatch(first + "\n") or \
                    re.fullmatch(r"FENDRAKO UNKNOWN - ([^|\n]*)\n", first + "\n")
                self.assertIsNotNone(match, done.stdout)
                self.assertTrue(done.stdout.startswith(b"FENDRAKO " + state.encode() + b" - "))
                if perfdata is not None:
                    self.assertEqual(match.group(3) if match.re is line else "", perfdata)
                self.assertEqual(rest, below)

    def test_nagios_long_output_names_each_user_to_act_on_escaped(self):
        self.users()
        # -W0: every user measured is due; anna is at the maximum, locked
        # not measured.
        done = run("--format=nagios", "--each-user", "mail", "-Pmail/~U", "-S20", "-W0",
                   cwd=self.root)
        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
        self.assertNotIn(b";", done.stdout.split(b"|")[0])
        lines = done.stdout.split(b"\n")
        self.assertEqual(lines[-1], b"")
        below = [line.decode("utf-8") for line in lines[1:-1]]
        for line in below:
            self.assertIsNone(re.search(r"[|;\x00-\x1f\x7f-\x9f]", line), line)
        names = [unescape(line.split(": ", 1)[0]) for line in below]
        self.assertEqual(names, [b"anna", b"locked", b"jsmith", b"bob", *sorted(ODD_NAMES)])
        self.assertEqual(below[:2], ["anna: 21.0 MiB used, warning at 0, maximum 20: at the maximum",
                                     "locked: not listed: access denied"])
        self.assertTrue(all(line.endswith(": 0.0 MiB used, warning at 0, maximum 20: box due")
                            for line in below[4:]), below)

    def test_one_login_in_every_format(self):
        self.make("mail/jsmith/inbox", 16 * MIB)
        tail = ["--user", "jsmith", "-Pmail/~U", "-S20", "-W15"]
        tsv = run("--format=tsv", *tail, cwd=self.root).stdout.decode().splitlines()
        self.assertEqual(tsv[1].split("\t"), ["jsmith", "1", str(16 * MIB), "16", "15", "20",
                                              "yes", ""])
        self.assertEqual(len(tsv), 2)
        self.assertEqual(strict_json(run("--format=json", *tail, cwd=self.root).stdout),
                         strict_json(run("--json", *tail, cwd=self.root).stdout))
        self.assertEqual(run("--format=text", *tail, cwd=self.root).stdout,
                         run(*tail, cwd=self.root).stdout)
        from prometheus_client.parser import text_string_to_metric_families
        metrics = run("--format=prometheus", "--user", 'a\\b"\nc', "-Pmail/jsmith", "-W15",
                      cwd=self.root).stdout.decode("utf-8")
        samples = [s for f in text_string_to_metric_families(metrics) for s in f.samples]
        self.assertEqual(len(samples), 6)
        self.assertEqual({unescape(s.labels["user"]) for s in samples}, {b'a\\b"\nc'})


class ProcLinks(Fixture):
    """Links into the check's own process (its working directory, its report
    on fd 1, a descriptor of its own, its root) count 0, refused with their
    reason, in every format and the same for any number of workers; the
    report goes to a regular file, whose size a followed fd 1 would count."""
    LINKS = {"cwd": "/proc/self/cwd", "out": "/proc/self/fd/1", "fd3": "/proc/self/fd/3",
             "root": "/proc/self/root"}
    REFUSED = "refused: file cannot be accessed"

    def setUp(self):
        super().setUp()
        for user in ("ann", "bob"):
            self.make("mail/%s/inbox" % user, 2 * MIB)
            for name, target in self.LINKS.items():
                os.symlink(target, os.path.join(self.root, "mail", user, name))
        os.symlink("/proc/self/cwd", os.path.join(self.root, "linked"))

    def tearDown(self):
        # The links first: the clean-up would follow them.
        for user in ("ann", "bob"):
            for name in self.LINKS:
                os.unlink(os.path.join(self.root, "mail", user, name))
        os.unlink(os.path.join(self.root, "linked"))
        super().tearDown()

    def to_file(self, *arguments):
        """The exit status and the report, written to a regular file, without
        the run's duration."""
        environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}
        with tempfile.TemporaryFile(dir=self.root) as out:
            done = subprocess.run([CHECK, *arguments], cwd=self.root, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.PIPE, env=environment,
                                  timeout=30)
            self.assertEqual(done.stderr, b"")
            out.seek(0)
            return done.returncode, DURATION.sub(b"", out.read())

    def test_links_into_the_checks_own_process_count_0_with_their_reason(self):
        tail = ["--each-user", "mail", "-Pmail/~U", "-W1"]
        reports = {}
        for form in ("text", "json", "tsv", "prometheus", "nagios"):
            with self.subTest(form=form):
                status, report = self.to_file("--format=" + form, *tail)
                self.assertEqual(status, 1, report)
                for jobs in ("1", "4"):
                    self.assertEqual(self.to_file("--format=" + form, "--jobs", jobs, *tail),
                                     (status, report))
                reports[form] = report
        users = strict_json(reports["json"])["users"]
        self.assertEqual([(u["user"], u["bytes"]) for u in users],
                         [("ann", 2 * MIB), ("bob", 2 * MIB)])
        for user in users:
            reasons = {e["name"]: (e["counted"], e["reason"]) for e in user["entries"]}
            for name in self.LINKS:
                self.assertEqual(reasons[name], (False, self.REFUSED), name)
        self.assertIn(b"total=4194304B;", reports["nagios"])

    def test_a_mail_directory_that_is_such_a_link_is_not_listed(self):
        for arguments in (["--user", "ann", "-Plinked"], ["-Plinked"],
                          ["--user", "ann", "-Pmail/ann/cwd"]):
            with self.subTest(arguments=arguments):
                status, report = self.to_file("--json", *arguments, "-W1")
                self.assertEqual(status, 2, report)
                report = strict_json(report)
                self.assertEqual((report["listed"], report["listingError"], report["bytes"]),
                                 (False, "file cannot be accessed", 0))
                self.assertEqual(len(report["hints"]), 1)
                self.assertIn("cannot be listed (file cannot be accessed)", report["hints"][0])
        status, report = self.to_file("--user", "ann", "-Pmail/~U", "-W1")
        self.assertEqual(status, 1, report)
        for name in self.LINKS:
            self.assertIn(('"%s"  %s' % (name, self.REFUSED)).encode(), report)


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
