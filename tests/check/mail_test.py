#!/usr/bin/env python3
"""fendrako-check's warning by mail over a real mail path: --send hands
each message to Debian's msmtp (through a wrapper that only adds -C with
this test's configuration), which talks SMTP to an aiosmtpd server on a
loopback port this test bound; the messages that arrive are parsed with
Python's email package and held to the preview (--format=mbox, read with
the mailbox module): one RCPT per message, one message per due user that
may have one, sent by the check's own process, never a worker; the headers
and body; hostile file names kept in the body; the summary's lists; the
server refusing at RCPT and at DATA, and nothing listening; the options and
tails refused with 64. As root, the users are accounts of the test's own,
seen only in a private mount namespace over copies of the account files,
the submission runs as one of its own, ten failures in a row stop the run,
and one run goes through Debian's postfix (a private instance relaying to
the server) under the mail unit's restrictions.
Usage: mail_test.py SOURCE_DIR FENDRAKO_CHECK
"""
import asyncio
import email
import email.policy
import email.utils
import mailbox
import os
import pwd
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from aiosmtpd.smtp import SMTP

SOURCE = None
CHECK = None
MIB = 1048576
# Set in the mount namespace that holds the accounts, to the names' tag.
ACCOUNTS_TAG = os.environ.pop("MAIL_TEST_ACCOUNTS", None)
TAG = ACCOUNTS_TAG or "fdm%d" % (os.getpid() % 100000)
ROOT = os.geteuid() == 0
SUBMITTER = TAG + "s"
# As root the mailed users are accounts of their own; otherwise only the
# caller's login is mailed.
MAILED = TAG + "a" if ROOT else pwd.getpwuid(os.getuid()).pw_name
CROWD = [TAG + "c%d" % n for n in range(11)]
FROM, BOUNCES, ADMIN = "quota@example.org", "bounces@example.org", "postmaster@example.org"
TITLE = "Your mail directory needs clearing"
# Names that would end a header, start one, end the message or an mbox
# entry, or reorder what follows, if they reached a message unescaped.
HOSTILE = {
    b"evil\r\nBcc: victim@example.net": (3 * MIB, r'"evil\r\nBcc: victim@example.net"'),
    b"dot\n.\nRCPT TO:<victim@example.net>": (2 * MIB, r'"dot\n.\nRCPT TO:<victim@example.net>"'),
    b"line\nFrom victim@example.net": (MIB, r'"line\nFrom victim@example.net"'),
    b"bare\rcr": (1000, r'"bare\rcr"'),
}
# Bytes that are no UTF-8 and a right-to-left override: the body becomes
# quoted-printable.
ODD = {
    b"\xff\xfe latin": (500, r'"\xFF\xFE latin"'),
    "over\u202eride".encode(): (400, r'"over\xE2\x80\xAEride"'),
    "Größe".encode(): (300, '"Größe"'),
}


def sparse(path, size, owner=None):
    with open(path, "wb") as f:
        f.truncate(size)
    if owner:
        shutil.chown(path, owner, owner)


def process_of_port(port):
    """The process holding the TCP socket of local port port on loopback."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if int(fields[1].split(":")[1], 16) == port:
                    inodes.add("socket:[%s]" % fields[9])
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) in inodes:
                    return int(pid)
        except OSError:
            continue
    return None


def parent_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


class Recorder:
    """What arrives: per message its envelope, its bytes and the parent of
    the process that sent it; refusals at RCPT (for the addresses in
    rcpt_refused) or at DATA, where set."""

    def __init__(self):
        self.arrived = []
        self.rcpt_refused = {}
        self.data_reply = None
        self.slow_for = None  # an address whose DATA is answered after 3 s

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address in self.rcpt_refused:
            return self.rcpt_refused[address]
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.data_reply:
            return self.data_reply
        if self.slow_for in envelope.rcpt_tos:
            await asyncio.sleep(3)
            return "451 4.4.2 Too late"
        sender = process_of_port(session.peer[1])
        self.arrived.append({"from": envelope.mail_from, "to": list(envelope.rcpt_tos),
                             "bytes": envelope.original_content,
                             "parent": parent_of(sender) if sender else None})
        return "250 OK"


class Server:
    """aiosmtpd on a loopback port bound here, in a thread of its own."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.recorder = Recorder()
        self.loop = asyncio.new_event_loop()
        started = threading.Event()

        def serve():
            asyncio.set_event_loop(self.loop)
            self.loop.run_until_complete(self.loop.create_server(
                lambda: SMTP(self.recorder, hostname="localhost"), sock=self.socket))
            started.set()
            self.loop.run_forever()

        self.thread = threading.Thread(target=serve, daemon=True)
        self.thread.start()
        started.wait(10)

    def stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)


