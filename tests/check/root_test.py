#!/usr/bin/env python3
"""fendrako-check run as root over a spool of throw-away accounts: each user
measured with its own account's identity (uid, group, supplementary groups),
nobody for a directory without an account, --user NAME as NAME, --as-caller
as root; a user that cannot be listed, links, and --jobs. Needs root (to
make the accounts): exits 77, skipped, otherwise.
Usage: root_test.py FENDRAKO_CHECK
"""
import grp
import json
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

CHECK = None
MIB = 1048576
# Short and unique, so that two builds testing at once do not meet.
TAG = "fdk%d" % (os.getpid() % 100000)
ALICE, BRUNO, GROUP = TAG + "a", TAG + "b", TAG + "g"


# The one sample that differs from run to run, left out where runs are
# compared.
DURATION = re.compile(rb"^fendrako_check_duration_seconds\{.*\n", re.M)


def run(*arguments, cwd):
    environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}
    done = subprocess.run([CHECK, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, env=environment, timeout=60)
    return done


def to_file(*arguments, cwd):
    """The exit status and the report, written to a regular file, without the
    run's duration."""
    environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}
    with tempfile.TemporaryFile(dir=cwd) as out:
        done = subprocess.run([CHECK, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=out, stderr=subprocess.PIPE, env=environment, timeout=60)
        out.seek(0)
        return done.returncode, DURATION.sub(b"", out.read())


def sparse(path, size, owner="root", group="root", mode=0o644):
    with open(path, "wb") as f:
        f.truncate(size)
    shutil.chown(path, owner, group)
    os.chmod(path, mode)


def directory(path, owner="root", mode=0o755):
    os.mkdir(path)
    shutil.chown(path, owner, owner if owner != "root" else "root")
    os.chmod(path, mode)


class AsRoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run(["groupadd", GROUP], check=True)
        for name in (ALICE, BRUNO):
            subprocess.run(["useradd", "--no-create-home", "--user-group",
                            "--shell", "/usr/sbin/nologin", name], check=True)
        subprocess.run(["usermod", "--append", "--groups", GROUP, BRUNO], check=True)

    @classmethod
    def tearDownClass(cls):
        remove_accounts()

    def setUp(self):
        # No "-" in the path: it would start an option.
        self.scratch = tempfile.TemporaryDirectory(prefix="fendrakoroot")
        top = self.top = self.scratch.name
        os.chmod(top, 0o755)
        locked = os.path.join(top, "rootonly")
        directory(locked, mode=0o700)
        sparse(os.path.join(locked, "secret"), 8 * MIB, mode=0o600)
        try:
            os.mknod(os.path.join(locked, "null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        except PermissionError:  # no device nodes here: a FIFO is as special
            os.mkfifo(os.path.join(locked, "null"), 0o666)
        spool = os.path.join(top, "spool")
        directory(spool)
        # alice: her own inbox, a file only root may read, links to
        # root-only things.
        home = os.path.join(spool, ALICE)
        directory(home, ALICE, 0o700)
        sparse(os.path.join(home, "inbox"), 1 * MIB, ALICE, ALICE)
        sparse(os.path.join(home, "rootsfile"), 5 * MIB, mode=0o600)
        os.symlink(os.path.join(locked, "secret"), os.path.join(home, "tosecret"))
        os.symlink(os.path.join(locked, "null"), os.path.join(home, "todevice"))
        # bruno: a file he reads through a supplementary group.
        home = os.path.join(spool, BRUNO)
        directory(home, BRUNO, 0o700)
        sparse(os.path.join(home, "inbox"), 3 * MIB, BRUNO, BRUNO)
        sparse(os.path.join(home, "shared"), 2 * MIB, "root", GROUP, 0o640)
        # No account: ghost only root may list, public anyone; a link to it.
        directory(os.path.join(spool, "ghost"), mode=0o700)
        sparse(os.path.join(spool, "ghost", "inbox"), 7 * MIB)
        directory(os.path.join(spool, "public"))
        sparse(os.path.join(spool, "public", "inbox"), 4 * MIB)
        os.symlink("public", os.path.join(spool, "topublic"))

    def tearDown(self):
        self.scratch.cleanup()

    def report(self, *arguments, status):
        done = run("--json", *arguments, cwd=self.top)
        self.assertEqual(done.returncode, status, done.stdout + done.stderr)
        return json.loads(done.stdout)

    def test_each_user_is_measured_as_its_account(self):
        tail = ["-Pspool\\~U", "-S100", "-W50"]
        cases = [
            # option, {user: (measured as, listed, bytes, link)}, total, status
            ([], {ALICE: (ALICE, True, 1 * MIB, False),
                  BRUNO: (BRUNO, True, 5 * MIB, False),
                  "ghost": ("nobody", False, 0, False),
                  "public": ("nobody", True, 4 * MIB, False),
                  "topublic": ("nobody", True, 4 * MIB, True)}, 10 * MIB, 2),
            # Root counts what only root may read, through links too.
            (["--as-caller"], {ALICE: ("root", True, 14 * MIB, False),
                               BRUNO: ("root", True, 5 * MIB, False),
                               "ghost": ("root", True, 7 * MIB, False),
                               "public": ("root", True, 4 * MIB, False),
                               "topublic": ("root", True, 4 * MIB, True)}, 30 * MIB, 0),
        ]
        for option, users, total, status in cases:
            with self.subTest(option=option):
                report = self.report(*option, "--each-user", "spool", *tail, status=status)
                self.assertEqual(report["asEachUser"], option == [])
                self.assertEqual(report["caller"], "root")
                seen = {u["user"]: (u["measuredAs"], u["listed"], u["bytes"], u["link"])
                        for u in report["users"]}
                self.assertEqual(seen, users)
                self.assertEqual(report["bytes"], total)  # public once
                self.assertEqual(report["notListed"], 1 if status == 2 else 0)
                alice = {e["name"]: e["reason"] for e in report["users"][0]["entries"]}
                if option == []:
                    for name in ("rootsfile", "tosecret", "todevice"):
                        self.assertEqual(alice[name], "refused: access denied", name)
                else:  # root sees what the link leads to, and leaves it alone
                    self.assertEqual(alice["todevice"], "system")
                text = run(*option, "--each-user", "spool", *tail, cwd=self.top)
                self.assertEqual(text.returncode, status)
                self.assertIn(b"not listed: access denied" if status == 2 else b"boxes due",
                              text.stdout)
                for jobs in ("2", "5"):
                    for form in ([], ["--json"]):
                        parallel = run(*form, *option, "--jobs", jobs, "--each-user", "spool",
                                       *tail, cwd=self.top)
                        serial = run(*form, *option, "--each-user", "spool", *tail, cwd=self.top)
                        self.assertEqual(parallel.stdout, serial.stdout, (form, jobs))

    def test_links_into_the_checks_own_process_count_0(self):
        home = os.path.join(self.top, "spool", ALICE)
        links = {"cwd": "/proc/self/cwd", "out": "/proc/self/fd/1", "fd3": "/proc/self/fd/3",
                 "root": "/proc/self/root"}
        for name, target in links.items():
            os.symlink(target, os.path.join(home, name))
        tail = ["--each-user", "spool", "-Pspool\\~U", "-S100", "-W50"]
        for option, alices in (([], 1 * MIB), (["--as-caller"], 14 * MIB)):
            for form in ("text", "json", "tsv", "prometheus", "nagios"):
                with self.subTest(option=option, form=form):
                    serial = to_file("--format=" + form, *option, *tail, cwd=self.top)
                    self.assertEqual(to_file("--format=" + form, "--jobs", "4", *option, *tail,
                                             cwd=self.top), serial)
            status, report = to_file("--json", *option, *tail, cwd=self.top)
            self.assertEqual(status, 2 if option == [] else 0)  # ghost, as nobody
            alice = [u for u in json.loads(report)["users"] if u["user"] == ALICE][0]
            self.assertEqual(alice["bytes"], alices)
            reasons = {e["name"]: e["reason"] for e in alice["entries"]}
            for name in links:
                self.assertEqual(reasons[name], "refused: file cannot be accessed", (option, name))

    def test_user_option_measures_as_that_account(self):
        cases = [
            ([ALICE], ALICE, 1 * MIB),
            ([BRUNO], BRUNO, 5 * MIB),
            ([ALICE, "--as-caller"], "root", 14 * MIB),
            (["nosuchaccount" + TAG], "nobody", 0),
        ]
        for arguments, measured_as, size in cases:
            with self.subTest(arguments=arguments):
                login = arguments[0]
                path = "-Pspool\\" + (login if login.startswith(TAG) else ALICE)
                report = self.report("--user", *arguments, path, "-W100",
                                     status=2 if measured_as == "nobody" else 0)
                self.assertEqual((report["measuredAs"], report["bytes"]), (measured_as, size))


def remove_accounts():
    for name in (ALICE, BRUNO):
        try:
            pwd.getpwnam(name)
        except KeyError:
            continue
        subprocess.run(["userdel", name], check=False)
    try:
        grp.getgrnam(GROUP)
        subprocess.run(["groupdel", GROUP], check=False)
    except KeyError:
        pass


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv.pop(1))
    if os.geteuid() != 0:
        print("SKIPPED: needs root, to make throw-away accounts and measure as them")
        sys.exit(77)
    if shutil.which("useradd") is None:
        print("SKIPPED: useradd is missing")
        sys.exit(77)
    # A test killed for its time still removes its accounts.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        result = unittest.main(verbosity=2, exit=False).result
    finally:
        remove_accounts()
    sys.exit(0 if result.wasSuccessful() else 1)
