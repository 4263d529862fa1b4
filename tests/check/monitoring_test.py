#!/usr/bin/env python3
"""The monitoring examples of docs/examples, run over a scratch spool: the
systemd service and timer pass systemd-analyze verify and rate MEDIUM or
better in its security check; the service's command writes the metrics file
atomically and leaves no temporary file when it fails; node_exporter's
textfile collector serves two spools holding the same user names on a
loopback port; promtool checks the exposition and runs the alert rules'
tests; the plugin command of fendrako-check.cfg is the one the sudoers rule
allows and gives its status line and exit status, with perfdata thresholds
that alert where the state turns; and, as root, the service's command gives
the same rows under the unit's restrictions as without them.
Usage: monitoring_test.py SOURCE_DIR FENDRAKO_CHECK
"""
import csv
import io
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

SOURCE = None
EXAMPLES = None
CHECK_DIR = None
MIB = 1048576


def read(name):
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


def unit_setting(unit, key):
    """Every value of key= in a unit file, in order."""
    return re.findall(r"^%s=(.*)$" % re.escape(key), unit, re.M)


def alerts(threshold, value):
    """Whether value alerts under a monitoring-plugin range: "X" is 0:X,
    "start:" ends at infinity, "~" is minus infinity, and the alert is for a
    value outside the range, or inside it after "@"; no range, no alert."""
    if threshold == "":
        return False
    inside = threshold.startswith("@")
    text = threshold[1:] if inside else threshold
    start, end = text.split(":") if ":" in text else ("0", text)
    low = float("-inf") if start == "~" else float(start or 0)
    high = float("inf") if end == "" else float(end)
    within = low <= value <= high
    return within if inside else not within