def messages_of(mbox_bytes, directory):
    """The messages of an mbox stream, through the mailbox module."""
    path = os.path.join(directory, "preview.mbox")
    with open(path, "wb") as f:
        f.write(mbox_bytes)
    box = mailbox.mbox(path, create=False)
    try:
        return [(box[key].get_from(), box.get_bytes(key)) for key in box.keys()]
    finally:
        box.close()


def parsed(message_bytes):
    return email.message_from_bytes(message_bytes, policy=email.policy.default)


def stamped(message_bytes):
    """The message with its Date and Message-ID made alike."""
    text = re.sub(rb"^Date: .*$", b"Date: D", message_bytes.replace(b"\r\n", b"\n"), flags=re.M)
    return re.sub(rb"^Message-ID: .*$", b"Message-ID: M", text, flags=re.M).rstrip(b"\n")


class Mail(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if ROOT:
            for name in [SUBMITTER, MAILED] + CROWD:
                pwd.getpwnam(name)  # KeyError unless the namespace's accounts are seen
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.server.recorder.__init__()
        # No "-" in the paths: it would start an option of fendrako's.
        self.scratch = tempfile.TemporaryDirectory(prefix="fendrakomail")
        self.root = self.scratch.name
        os.chmod(self.root, 0o755)
        self.spool = os.path.join(self.root, "spool")
        os.mkdir(self.spool)
        os.chmod(self.spool, 0o755)
        self.owner = MAILED if ROOT else None
        self.user(MAILED, {b"inbox": 40 * MIB, **{k: v[0] for k, v in HOSTILE.items()}})
        # Due, but measured as nobody (as root) or not the caller's: no message.
        self.user("stranger", {b"inbox": 40 * MIB}, owner=None)
        self.user("small", {b"inbox": MIB}, owner=None)
        self.wrapper = self.msmtp_wrapper(self.server.port)

    def tearDown(self):
        self.scratch.cleanup()

    def user(self, name, files, owner="mailed"):
        directory = os.path.join(self.spool, name)
        os.mkdir(directory)
        owner = self.owner if owner == "mailed" else owner
        for file_name, size in files.items():
            sparse(os.path.join(directory.encode(), file_name), size, owner)
        if owner:
            shutil.chown(directory, owner, owner)
        return directory

    def msmtp_wrapper(self, port, name="msmtp"):
        configuration = os.path.join(self.root, name + ".conf")
        with open(configuration, "w") as f:
            f.write("defaults\nsyslog off\naccount default\nhost 127.0.0.1\nport %d\n"
                    "auth off\ntls off\n" % port)
        os.chmod(configuration, 0o600)
        if ROOT:
            shutil.chown(configuration, SUBMITTER, SUBMITTER)
        wrapper = os.path.join(self.root, name)
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec /usr/bin/msmtp -C %s "$@"\n' % shlex.quote(configuration))
        os.chmod(wrapper, 0o755)
        return wrapper

    def mail_options(self, *more, wrapper=None):
        options = ["--format=mbox", "--mail-to", "%u@example.org", "--mail-from", FROM,
                   "--envelope-from", BOUNCES, "--sendmail", wrapper or self.wrapper]
        if ROOT:
            options += ["--mail-as", SUBMITTER]
        return options + list(more)

    def run_check(self, *arguments, tail=("-W30", "-S45"), path=True):
        environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}
        path = ["-P%s/~U" % self.spool] if path else []
        started = subprocess.Popen(
            [CHECK, *arguments, "--", *path, *tail], cwd=self.root,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=environment)
        out, err = started.communicate(timeout=60)
        return started.pid, started.returncode, out, err

    def each_user(self, *more, **options):
        return self.run_check(*self.mail_options(*more, **options), "--each-user", self.spool,
                              "--mail-admin", ADMIN)

    def body_lines(self, message):
        return parsed(message).get_body().get_content().splitlines()

    def test_the_preview_is_what_arrives_from_the_checks_own_process(self):
        _, status, preview, err = self.each_user("--jobs", "2")
        self.assertEqual(status, 1, err)
        previewed = messages_of(preview, self.root)
        self.assertEqual([parsed(m)["To"] for _, m in previewed],
                         ["%s@example.org" % MAILED, ADMIN])
        self.assertTrue(all(sender.startswith(BOUNCES + " ") for sender, _ in previewed))
        refused = "measured as nobody" if ROOT else "not the caller's own login"
        self.assertIn(b'no message to "stranger": ' + refused.encode(), err)

        pid, status, out, err = self.each_user("--jobs", "2", "--send", "--user-timeout", "30")
        self.assertEqual(status, 1, err)
        self.assertEqual(out.decode().splitlines(),
                         ['"%s@example.org": sent' % MAILED, '"%s" (the summary): sent' % ADMIN])
        arrived = self.server.recorder.arrived
        self.assertEqual([(a["from"], a["to"]) for a in arrived],
                         [(BOUNCES, ["%s@example.org" % MAILED]), (BOUNCES, [ADMIN])])
        # Submitted by the check itself, never by a worker.
        self.assertEqual([a["parent"] for a in arrived], [pid, pid])
        # The summary sent says what became of each message.
        sent = previewed[1][1].replace(b"46.0 MiB\n", b"46.0 MiB; message sent\n", 1)
        self.assertEqual([stamped(a["bytes"]) for a in arrived],
                         [stamped(previewed[0][1]), stamped(sent)])

        message = parsed(arrived[0]["bytes"])
        self.assertEqual(list(message.keys()),
                         ["From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                          "Content-Type", "Content-Transfer-Encoding", "Auto-Submitted",
                          "X-Auto-Response-Suppress"])
        self.assertEqual((message["From"], message["Subject"]), (FROM, TITLE))
        self.assertEqual(message["Content-Transfer-Encoding"], "7bit")
        self.assertEqual(message["Auto-Submitted"], "auto-generated")
        self.assertEqual(message["X-Auto-Response-Suppress"], "OOF, AutoReply")
        self.assertEqual(message.get_content_type(), "text/plain")
        self.assertEqual(message.get_content_charset(), "utf-8")
        self.assertRegex(message["Message-ID"], r"^<\d+\.\d+\.\d+\.[0-9A-F]{16}@example\.org>$")
        self.assertRegex(str(message["Date"]),
                         r"^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|"
                         r"Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}$")
        date = email.utils.parsedate_to_datetime(str(message["Date"]))
        self.assertLess(abs(time.time() - date.timestamp()), 120)
        files = sorted(HOSTILE.items(), key=lambda item: -item[1][0])
        expected = ["Your mailbox is limited to  45.0  Mbytes. You have used  46.0 Mbytes!", "",
                    "The largest files:",
                    "  %14d  %s" % (40 * MIB, '"inbox"')]
        expected += ["  %14d  %s" % size_shown for _, size_shown in files]
        total = 40 * MIB + sum(size for size, _ in HOSTILE.values())
        expected += ["", "5 files, %d bytes in all" % total]
        self.assertEqual(self.body_lines(arrived[0]["bytes"]), expected)

        summary = parsed(arrived[1]["bytes"])
        self.assertEqual(summary["Subject"], "Mail directories of %s: 2 due" % self.spool)
        lines = self.body_lines(arrived[1]["bytes"])
        self.assertIn('  "%s"  46.0 MiB; message sent' % MAILED, lines)
        self.assertIn('  "stranger"  40.0 MiB; no message: ', "\n".join(lines))
        self.assertEqual(lines[-1], "3 users, 2 due, 1 at the maximum size, 0 not measured, "
                                    "%d bytes in all" % (total + 41 * MIB))
        self.assertNotIn("inbox", "\n".join(lines))

    def test_a_body_of_odd_bytes_goes_quoted_printable_for_the_login(self):
        directory = os.path.join(self.spool, MAILED)
        for name, (size, _) in ODD.items():
            sparse(os.path.join(directory.encode(), name), size, self.owner)
        login = ["--user", MAILED] if ROOT else []
        _, status, preview, err = self.run_check(*self.mail_options(*login))
        self.assertEqual(status, 1, err)
        _, status, out, err = self.run_check(*self.mail_options("--send", *login))
        self.assertEqual((status, out), (1, b'"%s@example.org": sent\n' % MAILED.encode()), err)
        (arrived,) = self.server.recorder.arrived
        (previewed,) = messages_of(preview, self.root)
        self.assertEqual(stamped(arrived["bytes"]), stamped(previewed[1]))
        raw = arrived["bytes"].replace(b"\r\n", b"\n")
        self.assertIn(b"\nContent-Transfer-Encoding: quoted-printable\n", raw)
        self.assertTrue(all(len(line) <= 76 for line in raw.split(b"\n")))
        self.assertTrue(all(b < 0x80 for b in raw))
        lines = self.body_lines(arrived["bytes"])
        for _, (size, shown) in {**HOSTILE, **ODD}.items():
            self.assertIn("  %14d  %s" % (size, shown), lines)

    def test_refusals_of_the_server_and_none_listening(self):
        mailed = "%s@example.org" % MAILED
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        nobody_there = self.msmtp_wrapper(closed.getsockname()[1], "closed")
        closed.close()
        cases = [
            # what the server does, the check's status, what arrives
            ("rcpt 450", {"rcpt": {mailed: "450 4.2.2 Mailbox full"}}, 75, [ADMIN]),
            ("rcpt 550", {"rcpt": {mailed: "550 5.1.1 No such user"}}, 75, [ADMIN]),
            ("data 451", {"data": "451 4.3.0 Try later"}, 69, []),
            ("data 554", {"data": "554 5.6.0 Refused"}, 69, []),
            ("nothing listening", {"wrapper": nobody_there}, 69, []),
        ]
        for name, server, status, arrived in cases:
            with self.subTest(name):
                recorder = self.server.recorder
                recorder.__init__()
                recorder.rcpt_refused = server.get("rcpt", {})
                recorder.data_reply = server.get("data")
                _, got, out, err = self.each_user("--send", wrapper=server.get("wrapper"))
                self.assertEqual(got, status, err)
                self.assertEqual([a["to"] for a in recorder.arrived], [[a] for a in arrived])
                lines = out.decode().splitlines()
                self.assertEqual(len(lines), 2)
                self.assertRegex(lines[0], r'^"%s": not sent: the submission program exited '
                                           r'with status \d+: "msmtp: ' % mailed)
                self.assertEqual(lines[1].endswith(": sent"), bool(arrived))

    def test_the_summary_goes_out_once_a_submission_used_up_the_runs_limit(self):
        self.server.recorder.slow_for = "%s@example.org" % MAILED
        started = time.monotonic()
        # The user's own limit would let the submission run past the run's.
        _, status, out, err = self.each_user("--send", "--timeout", "2", "--user-timeout", "5")
        self.assertLess(time.monotonic() - started, 3.5)
        self.assertEqual(status, 75, err)
        killed = "not sent: the submission program was killed after [12] s"
        lines = out.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], '^"%s@example.org": %s$' % (MAILED, killed))
        self.assertEqual(lines[1], '"%s" (the summary): sent' % ADMIN)
        (summary,) = self.server.recorder.arrived
        self.assertRegex("\n".join(self.body_lines(summary["bytes"])),
                         '\n  "%s"  46.0 MiB; message %s\n' % (MAILED, killed))

    def test_the_summarys_lists_end_after_50_lines(self):
        for n in range(52):
            self.user("due%02d" % n, {b"inbox": 31 * MIB}, owner=None)
        unlisted = self.user("unlisted", {}, owner=None)
        os.chmod(unlisted, 0)
        _, status, preview, err = self.each_user()
        self.assertEqual(status, 2, err)
        (_, user), (_, summary) = messages_of(preview, self.root)
        lines = self.body_lines(summary)
        due = lines.index("Due, below the maximum size (53):")
        self.assertEqual(lines[due + 51:due + 53], ["  ... and 3 more", ""])
        self.assertTrue(all(line.startswith('  "due') for line in lines[due + 1:due + 51]))
        self.assertIn('  "unlisted"  not listed: access denied', lines)
        self.assertEqual(lines[-1].split(",")[:4],
                         ["56 users", " 54 due", " 1 at the maximum size", " 1 not measured"])
        self.assertIn(b'no message to "due00"', err)

    def test_refused_options_and_tails(self):
        def bad(*more):
            return ["--format=mbox", "--mail-to", "%u@example.org", "--mail-from", FROM, *more]
        cases = [
            ("no %u", bad("--mail-to", "all@example.org"), None),
            ("%u in the domain", bad("--mail-to", "x@%u.example.org"), None),
            ("another %", bad("--mail-to", "%u%s@example.org"), None),
            ("a blank", bad("--mail-to", "%u @example.org"), None),
            ("a header", bad("--mail-from", "a@example.org\nBcc: b@example.org"), None),
            ("no sender", ["--format=mbox", "--mail-to", "%u@example.org"], None),
            ("send without mbox", ["--send"], None),
            ("a mail option without mbox", ["--mail-to", "%u@example.org"], None),
            ("a summary of one login", bad("--mail-admin", ADMIN), None),
            ("a relative sendmail", bad("--sendmail", "sendmail"), None),
            ("no -W", bad(), ("-S45",)),
            ("-W0", bad(), ("-W0",)),
            ("-W not a number", bad(), ("-Wlots",)),
            ("the usage box", bad(), ("W30",)),
            ("--mail-as without root" if not ROOT else "--send as root needs --mail-as",
             bad("--send", "--mail-as", "daemon") if not ROOT else bad("--send"), None),
        ]
        if ROOT:
            cases += [("--mail-as root", bad("--send", "--mail-as", "root"), None),
                      ("--mail-as nobody", bad("--send", "--mail-as", "nobody"), None),
                      ("--mail-as the user measured",
                       bad("--send", "--mail-as", MAILED, "--user", MAILED), None)]
        for name, arguments, tail in cases:
            with self.subTest(name):
                _, status, out, err = self.run_check(*arguments, tail=tail or ("-W30",),
                                                     path=tail != ("W30",))
                self.assertEqual((status, out), (64, b""), err)
                self.assertEqual(len(err.splitlines()), 1, err)
        self.assertEqual(self.server.recorder.arrived, [])

    def test_a_submission_program_others_could_change_sends_nothing(self):
        os.chmod(self.wrapper, 0o775)
        _, status, out, err = self.each_user("--send")
        self.assertEqual((status, out), (69, b""))
        self.assertIn(b"writable by its group or by others", err)
        self.assertEqual(self.server.recorder.arrived, [])

    def test_the_mail_units_verify_and_the_metrics_units_never_send(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is missing (Debian: systemd)")
        examples = os.path.join(SOURCE, "docs", "examples")
        units = [os.path.join(examples, "fendrako-check-mail@srv-mail." + kind)
                 for kind in ("service", "timer")]
        done = subprocess.run(["systemd-analyze", "verify", "--man=no", *units], cwd=self.root,
                              capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        with open(os.path.join(examples, "fendrako-check-mail@.timer")) as f:
            timer = f.read()
        self.assertRegex(unit_setting(timer, "OnCalendar")[0], r"^\*-\*-\* 0[7-9]:00:00$")
        self.assertEqual(unit_setting(timer, "Persistent"), ["yes"])
        self.assertTrue(unit_setting(timer, "RandomizedDelaySec"))
        unit = read_unit()
        self.assertIn("--send", unit_setting(unit, "ExecStart")[0])
        self.assertEqual(unit_setting(unit, "SuccessExitStatus"), ["1"])
        metrics = [name for name in os.listdir(examples) if "metrics" in name]
        self.assertTrue(metrics)
        for name in metrics:
            with open(os.path.join(examples, name)) as f:
                self.assertNotIn("--send", f.read(), name)

    @unittest.skipUnless(ROOT, "needs root, to make the accounts mailed")
    def test_ten_failures_in_a_row_stop_submitting(self):
        for name in CROWD:
            self.user(name, {b"inbox": 35 * MIB}, owner=name)
        self.server.recorder.data_reply = "451 4.3.0 Try later"
        _, status, out, err = self.each_user("--send")
        self.assertEqual(status, 69, err)
        lines = out.decode().splitlines()
        # The mailed user and the crowd, then the summary, each with a line.
        self.assertEqual(len(lines), 1 + len(CROWD) + 1)
        tried = [line for line in lines if "submission program exited" in line]
        self.assertEqual(len(tried), 10)
        self.assertTrue(all("submitting stopped after 10 failures in a row" in line
                            for line in lines[10:]), lines)
        self.assertIn(b"submitting stopped after 10 failures in a row", err)

    @unittest.skipUnless(ROOT, "needs root, to run postfix and to take the unit's restrictions")
    def test_postfix_under_the_mail_units_restrictions(self):
        for tool in ("postfix", "postconf", "unshare", "setpriv", "mount"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing (Debian: postfix, util-linux, mount)")
        unit = read_unit()
        self.assertEqual(unit_setting(unit, "NoNewPrivileges"), ["no"])
        self.assertEqual(unit_setting(unit, "RestrictSUIDSGID"), ["no"])
        self.assertIn("-/var/spool/postfix/maildrop",
                      unit_setting(unit, "ReadWritePaths")[0].split())
        capabilities = unit_setting(unit, "CapabilityBoundingSet")[0].split()
        bounding = "-all," + ",".join("+" + c[4:].lower() for c in capabilities)
        config, queue, data = (os.path.join(self.root, name) for name in ("etc", "queue", "data"))
        shutil.copytree("/etc/postfix", config)
        os.mkdir(queue)
        os.mkdir(data)
        shutil.chown(data, "postfix")
        settings = ["relayhost=[127.0.0.1]:%d" % self.server.port, "mydestination=",
                    "myhostname=fendrako.test", "inet_interfaces=loopback-only",
                    "inet_protocols=ipv4", "master_service_disable=inet", "alias_maps=",
                    "alias_database=", "smtp_tls_security_level=none", "data_directory=" + data,
                    # Read by the test; a file would need maillog_file_prefixes.
                    "maillog_file=/dev/stdout"]
        subprocess.run(["postconf", "-c", config, "-e", *settings], check=True)
        subprocess.run(["postconf", "-c", config, "-F", "*/*/chroot = n"], check=True)
        check = service_words(unit_setting(unit, "ExecStart")[0], self.spool)
        # postfix as the system's own instance, its files this test's, in a
        # mount namespace of its own; the unit's command in one more, as the
        # unit has it: everything read-only but the maildrop, no capability
        # but the unit's, new privileges allowed (postdrop's group).
        restricted = ('for m in / /etc/postfix /var/spool/postfix; do mount -o remount,bind,ro '
                      '"$m" || exit; done && mount --bind "$1" "$1" && '
                      'mount -o remount,bind,rw "$1" && ! touch /var/spool/postfix/probe '
                      '2>/dev/null && shift && exec setpriv "$@"')
        script = ('mount --bind "$1" /etc/postfix && mount --bind "$2" /var/spool/postfix && '
                  'postfix start >"$RESULTS/postfix.log" 2>&1 && shift 2 && '
                  'unshare --mount --propagation private sh -c "$0" sh '
                  '/var/spool/postfix/maildrop --bounding-set "$@" >"$RESULTS/out" '
                  '2>"$RESULTS/err"; echo $? >"$RESULTS/status"; read done; postfix stop')
        environment = dict(os.environ, RESULTS=self.root,
                           PATH=os.path.dirname(CHECK) + ":" + os.environ["PATH"])
        for line in unit_setting(unit, "Environment"):
            environment.update(word.split("=", 1) for word in shlex.split(line))
        environment.update(FENDRAKO_MAIL_TO="%u@example.org", FENDRAKO_MAIL_FROM=FROM,
                           FENDRAKO_ENVELOPE_FROM=BOUNCES, FENDRAKO_MAIL_ADMIN=ADMIN,
                           FENDRAKO_MAIL_AS=SUBMITTER, FENDRAKO_WARNING="30")
        environment.pop("PMUSER", None)
        outer = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                  script.replace('"$0"', shlex.quote(restricted)), "sh", config,
                                  queue, bounding, "--", *check],
                                 stdin=subprocess.PIPE, env=environment, cwd=self.root)
        try:
            for _ in range(300):
                if len(self.server.recorder.arrived) >= 2:
                    break
                time.sleep(0.05)
        finally:
            outer.communicate(b"\n", timeout=30)

        def result(name):
            with open(os.path.join(self.root, name), "rb") as f:
                return f.read()

        self.assertTrue(os.path.exists(os.path.join(self.root, "status")), result("postfix.log"))
        self.assertEqual((result("status"), result("out").decode().splitlines()),
                         (b"1\n", ['"%s@example.org": sent' % MAILED,
                                   '"%s" (the summary): sent' % ADMIN]), result("err"))
        # postfix delivers its queue in no set order.
        arrived = sorted(self.server.recorder.arrived, key=lambda a: a["to"] != [ADMIN])
        self.assertEqual([(a["from"], a["to"]) for a in arrived],
                         [(BOUNCES, [ADMIN]), (BOUNCES, ["%s@example.org" % MAILED])],
                         result("postfix.log"))
        self.assertEqual(parsed(arrived[1]["bytes"])["Subject"], TITLE)


def read_unit():
    with open(os.path.join(SOURCE, "docs", "examples", "fendrako-check-mail@.service")) as f:
        return f.read()


def unit_setting(unit, key):
    """Every value of key= in a unit file, in order."""
    return re.findall(r"^%s=(.*)$" % re.escape(key), unit, re.M)


def service_words(line, spool):
    """A command line of the unit for the instance of spool: its words, the
    specifiers replaced and $$ made $, as systemd does."""
    instance = subprocess.run(["systemd-escape", "--path", spool], capture_output=True,
                              text=True, check=True).stdout.strip()
    specifiers = {"f": spool, "i": instance, "%": "%"}
    return [re.sub(r"%(.)", lambda m: specifiers[m.group(1)], word).replace("$$", "$")
            for word in shlex.split(line)]


def free_ids(taken, candidates, count):
    """The first count of candidates that are in no set of taken."""
    free = [n for n in candidates if not any(n in ids for ids in taken)][:count]
    if len(free) < count:
        raise RuntimeError("fewer than %d free ids in %s" % (count, candidates))
    return free


def write_accounts(directory):
    """Copies of /etc/passwd and /etc/group in directory with the test's
    accounts added, each with a group of its own on ids the machine does not
    use: the submitter a system account, as useradd --system would pick, the
    others ordinary ones."""
    entries = {}
    for name in ("passwd", "group"):
        with open(os.path.join("/etc", name)) as f:
            entries[name] = f.read()
    lines = [[line.split(":") for line in text.splitlines()] for text in entries.values()]
    taken = [{int(f[2]) for f in fields if len(f) > 2 and f[2].isdigit()} for fields in lines]
    accounts = [SUBMITTER, MAILED] + CROWD
    if set(accounts) & {f[0] for fields in lines for f in fields}:
        raise RuntimeError("the machine has an account or group named %s..." % TAG)
    system = free_ids(taken, range(999, 99, -1), 1)
    ordinary = free_ids(taken, range(1000, 60000), len(accounts) - 1)
    for name, n in zip(accounts, system + ordinary):
        entries["passwd"] += "%s:x:%d:%d::/nonexistent:/usr/sbin/nologin\n" % (name, n, n)
        entries["group"] += "%s:x:%d:\n" % (name, n)
    for name, text in entries.items():
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o644)


