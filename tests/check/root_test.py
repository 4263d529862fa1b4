#!/usr/bin/env python3
"""fendrako-check run as root over a spool of throw-away accounts: each user
measured with its own account's identity (uid, group, supplementary groups)
where the entry at the top of the spool is the account's (or root's, where
only root and the spool's group may write there) and the path reaches that
very entry, nobody for a directory without an account, owned by someone
else, or past a path that leads elsewhere, --user NAME as NAME (root with
root's own view), --as-caller as root; a user that cannot be listed, links
followed only with the identity taken, --jobs, and users racing the check
with entries named after another account; no crash where identities cannot
be taken (no CAP_SETUID and CAP_SETGID, a user namespace). Most cases need
root (to make the accounts); run by another user only the user namespace's
case runs, and the script exits 77, skipped, where that cannot run either.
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
import time
import unittest

CHECK = None
MIB = 1048576
# Short and unique, so that two builds testing at once do not meet.
TAG = "fdk%d" % (os.getpid() % 100000)
ALICE, BRUNO, CARL, GROUP = TAG + "a", TAG + "b", TAG + "c", TAG + "g"
# An account sharing ALICE's uid, created after her: the uid names ALICE.
ALIAS = TAG + "d"
ACCOUNTS = (ALICE, BRUNO, CARL, ALIAS)


def race(mode, name, target):
    """Races the check in the current directory, forever: a link named name
    renamed away and back ("link"), or an entry of that name that is in
    turn a directory, a link and nothing ("swap")."""
    if mode == "link":
        os.symlink(target, name)
        while True:
            os.rename(name, ".x")
            os.rename(".x", name)
    os.mkdir(".d")
    os.symlink(os.path.join(target, "privatename"), ".d/peek")
    os.symlink(target, ".l")
    while True:
        for made in (".d", ".l"):
            os.rename(made, name)
            os.rename(name, made)


def start_racing(account, directory, *arguments):
    """race(*arguments) in directory as account, in a child process; its pid."""
    pid = os.fork()
    if pid == 0:
        try:
            entry = pwd.getpwnam(account)
            os.setgroups([])
            os.setgid(entry.pw_gid)
            os.setuid(entry.pw_uid)
            os.chdir(directory)
            race(*arguments)
        finally:
            os._exit(1)
    return pid


# The one sample that differs from run to run, left out where runs are
# compared.
DURATION = re.compile(rb"^fendrako_check_duration_seconds\{.*\n", re.M)


def run(*arguments, cwd, wrapper=()):
    environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}
    done = subprocess.run([*wrapper, CHECK, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, env=environment, timeout=60)
    return done


def in_namespace(arguments, cwd, uid_map, gid_map):
    """The check in a new user namespace with the maps given, which this
    process (root) writes once the namespace is there."""
    environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}
    started = subprocess.Popen(["unshare", "--user", "--", "sh", "-c",
                                'read go && exec "$0" "$@"', CHECK, *arguments],
                               cwd=cwd, env=environment, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    own = os.readlink("/proc/self/ns/user")
    for _ in range(1000):
        try:
            if os.readlink("/proc/%d/ns/user" % started.pid) != own:
                break
        except FileNotFoundError:
            break
        time.sleep(0.005)
    for name, lines in (("uid_map", uid_map), ("gid_map", gid_map)):
        with open("/proc/%d/%s" % (started.pid, name), "w") as f:
            f.write("".join("%d %d 1\n" % (n, n) for n in lines))
    out, err = started.communicate(b"\n", timeout=60)
    return subprocess.CompletedProcess(started.args, started.returncode, out, err)


def user_namespaces_work():
    return subprocess.run(["unshare", "--user", "--map-root-user", "true"],
                          capture_output=True).returncode == 0


def uid(name):
    return pwd.getpwnam(name).pw_uid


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


@unittest.skipUnless(os.geteuid() == 0, "needs root, to make throw-away accounts")
class AsRoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run(["groupadd", GROUP], check=True)
        for name in (ALICE, BRUNO, CARL):
            subprocess.run(["useradd", "--no-create-home", "--user-group",
                            "--shell", "/usr/sbin/nologin", name], check=True)
        subprocess.run(["useradd", "--no-create-home", "--non-unique", "--uid", str(uid(ALICE)),
                        "--gid", str(pwd.getpwnam(ALICE).pw_gid), "--shell",
                        "/usr/sbin/nologin", ALIAS], check=True)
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
                # Named as the file system names the directory listed, links resolved.
                spool = os.path.join(self.top, "spool")
                self.assertEqual({u["user"]: u["resolved"] for u in report["users"] if u["listed"]},
                                 {user: os.path.realpath(os.path.join(spool, user))
                                  for user, (_, listed, _, _) in users.items() if listed})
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
        root = "an account of uid 0, measured with the check's own view as --as-caller does"
        cases = [
            ([ALICE], ALICE, None, 1 * MIB),
            ([BRUNO], BRUNO, None, 5 * MIB),
            ([ALICE, "--as-caller"], "root", None, 14 * MIB),
            # Root's own view, as root's fendrako has it: ALICE's 0700
            # directory and what only root may read in it.
            (["root"], "root", root, 14 * MIB),
            (["nosuchaccount" + TAG], "nobody", "no such account", 0),
        ]
        for arguments, measured_as, reason, size in cases:
            with self.subTest(arguments=arguments):
                login = arguments[0]
                path = "-Pspool\\" + (login if login.startswith(TAG) else ALICE)
                report = self.report("--user", *arguments, path, "-W100",
                                     status=2 if measured_as == "nobody" else 0)
                self.assertEqual((report["measuredAs"], report["reason"], report["bytes"]),
                                 (measured_as, reason, size))
        text = run("--user", "root", "-Pspool/" + ALICE, "-W100", cwd=self.top)
        self.assertIn(("root (%s)" % root).encode(), text.stdout)

    def sticky_spool(self):
        """A spool every user may write to (1777): BRUNO makes daemon/, a
        link named CARL to CARL's own directory, links into a directory only
        root may enter and to a file; root made BRUNO's directory and one
        named with a backslash; ALIAS has a directory of ALICE's uid."""
        top = self.top
        carl = os.path.join(top, "carlhome")
        directory(carl, CARL, 0o700)
        sparse(os.path.join(carl, "inbox"), 4 * MIB, CARL, CARL)
        directory(os.path.join(top, "rootonly", "sub"))
        sparse(os.path.join(top, "loose"), MIB)
        spool = os.path.join(top, "sticky")
        directory(spool, mode=0o1777)
        home = os.path.join(spool, ALICE)
        directory(home, ALICE, 0o700)
        sparse(os.path.join(home, "inbox"), 1 * MIB, ALICE, ALICE)
        home = os.path.join(spool, BRUNO)
        directory(home)
        sparse(os.path.join(home, "inbox"), 3 * MIB, BRUNO, BRUNO, 0o600)
        home = os.path.join(spool, "daemon")
        directory(home, BRUNO)
        sparse(os.path.join(home, "inbox"), 2 * MIB, BRUNO, BRUNO)
        sparse(os.path.join(home, "daemonsfile"), 5 * MIB, "root", "daemon", 0o640)
        directory(os.path.join(spool, ALIAS), ALICE)
        directory(os.path.join(spool, "a\\b"))
        for name, target in ((CARL, carl), ("intoroot", os.path.join(top, "rootonly", "sub")),
                             ("intorootmissing", os.path.join(top, "rootonly", "missing")),
                             ("tofile", os.path.join(top, "loose"))):
            os.symlink(target, os.path.join(spool, name))
            os.lchown(os.path.join(spool, name), uid(BRUNO), -1)
        return "sticky"

    def test_the_entry_owner_decides_the_identity(self):
        try:
            pwd.getpwnam("daemon")
            grp.getgrnam("daemon")
        except KeyError:
            self.skipTest("no daemon account and group")
        spool = self.sticky_spool()
        tail = ["-P%s/~U" % spool, "-W100"]
        bruno = "owned by uid %d, not by " % uid(BRUNO)
        cannot = "as nobody (no such account), the link cannot be followed: access denied"
        expected = {
            # user: measured as, reason, listed, bytes
            ALICE: (ALICE, None, True, 1 * MIB),
            # Root's entry stands for no one where others may write: a file
            # system may give every entry to root.
            BRUNO: ("nobody", "owned by uid 0 in a spool others may write, not by " + BRUNO,
                    True, 0),
            ALIAS: (ALIAS, None, True, 0),
            # Not daemon's view, which would count its group's file too.
            "daemon": ("nobody", bruno + "daemon", True, 2 * MIB),
            # Not CARL's view: nobody may not list CARL's directory.
            CARL: ("nobody", bruno + CARL, False, 0),
            # No oracle for root's directory: a path there and a missing
            # one give the same answer.
            "intoroot": (None, cannot, False, 0),
            "intorootmissing": (None, cannot, False, 0),
            "tofile": (None, "as nobody (no such account), the link leads to no directory",
                       False, 0),
            "a\\b": (None, "the name holds a backslash, which fendrako reads as a folder "
                      "separator", False, 0),
        }
        report = self.report("--each-user", spool, *tail, status=2)
        seen = {u["user"]: (u["measuredAs"], u["reason"], u["listed"], u["bytes"])
                for u in report["users"]}
        self.assertEqual(seen, expected)
        self.assertEqual(report["notListed"], 5)
        hints = {u["user"]: " ".join(u["hints"]) for u in report["users"]}
        # ALIAS's uid is ALICE's: fendrako run by ALIAS reads ~U as ALICE.
        self.assertIn("names this account's uid \"%s\" first" % ALICE, hints[ALIAS])
        self.assertNotIn("names this account's uid", hints[ALICE])
        self.assertIn("Nothing was measured (" + cannot, hints["intoroot"])
        daemon = [u for u in report["users"] if u["user"] == "daemon"][0]
        reasons = {e["name"]: e["reason"] for e in daemon["entries"]}
        self.assertEqual(reasons["daemonsfile"], "refused: access denied")
        # The reasons in the table and the TSV rows; the same report with jobs.
        text = run("--each-user", spool, *tail, cwd=self.top)
        self.assertEqual(text.returncode, 2)
        self.assertIn(b"(measured as nobody: " + bruno.encode() + b"daemon)", text.stdout)
        self.assertIn(b"(not measured: " + cannot.encode() + b") (a link)", text.stdout)
        rows = run("--format=tsv", "--each-user", spool, *tail, cwd=self.top).stdout
        self.assertIn(b"\tnot measured: " + cannot.encode() + b"\n", rows)
        for jobs in ("3", "9"):
            parallel = run("--json", "--jobs", jobs, "--each-user", spool, *tail, cwd=self.top)
            self.assertEqual(json.loads(parallel.stdout), report, jobs)
        # --user keeps its rule: the account named, whoever owns the directory.
        report = self.report("--user", "daemon", *tail, status=0)
        self.assertEqual((report["measuredAs"], report["reason"], report["bytes"]),
                         ("daemon", None, 7 * MIB))
        # Where only root and the spool's group may write, root's entry stands.
        spool = os.path.join(self.top, "groupspool")
        directory(spool)
        shutil.chown(spool, "root", GROUP)
        os.chmod(spool, 0o2775)
        directory(os.path.join(spool, CARL))
        sparse(os.path.join(spool, CARL, "inbox"), 4 * MIB, CARL, CARL, 0o600)
        report = self.report("--each-user", "groupspool", "-Pgroupspool/~U", "-W100", status=0)
        self.assertEqual([(u["user"], u["measuredAs"], u["reason"], u["bytes"])
                          for u in report["users"]], [(CARL, CARL, None, 4 * MIB)])

    def test_no_identity_can_be_taken(self):
        """Without CAP_SETUID and CAP_SETGID, or in a user namespace that maps
        root alone: one line on standard error, every user not measured,
        exit 2, no signal; --as-caller still measures."""
        # wrapper, what is missing, the --as-caller run's status: root mapped
        # alone may not list the 0700 directories of users it does not map.
        wrappers = [(["setpriv", "--bounding-set=-setuid,-setgid"],
                     "no CAP_SETUID and CAP_SETGID", 0)]
        if user_namespaces_work():
            wrappers.append((["unshare", "--user", "--map-root-user"], "setgroups denied", 2))
        tail = ["-Pspool/~U", "-W100"]
        for wrapper, missing, as_caller in wrappers:
            with self.subTest(wrapper=wrapper):
                reason = "no identity can be taken: " + missing
                for arguments in (["--each-user", "spool"], ["--user", ALICE]):
                    done = run("--json", *arguments, *tail, cwd=self.top, wrapper=wrapper)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                    self.assertIn(missing.encode(), done.stderr)
                    self.assertIn(b"--as-caller", done.stderr)
                    report = json.loads(done.stdout)
                    users = report["users"] if "users" in report else [report]
                    self.assertEqual({(u["measuredAs"], u["reason"], u["bytes"]) for u in users},
                                     {(None, reason, 0)})
                done = run("--json", "--as-caller", "--each-user", "spool", *tail, cwd=self.top,
                           wrapper=wrapper)
                self.assertEqual((done.returncode, done.stderr), (as_caller, b""))
                users = json.loads(done.stdout)["users"]
                self.assertEqual({u["measuredAs"] for u in users}, {"root"})

    def test_a_path_that_does_not_reach_the_entry_measures_as_nobody(self):
        """A spool below a directory every user may write to: BRUNO makes the
        upper-cased spelling of the spool's path, which fendrako opens first,
        and in it a link named ALICE to her private directory; a path that
        leads elsewhere, without the entry."""
        top = self.top
        private = os.path.join(top, "aliceprivate")
        directory(private, ALICE, 0o700)
        sparse(os.path.join(private, "diary"), 3 * MIB, ALICE, ALICE, 0o600)
        directory(os.path.join(top, "open"), mode=0o1777)
        mail = os.path.join(top, "open", "mail")
        directory(mail)
        directory(os.path.join(mail, ALICE), ALICE, 0o700)
        sparse(os.path.join(mail, ALICE, "inbox"), MIB, ALICE, ALICE)
        tail = ["--each-user", "open/mail", "-Popen/mail/~U", "-W100"]
        report = self.report(*tail, status=0)
        self.assertEqual([(u["measuredAs"], u["bytes"]) for u in report["users"]], [(ALICE, MIB)])
        spelling = os.path.join(top, "open", "MAIL")
        directory(spelling, BRUNO)
        os.symlink(private, os.path.join(spelling, ALICE))
        os.lchown(os.path.join(spelling, ALICE), uid(BRUNO), -1)
        reason = "the mail directory reached is not open/mail's entry"
        for path in ("-Popen/mail/~U", "-Paliceprivate"):
            with self.subTest(path=path):
                done = run("--json", *tail[:2], path, "-W100", cwd=top)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertNotIn(b"diary", done.stdout)
                alice = json.loads(done.stdout)["users"][0]
                self.assertEqual((alice["measuredAs"], alice["reason"], alice["listed"],
                                  alice["bytes"]), ("nobody", reason, False, 0))
        text = run(*tail, cwd=top).stdout
        self.assertIn(b"(not listed: access denied) (measured as nobody: " + reason.encode() +
                      b")", text)
        rows = run("--format=tsv", *tail, cwd=top).stdout
        self.assertIn(b"\tmeasured as nobody: " + reason.encode() +
                      b"; not listed: access denied\n", rows)
        # The administrator's choice stands: ALICE named, ALICE's view.
        report = self.report("--user", ALICE, "-Popen/mail/~U", "-W100", status=0)
        self.assertEqual((report["measuredAs"], report["bytes"]), (ALICE, 3 * MIB))

    def test_racing_entries_never_lend_the_victims_identity(self):
        """BRUNO, in a sticky spool (1777) of his, races the check with an
        entry named ALICE: a link to her private directory renamed away and
        back, and an entry that is in turn his directory (with a link to her
        private file), that link and nothing. Her file's name and size never
        show, in any format, with one job or four."""
        private = os.path.join(self.top, "aliceprivate")
        directory(private, ALICE, 0o700)
        secret_size = 3333333
        sparse(os.path.join(private, "privatename"), secret_size, ALICE, ALICE, 0o600)
        secrets = (b"privatename", b"%d" % secret_size)
        for mode in ("link", "swap"):
            spool = os.path.join(self.top, "race" + mode)
            directory(spool, BRUNO, 0o1777)
            # Entries the listing looks at besides the racing one, so that
            # the race has room: about 1 run in 10 lent ALICE's identity
            # when the listing's look at an entry decided.
            for k in range(2000):
                open(os.path.join(spool, ".h%d" % k), "w").close()
            racer = start_racing(BRUNO, spool, mode, ALICE, private)
            try:
                while not os.path.lexists(os.path.join(spool, ".x" if mode == "link" else ".l")):
                    time.sleep(0.001)
                for i in range(120):
                    form = ("json", "text", "prometheus")[i % 3]
                    done = run("--format=" + form, "--jobs", "1" if i % 2 else "4",
                               "--each-user", spool, "-P%s/~U" % spool, "-W100", cwd=self.top)
                    for secret in secrets:
                        self.assertNotIn(secret, done.stdout, (mode, form, i))
            finally:
                os.kill(racer, signal.SIGKILL)
                os.waitpid(racer, 0)

    def test_ids_a_user_namespace_does_not_map_leave_that_user_unmeasured(self):
        if not user_namespaces_work():
            self.skipTest("no user namespaces here")
        top = self.top
        directory(os.path.join(top, "mapped"))
        directory(os.path.join(top, "mapped", ALICE), ALICE)
        sparse(os.path.join(top, "mapped", ALICE, "inbox"), MIB, ALICE, ALICE)
        directory(os.path.join(top, "mapped", BRUNO))  # root's: BRUNO's identity is asked for
        # Unmapped there, CARL's own directory shows the overflow uid as its owner.
        directory(os.path.join(top, "mapped", CARL), CARL)
        alice = pwd.getpwnam(ALICE)
        done = in_namespace(["--json", "--each-user", "mapped", "-Pmapped/~U", "-W100"], top,
                            [0, alice.pw_uid, 65534], [0, alice.pw_gid, 65534])
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(done.stderr, b"")
        seen = {u["user"]: (u["measuredAs"], u["reason"], u["bytes"])
                for u in json.loads(done.stdout)["users"]}
        self.assertEqual(seen, {
            ALICE: (ALICE, None, MIB),
            BRUNO: (None, "its identity cannot be taken (a supplementary group not mapped in "
                    "this user namespace)", 0),
            CARL: (None, "its identity cannot be taken (uid %d not mapped in this user "
                   "namespace)" % uid(CARL), 0)})