class Monitoring(unittest.TestCase):
    def setUp(self):
        # No "-" in the paths: it would start an option of fendrako's.
        self.scratch = tempfile.TemporaryDirectory(prefix="fendrakomonitoring")
        self.root = self.scratch.name
        # Run as root, the check measures each user as its account (nobody
        # for these): the spool must be open to them, as a real one is.
        os.chmod(self.root, 0o755)
        for user, size in (("jsmith", 46), ("anna", 3)):
            os.makedirs(os.path.join(self.root, "mail", user))
            with open(os.path.join(self.root, "mail", user, "inbox"), "wb") as f:
                f.truncate(size * MIB)
        self.textfile = os.path.join(self.root, "textfile")
        os.mkdir(self.textfile)
        self.environment = dict(os.environ, PATH=CHECK_DIR + ":" + os.environ["PATH"])
        self.environment.pop("PMUSER", None)
        self.service = read("fendrako-check-metrics.service")

    def tearDown(self):
        self.scratch.cleanup()

    def local(self, text):
        return (text.replace("/srv/mail", os.path.join(self.root, "mail"))
                .replace("/var/lib/prometheus/node-exporter", self.textfile))

    def run_service(self, spool="/srv/mail", name="fendrako.prom"):
        """Runs the service's ExecStart, then its ExecStopPost, as systemd
        would; the status of ExecStart, which must be quiet when it is 0."""
        start = re.search(r"^ExecStart=/bin/sh -c '(.*)'$", self.service, re.M).group(1)
        start = start.replace("/srv/mail", spool).replace("fendrako.prom", name)
        done = subprocess.run(["/bin/sh", "-c", self.local(start).replace("$$", "$")],
                              env=self.environment, capture_output=True, timeout=30)
        if done.returncode == 0:
            self.assertEqual(done.stderr, b"")
        for line in unit_setting(self.service, "ExecStopPost"):
            words = shlex.split(self.local(line.replace("fendrako.prom", name)))
            subprocess.run(words, check=True, timeout=10)
        return done.returncode

    def check_command(self):
        """The fendrako-check command of the service's ExecStart."""
        start = unit_setting(self.service, "ExecStart")[0]
        return re.search(r"(fendrako-check [^>]*?) *>", start).group(1)

    def test_units_verify_and_rate_medium_or_better(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is missing (Debian: systemd)")
        units = [os.path.join(EXAMPLES, "fendrako-check-metrics." + kind)
                 for kind in ("service", "timer")]
        done = subprocess.run(["systemd-analyze", "verify", "--man=no", *units],
                              capture_output=True, timeout=60, cwd=self.root)
        self.assertEqual(done.returncode, 0, done.stderr)
        done = subprocess.run(["systemd-analyze", "security", "--offline=true", units[0]],
                              capture_output=True, timeout=60, cwd=self.root, text=True)
        level = re.search(r"Overall exposure level for \S+: ([0-9.]+) (\w+)", done.stdout)
        self.assertIsNotNone(level, done.stdout + done.stderr)
        self.assertIn(level.group(2), ("SAFE", "OK", "MEDIUM"), done.stdout)

    def test_service_settings(self):
        # A hung run must end, or the timer never starts the next one.
        self.assertTrue(unit_setting(self.service, "TimeoutStartSec"))
        self.assertEqual(unit_setting(self.service, "UMask"), ["0022"])
        # Root stays root: other uids mapped, the network and the sockets
        # that sssd, userdb and LDAP take kept.
        self.assertEqual(unit_setting(self.service, "PrivateUsers"), [])
        self.assertEqual(unit_setting(self.service, "PrivateNetwork"), [])
        for families in unit_setting(self.service, "RestrictAddressFamilies"):
            self.assertFalse(families.startswith("~"))
            self.assertTrue({"AF_UNIX", "AF_INET"} <= set(families.split()))
        self.assertEqual(unit_setting(self.service, "User"), [])
        self.assertEqual(set(unit_setting(self.service, "CapabilityBoundingSet")[0].split()),
                         {"CAP_SETUID", "CAP_SETGID", "CAP_DAC_READ_SEARCH"})
        # The one directory written is the one the command writes to.
        writes = set(re.findall(r">(\S+)/fendrako\.prom\.tmp",
                                unit_setting(self.service, "ExecStart")[0]))
        self.assertEqual(writes, set(unit_setting(self.service, "ReadWritePaths")))

    def test_service_writes_atomically_and_cleans_up_on_failure(self):
        self.assertEqual(self.run_service(), 0)
        self.assertEqual(os.listdir(self.textfile), ["fendrako.prom"])
        with open(os.path.join(self.textfile, "fendrako.prom"), "rb") as f:
            written = f.read()
        # A spool that cannot be listed: the old file stays, no temporary one.
        self.assertNotEqual(self.run_service(spool="/srv/nothere"), 0)
        self.assertEqual(os.listdir(self.textfile), ["fendrako.prom"])
        with open(os.path.join(self.textfile, "fendrako.prom"), "rb") as f:
            self.assertEqual(f.read(), written)

    def test_promtool_checks_the_exposition(self):
        self.assertEqual(self.run_service(), 0)
        with open(os.path.join(self.textfile, "fendrako.prom"), "rb") as f:
            done = subprocess.run(["promtool", "check", "metrics"], stdin=f,
                                  capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def scrape(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        exporter = subprocess.Popen(
            ["prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + self.textfile],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(100):
                try:
                    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port,
                                                timeout=2) as response:
                        return response.read().decode("utf-8")
                except OSError:
                    time.sleep(0.1)
            self.fail("node_exporter did not answer")
        finally:
            exporter.terminate()
            exporter.wait(timeout=10)

    def test_node_exporter_serves_two_spools_with_the_same_users(self):
        from prometheus_client.parser import text_string_to_metric_families
        shutil.copytree(os.path.join(self.root, "mail"), os.path.join(self.root, "archive"))
        os.truncate(os.path.join(self.root, "archive", "jsmith", "inbox"), MIB)
        self.assertEqual(self.run_service(), 0)
        archive = os.path.join(self.root, "archive")
        self.assertEqual(self.run_service(spool=archive, name="fendrako_archive.prom"), 0)
        body = self.scrape()
        samples = {(s.name, s.labels.get("spool"), s.labels.get("user"), s.labels.get("file")):
                   s.value for f in text_string_to_metric_families(body) for s in f.samples}
        mail = os.path.join(self.root, "mail")
        # No sample collected twice: the collector would keep only one.
        self.assertEqual(samples[("node_textfile_scrape_error", None, None, None)], 0)
        self.assertEqual(samples[("fendrako_used_bytes", mail, "jsmith", None)], 46 * MIB)
        self.assertEqual(samples[("fendrako_used_bytes", archive, "jsmith", None)], MIB)
        self.assertEqual(samples[("fendrako_box_due", mail, "jsmith", None)], 1)
        self.assertEqual(samples[("fendrako_box_due", mail, "anna", None)], 0)
        self.assertEqual(samples[("fendrako_maximum_bytes", mail, "anna", None)], 50 * MIB)
        self.assertEqual(samples[("fendrako_spool_used_bytes", archive, None, None)], 4 * MIB)
        # The stale-file rule matches the file label the collector gives.
        rule = re.search(r'node_textfile_mtime_seconds\{file=~"([^"]*)"\}',
                         read("fendrako.rules.yml")).group(1)
        files = [key[3] for key in samples if key[0] == "node_textfile_mtime_seconds"]
        self.assertEqual(len(files), 2, files)
        self.assertEqual([f for f in files if re.fullmatch(rule, f)],
                         [f for f in files if f.endswith("/fendrako.prom") or
                          f == "fendrako.prom"])

    def test_rules_and_the_readme_queries(self):
        tests = os.path.join(SOURCE, "tests", "check", "fendrako_rules_test.yml")
        done = subprocess.run(["promtool", "check", "rules",
                               os.path.join(EXAMPLES, "fendrako.rules.yml")],
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        done = subprocess.run(["promtool", "test", "rules", tests], capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(tests) as f:
            tested = set(re.findall(r"^\s*- expr: (.*)$", f.read(), re.M))
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        queries = re.findall(r"^\| `([^`]*)` \|", readme.split("### Monitoring")[1], re.M)
        self.assertTrue(queries)
        self.assertEqual(set(queries) - tested, set())

    def plugin_lines(self, config):
        """The cfg's command line, its macros expanded with the service's
        arguments; and the arguments."""
        command = re.search(r"command_line\s+(.*)", config).group(1)
        arguments = re.search(r"check_command\s+check_fendrako!(.*)", config).group(1).split("!")
        return command, arguments

    @staticmethod
    def expand(command, arguments):
        for i, argument in enumerate(arguments):
            command = command.replace("$ARG%d$" % (i + 1), argument)
        return command

    def test_sudoers_rule_allows_exactly_the_cfg_command(self):
        rule_file = os.path.join(EXAMPLES, "fendrako-check.sudoers")
        if shutil.which("visudo") is None:
            self.skipTest("visudo is missing (Debian: sudo)")
        done = subprocess.run(["visudo", "-c", "-f", rule_file], capture_output=True,
                              timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        command, arguments = self.plugin_lines(read("fendrako-check.cfg"))
        words = self.expand(command, arguments).split()
        self.assertEqual(words[:2], ["/usr/bin/sudo", "-n"])
        rules = [line for line in read("fendrako-check.sudoers").splitlines()
                 if line and not line.startswith("#")]
        self.assertEqual(len(rules), 1)
        user, allowed = re.fullmatch(r"(\S+) ALL=\(root\) NOPASSWD: (.*)", rules[0]).groups()
        self.assertEqual(user, "nagios")
        # No character that sudoers reads as a wildcard or wants escaped.
        self.assertIsNone(re.search(r"[*?\[\]\\,:=]", allowed), allowed)
        self.assertEqual(allowed.split(), words[2:])
        self.assertIn("--jobs", words)
        self.assertIn("--timeout", words)

    def test_plugin_command(self):
        command, arguments = self.plugin_lines(read("fendrako-check.cfg"))
        spool, maximum, warning = arguments
        help_text = subprocess.run([os.path.join(CHECK_DIR, "fendrako-check"), "--help"],
                                   capture_output=True, text=True).stdout
        for args, status, state in (((spool, maximum, warning), 1, "WARNING"),
                                    ((spool, "40", warning), 2, "CRITICAL"),
                                    ((spool, maximum, "47"), 0, "OK"),
                                    (("/srv/nothere", maximum, warning), 3, "UNKNOWN")):
            words = self.local(self.expand(command, args)).split()
            # Run as the rule lets nagios run it, without sudo itself.
            self.assertEqual(words[:3], ["/usr/bin/sudo", "-n", "/usr/bin/fendrako-check"])
            words = [os.path.join(CHECK_DIR, "fendrako-check")] + words[3:]
            if "--timeout" not in help_text:  # an option still to come
                at = words.index("--timeout")
                del words[at:at + 2]
            done = subprocess.run(words, env=self.environment, capture_output=True, timeout=60)
            with self.subTest(args=args):
                self.assertEqual(done.returncode, status, done.stdout)
                self.assertTrue(done.stdout.startswith(b"FENDRAKO " + state.encode() + b" - "))
                self.assertEqual(done.stdout.count(b"\n"), 1)
                self.assertNotIn(b";", done.stdout.split(b"|")[0])

    def test_perfdata_thresholds_alert_where_the_state_turns(self):
        check = os.path.join(CHECK_DIR, "fendrako-check")
        box = os.path.join(self.root, "box")
        os.mkdir(box)
        inbox = os.path.join(box, "inbox")
        # (-W, -S) and the bytes on both sides of each size, rounded up.
        cases = [("15", "20", (15 * MIB - 1, 15 * MIB, 20 * MIB - 1, 20 * MIB, 20 * MIB + 1)),
                 ("0.0000005", "0.000001", (0, 1, 2)),  # 0.52 and 1.05 bytes
                 ("0", "1", (0, MIB)),  # every size warns
                 ("-1", "0", (0, 5)),  # so does every size here, and no maximum
                 ("1e-300", "2e-300", (0, 1))]
        for warning, maximum, sizes in cases:
            for size in sizes:
                with open(inbox, "wb") as f:
                    f.truncate(size)
                done = subprocess.run([check, "--format=nagios", "--as-caller", "-P" + box,
                                       "-W" + warning, "-S" + maximum], capture_output=True,
                                      text=True, timeout=30)
                with self.subTest(warning=warning, maximum=maximum, size=size):
                    used, warn, crit = re.search(r"\| used=(\d+)B;([^;]*);([^;]*);0;$",
                                                 done.stdout.strip()).groups()
                    self.assertEqual(int(used), size)
                    self.assertIn(done.returncode, (0, 1, 2), done.stdout)
                    self.assertEqual(alerts(warn, size), done.returncode >= 1, done.stdout)
                    self.assertEqual(alerts(crit, size), done.returncode == 2, done.stdout)

    def test_reference_ranges(self):
        # The evaluator itself, on the plugin guidelines' own examples.
        for threshold, value, alert in (("10", 11, True), ("10", 10, False), ("10", -1, True),
                                        ("10:", 9, True), ("10:", 99, False),
                                        ("~:10", -99, False), ("~:10", 11, True),
                                        ("10:20", 15, False), ("10:20", 21, True),
                                        ("@10:20", 15, True), ("@10:20", 9, False),
                                        ("@0:", 0, True), ("", 5, False)):
            with self.subTest(threshold=threshold, value=value):
                self.assertEqual(alerts(threshold, value), alert)

    def test_rows_under_the_units_restrictions(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: the unit runs the check as root with fewer capabilities")
        for tool in ("setpriv", "unshare", "mount"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing (Debian: util-linux, mount)")
        # A directory that only its owner may list, which nobody is not.
        private = os.path.join(self.root, "mail", "private")
        os.mkdir(private, 0o700)
        os.chown(private, 12345, 12345)
        words = shlex.split(self.local(self.check_command()))
        words = [os.path.join(CHECK_DIR, "fendrako-check") if w == "fendrako-check" else
                 "--format=tsv" if w.startswith("--format=") else w for w in words]
        capabilities = unit_setting(self.service, "CapabilityBoundingSet")[0].split()
        bounding = "-all," + ",".join("+" + c[4:].lower() for c in capabilities)

        def restricted(bounding_set):
            # ProtectSystem=strict: everything read-only, the spool too.
            script = ('mount -o remount,bind,ro / && mount --bind "$1" "$1" && '
                      'mount -o remount,bind,ro "$1" && ! touch "$1/probe" 2>/dev/null && '
                      'shift && exec setpriv --no-new-privs --bounding-set "$@"')
            done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                   script, "sh", self.root, bounding_set, "--", *words],
                                  env=self.environment, capture_output=True, timeout=60)
            return done.returncode, done.stdout

        plain = subprocess.run(words, env=self.environment, capture_output=True, timeout=60)
        self.assertEqual(plain.returncode, 2, plain.stderr)  # the private directory
        rows = list(csv.reader(io.StringIO(plain.stdout.decode("utf-8")), dialect="excel-tab"))
        by_user = {row[0]: row for row in rows[1:]}
        self.assertEqual(by_user["jsmith"][2], str(46 * MIB))
        self.assertEqual(by_user["private"][7], "not listed: access denied")
        self.assertEqual(restricted(bounding), (plain.returncode, plain.stdout))
        # Without the capabilities to switch identities the same command
        # does not get there: the restrictions are in force.
        self.assertNotEqual(restricted("-all,+dac_read_search"),
                            (plain.returncode, plain.stdout))


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv.pop(1))
    EXAMPLES = os.path.join(SOURCE, "docs", "examples")
    CHECK_DIR = os.path.dirname(os.path.abspath(sys.argv.pop(1)))
    unittest.main(verbosity=2)