def run_over_private_accounts(arguments):
    """As root: this test again, in a private mount namespace where copies of
    /etc/passwd and /etc/group that hold its accounts stand for the
    machine's, so that no other process sees the accounts and a run that
    dies leaves none behind. Its exit status."""
    if shutil.which("unshare") is None or subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "true"],
            capture_output=True).returncode != 0:
        print("skipped: as root, the test's accounts need a private mount namespace, and none "
              "can be made here")
        return 77
    with tempfile.TemporaryDirectory(prefix="fendrakoaccounts") as directory:
        write_accounts(directory)
        script = ('for f in passwd group; do mount --bind "$1/$f" "/etc/$f" && '
                  'mount -o remount,bind,ro "/etc/$f" || exit; done && shift && exec "$@"')
        inner = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                  script, "sh", directory, sys.executable,
                                  os.path.abspath(__file__), *arguments],
                                 env=dict(os.environ, MAIL_TEST_ACCOUNTS=TAG))
        try:
            return inner.wait()
        finally:
            if inner.poll() is None:
                inner.terminate()
                inner.wait()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if ROOT and ACCOUNTS_TAG is None:
        sys.exit(run_over_private_accounts(sys.argv[1:]))
    SOURCE = os.path.abspath(sys.argv.pop(1))
    CHECK = os.path.abspath(sys.argv.pop(1))
    result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