class InUserNamespace(unittest.TestCase):
    """Root in a user namespace that maps only the caller, as an ordinary
    user can make it: no other identity can be taken."""
    def test_no_user_is_measured_and_nothing_aborts(self):
        if not user_namespaces_work():
            self.skipTest("no user namespaces here")
        with tempfile.TemporaryDirectory(prefix="fendrakons") as top:
            for user in ("anna", "bob"):
                os.makedirs(os.path.join(top, "spool", user))
                sparse(os.path.join(top, "spool", user, "inbox"), MIB,
                       os.geteuid(), os.getegid())
            wrapper = ["unshare", "--user", "--map-root-user"]
            done = run("--json", "--each-user", "spool", "-Pspool/~U", "-W100", cwd=top,
                       wrapper=wrapper)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
            self.assertIn(b"setgroups denied", done.stderr)
            reason = "no identity can be taken: setgroups denied"
            self.assertEqual({(u["user"], u["measuredAs"], u["reason"])
                              for u in json.loads(done.stdout)["users"]},
                             {("anna", None, reason), ("bob", None, reason)})
            done = run("--as-caller", "--json", "--each-user", "spool", "-Pspool/~U", "-W100",
                       cwd=top, wrapper=wrapper)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(json.loads(done.stdout)["bytes"], 2 * MIB)


def remove_accounts():
    for name in reversed(ACCOUNTS):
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
    if os.geteuid() == 0 and shutil.which("useradd") is None:
        print("SKIPPED: useradd is missing")
        sys.exit(77)
    # A test killed for its time still removes its accounts.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        result = unittest.main(verbosity=2, exit=False).result
    finally:
        if os.geteuid() == 0:
            remove_accounts()
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if len(result.skipped) == result.testsRun else 0)
