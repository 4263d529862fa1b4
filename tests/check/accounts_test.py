#!/usr/bin/env python3
"""The accounts fendrako-check measures users with, as root, in a private
mount namespace over generated passwd, group and nsswitch.conf files (the
machine's own accounts untouched): the check's account module gives every
user of a fixture with shared, duplicate and supplementary groups exactly
what getpwnam_r and getgrouplist give, under configurations that allow one
read of the whole database and under ones that rule it out; a lookup that
fails leaves a user not measured; and no capability survives the switch to
a user's identity (setpriv --securebits +no_setuid_fixup). Needs root and
mount namespaces: exits 77, skipped, otherwise.
Usage: accounts_test.py ACCOUNTS_PROBE FENDRAKO_CHECK
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROBE = CHECK = None
MIB = 1048576
USERS = 120
# Only the files and systemd sources, as on a stock system: one read.
ONE_READ = {
    "files": "passwd: files\ngroup: files\n",
    "files systemd": "passwd: files systemd\ngroup: files systemd\nshadow: files\n",
    "systemd first": "passwd: systemd files\ngroup: systemd files\n",
    "initgroups": "passwd: files\ngroup: files\ninitgroups: files\n",
}
# Configurations under which every name is asked for on its own.
BY_NAME = {
    "action item": "passwd: files [NOTFOUND=return] systemd\ngroup: files systemd\n",
    "another source": "passwd: files sss\ngroup: files sss\n",
    "initgroups of two": "passwd: files\ngroup: files systemd\ninitgroups: files systemd\n",
}
SYSTEMD_USER_DATABASE = ("/run/systemd/userdb", "/etc/userdb", "/run/userdb",
                         "/run/host/userdb", "/usr/local/lib/userdb", "/usr/lib/userdb")


def name(i):
    return "fa%04d" % i


def write_fixture(directory):
    """passwd and group of USERS accounts: even ones with a group of their
    own, odd ones sharing one; groups listing every third user, all users,
    users that do not exist, one user twice under one name, a user's own
    primary group; a duplicate account (the first line wins), a + entry, a
    comment, no nobody (systemd makes one up); uids 0 and 65534 first named
    otherwise than systemd names them, a uid on two accounts, a uid first
    on a - entry. Returns the names and uids ("uid:N") to ask."""
    passwd = ["toor:x:0:0::/root:/bin/sh", "root:x:0:0:root:/root:/bin/bash",
              "# accounts of the fixture"]
    groups = ["root:x:0:", "shared:x:30000:"]
    for i in range(USERS):
        gid = 20000 + i if i % 2 == 0 else 30000
        passwd.append("%s:x:%d:%d::/nonexistent:/usr/sbin/nologin" % (name(i), 20000 + i, gid))
        if i % 2 == 0:
            groups.append("%s:x:%d:%s" % (name(i), gid, name(i) if i % 4 == 0 else ""))
    passwd.append("%s:x:29000:29000::/:/bin/false" % name(5))  # shadowed by the first
    passwd.append("+%s:x:29001:29001::/:/bin/false" % name(6))
    passwd.append("Fa0007:x:29002:40000::/:/bin/false")  # a primary group without entry
    passwd.append("fb0003:x:20003:20003::/:/bin/false")  # fa0003's uid: fa0003 names it
    passwd.append("-fb0004:x:29003:29003::/:/bin/false")
    passwd.append("fb0004:x:29003:29003::/:/bin/false")
    passwd.append("nfsnobody:x:65534:65534::/:/bin/false")
    groups.append("staff:x:30001:" + ",".join(name(i) for i in range(0, USERS, 3)))
    groups.append("mail:x:30002:" + ",".join(name(i) for i in range(USERS)))
    groups.append("ghosts:x:30003:nosuchuser,%s,alsonobody" % name(1))
    groups.append("twice:x:30004:%s" % name(2))
    groups.append("twice:x:30005:%s,%s" % (name(2), name(3)))
    groups.append("again:x:30006:%s,%s" % (name(9), name(9)))
    groups.extend("many%02d:x:%d:%s" % (k, 31000 + k, name(10)) for k in range(40))
    for file, lines in (("passwd", passwd), ("group", groups)):
        with open(os.path.join(directory, file), "w") as f:
            f.write("\n".join(lines) + "\n")
    uids = [20000 + i for i in range(USERS)] + [0, 65534, 29000, 29001, 29002, 29003, 12345]
    return ([name(i) for i in range(USERS)] +
            ["root", "nobody", "Fa0007", "fa0007", "+" + name(6), name(6), "nosuchuser", "x"] +
            ["uid:%d" % uid for uid in uids])


class Namespace:
    """A private mount namespace over a copy of /etc in which the fixture's
    files stand for passwd, group and nsswitch.conf, running command. The
    copy is what the namespace sees, as a whole, so that the machine's
    tools, replacing /etc/passwd meanwhile, cannot take its place."""

    def __init__(self, directory, configuration, command, **kwargs):
        with open(os.path.join(directory, "nsswitch.conf"), "w") as f:
            f.write(configuration)
        # Files that vanish while they are copied (other programs' lock
        # files) are left out.
        script = ('mkdir -p "$1/etc" && { cp -a /etc/. "$1/etc" 2>/dev/null; true; } &&'
                  ' cp "$1/passwd" "$1/group" "$1/nsswitch.conf" "$1/etc" &&'
                  ' mount --bind "$1/etc" /etc && shift && exec "$@"')
        self.arguments = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                          "sh", directory, *command]
        self.kwargs = kwargs

    def run(self, **kwargs):
        return subprocess.run(self.arguments, capture_output=True, timeout=60, **self.kwargs,
                              **kwargs)

    def start(self):
        return subprocess.Popen(self.arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True, **self.kwargs)


def ask(probe, who):
    probe.stdin.write(who + "\n")
    probe.stdin.flush()
    asked, module, calls = probe.stdout.readline().rstrip("\n").split("\t")
    return asked, module, calls


class Identities(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.directory)
        self.names = write_fixture(self.directory)

    def compare(self, configuration):
        """Asks every name and uid twice, then a name and a uid added to
        passwd meanwhile: whether the module still answers them from the
        database as read (the two answers)."""
        write_fixture(self.directory)
        with Namespace(self.directory, configuration, [PROBE]).start() as probe:
            for round in (1, 2):
                for who in self.names:
                    asked, module, calls = ask(probe, who)
                    self.assertEqual(asked, who)
                    self.assertEqual(module, calls, "%s, round %d" % (who, round))
                    if who == name(10):
                        self.assertEqual(len(calls.split()[3].split(",")), 42)
            with open(os.path.join(self.directory, "etc", "passwd"), "a") as f:
                f.write("fz9999:x:29999:29999::/:/bin/false\n")
            _, module, calls = ask(probe, "fz9999")
            self.assertEqual(calls, "found 29999 29999 29999")
            _, uid_module, uid_calls = ask(probe, "uid:29999")
            self.assertEqual(uid_calls, "found fz9999")
            return module, uid_module

    def test_one_read_gives_what_the_calls_give(self):
        for label, configuration in ONE_READ.items():
            with self.subTest(label):
                modules = self.compare(configuration)
                # Without systemd's user database, systemd lists whole too.
                if "systemd" not in configuration or not any(
                        os.path.exists(d) for d in SYSTEMD_USER_DATABASE):
                    self.assertEqual(modules, ("none", "none"), "the database was not read once")

    def test_each_name_asked_where_one_read_is_not_exact(self):
        for label, configuration in BY_NAME.items():
            with self.subTest(label):
                self.assertEqual(self.compare(configuration),
                                 ("found 29999 29999 29999", "found fz9999"))

    def test_a_failed_lookup_is_not_an_account_missing(self):
        # A line longer than any lookup's room ends the files: every name
        # after it fails, the enumeration too.
        with open(os.path.join(self.directory, "passwd"), "a") as f:
            f.write("fbig:x:1:1:%s::\n" % ("g" * (17 * MIB)))
        with Namespace(self.directory, ONE_READ["files"], [PROBE]).start() as probe:
            for who in [name(i) for i in range(8)] + ["nosuchuser"]:
                _, module, calls = ask(probe, who)
                self.assertEqual(module, calls, who)
            self.assertEqual(module, "failed")


def spool(directory, users):
    """A spool of users' directories, each owned by its account (uid 20000
    + i) with a file of 1 MiB the user may read and a root-only one of 2 MiB."""
    top = os.path.join(directory, "SPOOL")
    os.mkdir(top)
    os.chmod(directory, 0o755)
    for who in users:
        home = os.path.join(top, who)
        os.mkdir(home, 0o700)
        uid = 20000 + int(who[2:]) if who.startswith("fa") else 0
        os.chown(home, uid, uid)
        for file, size, owner, mode in (("mine", MIB, uid, 0o600), ("root", 2 * MIB, 0, 0o600)):
            path = os.path.join(home, file)
            with open(path, "wb") as f:
                f.truncate(size)
            os.chown(path, owner, 0)
            os.chmod(path, mode)
    return top


class Measured(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.directory)
        write_fixture(self.directory)

    def check(self, configuration, *arguments, prefix=()):
        done = Namespace(self.directory, configuration, [*prefix, CHECK, "--json", *arguments],
                         cwd=self.directory).run()
        self.assertIn(done.returncode, (0, 1, 2), done.stderr)
        return json.loads(done.stdout)

    def test_no_capability_survives_the_switch(self):
        users = [name(0), name(2), name(3)]
        spool(self.directory, users)
        fixup_off = ["setpriv", "--securebits", "+no_setuid_fixup"]
        for prefix in ((), fixup_off):
            for jobs in ("1", "2"):
                with self.subTest(prefix=prefix, jobs=jobs):
                    report = self.check(ONE_READ["files"], "--jobs", jobs, "--each-user",
                                        "SPOOL", r"-PSPOOL\~U", "-W100", prefix=prefix)
                    self.assertEqual([(u["user"], u["measuredAs"], u["bytes"])
                                      for u in report["users"]],
                                     [(u, u, MIB) for u in users])
            with self.subTest(prefix=prefix, user=name(2)):
                report = self.check(ONE_READ["files"], "--user", name(2),
                                    r"-PSPOOL\%s" % name(2), "-W100", prefix=prefix)
                self.assertEqual((report["measuredAs"], report["bytes"]), (name(2), MIB))

    def test_a_failed_lookup_leaves_the_user_not_measured(self):
        spool(self.directory, [name(0), "nosuchuser"])
        with open(os.path.join(self.directory, "passwd"), "a") as f:
            f.write("fbig:x:1:1:%s::\n" % ("g" * (17 * MIB)))
        report = self.check(ONE_READ["files"], "--each-user", "SPOOL", r"-PSPOOL\~U", "-W100")
        self.assertEqual(
            [(u["user"], u["measuredAs"], u["reason"], u["listed"]) for u in report["users"]],
            [(name(0), name(0), None, True),
             ("nosuchuser", None, "the account could not be looked up", False)])


def main():
    global PROBE, CHECK
    PROBE, CHECK = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        print("skipped: needs root, for a private mount namespace over the accounts")
        return 77
    if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        print("skipped: no mount namespace can be made here")
        return 77
    program = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
