#!/usr/bin/env python3
"""The monitoring examples of docs/examples, run over a scratch spool with
the software that reads them: the metrics units pass systemd-analyze verify
as an instance and rate OK or better in its security check, which the
README quotes; the service's command, run as systemd would with the
instance's spool and sizes, writes its own metrics file atomically and
leaves no temporary file when it fails; node_exporter's textfile collector
serves two spools holding the same user names on a loopback port; promtool
checks the exposition and runs the alert rules' tests; Alertmanager, on
loopback, inhibits the alerts its example says; icinga2 validates the
Icinga 2 example and zabbix_agent2 runs the Zabbix one; each consumer's
sudoers rule allows exactly the command the consumer runs; the plugin
command gives its status line and exit status, with perfdata thresholds
that alert where the state turns, and the cfg and the README quote the
manual page's order of the plugin's states; and, as root, the service's
command gives the same file under the unit's restrictions as without them.
Usage: monitoring_test.py SOURCE_DIR FENDRAKO_CHECK
"""
import grp
import json
import os
import pwd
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
SERVICE = "fendrako-check-metrics@.service"
DURATION = re.compile(rb"^fendrako_check_duration_seconds\{.*\n", re.M)


def read(name):
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


def unit_setting(unit, key):
    """Every value of key= in a unit file, in order."""
    return re.findall(r"^%s=(.*)$" % re.escape(key), unit, re.M)


def escaped_instance(spool):
    return subprocess.run(["systemd-escape", "--path", spool], capture_output=True, text=True,
                          check=True).stdout.strip()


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


def flat(text):
    return re.sub(r"\s+", " ", text).strip()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(url, process):
    for _ in range(100):
        if process.poll() is not None:
            raise AssertionError("%s ended with %d" % (process.args[0], process.returncode))
        try:
            with urllib.request.urlopen(url, timeout=2) as response:
                return response.read().decode("utf-8")
        except OSError:
            time.sleep(0.1)
    raise AssertionError("%s did not answer at %s" % (process.args[0], url))


def icinga2_objects(dump):
    """The objects icinga2 daemon -C dumped: netstrings of JSON."""
    objects, at = [], 0
    while at < len(dump):
        colon = dump.index(b":", at)
        length = int(dump[at:colon])
        objects.append(json.loads(dump[colon + 1:colon + 1 + length]))
        at = colon + 2 + length
    return objects


class Monitoring(unittest.TestCase):
    def setUp(self):
        # No "-" in the paths: it would start an option of fendrako's.
        self.scratch = tempfile.TemporaryDirectory(prefix="fendrakomonitoring")
        self.root = self.scratch.name
        # Cleanups run last added first: a server a test started stops
        # before its folder goes.
        self.addCleanup(self.scratch.cleanup)
        # Run as root, the check measures each user as its account (nobody
        # for these): the spool must be open to them, as a real one is.
        os.chmod(self.root, 0o755)
        self.spool = os.path.join(self.root, "mail")
        for user, size in (("jsmith", 46), ("anna", 3)):
            os.makedirs(os.path.join(self.spool, user))
            with open(os.path.join(self.spool, user, "inbox"), "wb") as f:
                f.truncate(size * MIB)
        self.textfile = os.path.join(self.root, "textfile")
        os.mkdir(self.textfile)
        os.mkdir(os.path.join(self.root, "etc"))
        self.environment = dict(os.environ, PATH=CHECK_DIR + ":" + os.environ["PATH"])
        self.environment.pop("PMUSER", None)
        self.service = read(SERVICE)

    def local(self, text):
        return (text.replace("/srv/mail", self.spool)
                .replace("/var/lib/prometheus/node-exporter", self.textfile)
                .replace("/etc/fendrako", os.path.join(self.root, "etc")))

    def call(self, words, **options):
        return subprocess.run(words, capture_output=True, timeout=60, **options)

    # The metrics service, as systemd runs an instance of it.

    def service_words(self, line, spool):
        """A command line of the service for the instance of spool: its
        words, the specifiers replaced and $$ made $, as systemd does."""
        instance = escaped_instance(spool)
        specifiers = {"f": spool, "i": instance, "%": "%"}
        words = []
        for word in shlex.split(line):
            word = re.sub(r"%(.)", lambda m: specifiers[m.group(1)], word)
            words.append(word.replace("$$", "$"))
        return words

    def service_environment(self, spool):
        """Environment=, then the instance's EnvironmentFile= if it exists."""
        environment = dict(self.environment)
        for line in unit_setting(self.service, "Environment"):
            environment.update(word.split("=", 1) for word in shlex.split(line))
        for line in unit_setting(self.service, "EnvironmentFile"):
            path = self.local(self.service_words(line, spool)[0])
            self.assertTrue(path.startswith("-"), "the file is optional")
            if os.path.exists(path[1:]):
                with open(path[1:]) as f:
                    environment.update(word.split("=", 1) for word in shlex.split(f.read()))
        return {key: self.local(value) for key, value in environment.items()}

    def run_service(self, spool=None, prefix=(), quiet=True):
        """Runs the service's ExecStart, then its ExecStopPost, for the
        instance of spool (the scratch spool by default), prefix in front
        of ExecStart; the status of ExecStart, which must be quiet when it
        is 0 unless quiet is False."""
        spool = spool or self.spool
        environment = self.service_environment(spool)
        start = self.service_words(unit_setting(self.service, "ExecStart")[0], spool)
        done = self.call([*prefix, *start], env=environment)
        if done.returncode == 0 and quiet:
            self.assertEqual(done.stderr, b"")
        for line in unit_setting(self.service, "ExecStopPost"):
            subprocess.run(self.service_words(line, spool), env=environment, check=True,
                           timeout=10)
        return done.returncode

    def metrics_file(self, spool=None):
        return "fendrako-%s.prom" % escaped_instance(spool or self.spool)

    def written(self, spool=None):
        with open(os.path.join(self.textfile, self.metrics_file(spool)), "rb") as f:
            return f.read()

    def test_units_verify_and_rate_ok_or_better_as_the_readme_says(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is missing (Debian: systemd)")
        units = [os.path.join(EXAMPLES, "fendrako-check-metrics@srv-mail." + kind)
                 for kind in ("service", "timer")]
        done = self.call(["systemd-analyze", "verify", "--man=no", *units], cwd=self.root)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        done = self.call(["systemd-analyze", "security", "--offline=true", units[0]],
                        cwd=self.root, text=True)
        level = re.search(r"Overall exposure level for \S+: ([0-9.]+) (\w+)", done.stdout)
        self.assertIsNotNone(level, done.stdout + done.stderr)
        self.assertIn(level.group(2), ("SAFE", "OK"), done.stdout)
        with open(os.path.join(SOURCE, "README.md")) as f:
            said = re.findall(r"`systemd-analyze security` rates it (\S+ \w+)", flat(f.read()))
        self.assertEqual(said, [level.group(1) + " " + level.group(2)])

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
        # The one directory written is the collector the command writes to,
        # and it and the instance's spool are mounted before the run.
        collector = self.service_environment(self.spool)["FENDRAKO_COLLECTOR"]
        self.assertEqual([self.local(p) for p in unit_setting(self.service, "ReadWritePaths")],
                         [collector])
        self.assertEqual(unit_setting(self.service, "RequiresMountsFor"),
                         ["%f /var/lib/prometheus/node-exporter"])
        timer = read("fendrako-check-metrics@.timer")
        self.assertEqual(unit_setting(timer, "WantedBy"), ["timers.target"])
        self.assertEqual(unit_setting(timer, "Unit"), [])  # the service of its instance

    def test_each_instance_writes_its_file_atomically_with_its_sizes(self):
        self.assertEqual(self.run_service(), 0)
        self.assertEqual(os.listdir(self.textfile), [self.metrics_file()])
        written = self.written()
        self.assertIn(b'fendrako_maximum_bytes{spool="%s"} %d\n' % (self.spool.encode(), 50 * MIB),
                      written)
        self.assertIn(b'fendrako_box_due{spool="%s",user="jsmith"} 1\n' % self.spool.encode(),
                      written)
        # A spool that cannot be listed: the old file stays, no temporary one.
        gone = os.path.join(self.root, "nothere")
        os.rename(self.spool, gone)
        self.assertNotEqual(self.run_service(), 0)
        self.assertEqual(os.listdir(self.textfile), [self.metrics_file()])
        self.assertEqual(self.written(), written)
        os.rename(gone, self.spool)
        # Another spool, whose path needs escaping, with sizes of its own.
        other = os.path.join(self.root, "mail store")
        shutil.copytree(self.spool, other)
        with open(os.path.join(self.root, "etc", "metrics-%s.conf" % escaped_instance(other)),
                  "w") as f:
            f.write("FENDRAKO_MAXIMUM=40\nFENDRAKO_WARNING=47\n")
        self.assertEqual(self.run_service(other), 0)
        self.assertEqual(sorted(os.listdir(self.textfile)),
                         sorted([self.metrics_file(), self.metrics_file(other)]))
        written = self.written(other)
        self.assertIn(b'fendrako_maximum_bytes{spool="%s"} %d\n' % (other.encode(), 40 * MIB),
                      written)
        self.assertIn(b'fendrako_box_due{spool="%s",user="jsmith"} 0\n' % other.encode(), written)

    def test_promtool_checks_the_exposition(self):
        self.assertEqual(self.run_service(), 0)
        done = self.call(["promtool", "check", "metrics"], input=self.written())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def scrape(self):
        port = free_port()
        exporter = subprocess.Popen(
            ["prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + self.textfile],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return wait_for("http://127.0.0.1:%d/metrics" % port, exporter)
        finally:
            exporter.terminate()
            exporter.wait(timeout=10)

    def test_node_exporter_serves_two_spools_with_the_same_users(self):
        from prometheus_client.parser import text_string_to_metric_families
        archive = os.path.join(self.root, "archive")
        shutil.copytree(self.spool, archive)
        os.truncate(os.path.join(archive, "jsmith", "inbox"), MIB)
        self.assertEqual(self.run_service(), 0)
        self.assertEqual(self.run_service(archive), 0)
        with open(os.path.join(self.textfile, "other.prom"), "w") as f:
            f.write("other 1\n")
        body = self.scrape()
        samples = {(s.name, s.labels.get("spool"), s.labels.get("user"), s.labels.get("file")):
                   s.value for f in text_string_to_metric_families(body) for s in f.samples}
        mail = self.spool
        # No sample collected twice: the collector would keep only one.
        self.assertEqual(samples[("node_textfile_scrape_error", None, None, None)], 0)
        self.assertEqual(samples[("fendrako_used_bytes", mail, "jsmith", None)], 46 * MIB)
        self.assertEqual(samples[("fendrako_used_bytes", archive, "jsmith", None)], MIB)
        self.assertEqual(samples[("fendrako_box_due", mail, "jsmith", None)], 1)
        self.assertEqual(samples[("fendrako_box_due", mail, "anna", None)], 0)
        self.assertEqual(samples[("fendrako_maximum_bytes", archive, None, None)], 50 * MIB)
        self.assertEqual(samples[("fendrako_spool_used_bytes", archive, None, None)], 4 * MIB)
        # The stale-file rule matches the file labels of this collector:
        # each instance's file, and no other.
        rules = read("fendrako.rules.yml")
        pattern = re.search(r'node_textfile_mtime_seconds\{file=~"([^"]*)"\}', rules).group(1)
        pattern = re.sub(r"\\(.)", r"\1", pattern)  # the PromQL string's escapes
        files = {key[3] for key in samples if key[0] == "node_textfile_mtime_seconds"}
        self.assertEqual({os.path.basename(f) for f in files if re.fullmatch(pattern, f)},
                         {self.metrics_file(), self.metrics_file(archive)})
        self.assertEqual(len(files), 3, files)

    def test_rules_and_the_readme_queries(self):
        tests = os.path.join(SOURCE, "tests", "check", "fendrako_rules_test.yml")
        done = self.call(["promtool", "check", "rules",
                         os.path.join(EXAMPLES, "fendrako.rules.yml")])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        done = self.call(["promtool", "test", "rules", tests])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(tests) as f:
            tested = set(re.findall(r"^\s*- expr: (.*)$", f.read(), re.M))
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        queries = re.findall(r"^\| `([^`]*)` \|", readme.split("### Monitoring")[1], re.M)
        self.assertTrue(queries)
        self.assertEqual(set(queries) - tested, set())

    def test_alertmanager_inhibits_what_its_example_says(self):
        for tool in ("prometheus-alertmanager", "amtool"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing (Debian: prometheus-alertmanager)")
        config = os.path.join(EXAMPLES, "fendrako-alertmanager.yml")
        done = self.call(["amtool", "check-config", config])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # Every alert it names is one of the rules'.
        named = set(re.findall(r"Fendrako\w+", re.sub(r"(?m)^\s*#.*$", "", read(
            "fendrako-alertmanager.yml"))))
        self.assertLessEqual(named, set(re.findall(r"- alert: (\w+)", read("fendrako.rules.yml"))))
        port = free_port()
        # On loopback alone, without the cluster port it would open on every
        # address.
        manager = subprocess.Popen(
            ["prometheus-alertmanager", "--config.file=" + config,
             "--storage.path=" + os.path.join(self.root, "alertmanager"),
             "--web.listen-address=127.0.0.1:%d" % port, "--cluster.listen-address="],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(manager.wait, 10)
        self.addCleanup(manager.terminate)
        url = "http://127.0.0.1:%d" % port
        wait_for(url + "/-/ready", manager)
        # (alert, instance, spool, user) and whether it is silenced: bob at
        # the maximum and still near it, anna near it, jsmith due, dave at
        # his --user maximum, none of them held back on another host or
        # spool.
        cases = [("FendrakoAtMaximum", "mx1", "/srv/mail", "bob", False),
                 ("FendrakoNearMaximum", "mx1", "/srv/mail", "bob", True),
                 ("FendrakoBoxDue", "mx1", "/srv/mail", "bob", True),
                 ("FendrakoNearMaximum", "mx1", "/srv/mail", "anna", False),
                 ("FendrakoBoxDue", "mx1", "/srv/mail", "anna", True),
                 ("FendrakoBoxDue", "mx1", "/srv/mail", "jsmith", False),
                 ("FendrakoBoxDue", "mx2", "/srv/mail", "bob", False),
                 ("FendrakoBoxDue", "mx1", "/srv/archive", "bob", False),
                 ("FendrakoAtMaximum", "mx1", None, "dave", False),
                 ("FendrakoBoxDue", "mx1", None, "dave", True)]
        for alert, instance, spool, user, _ in cases:
            labels = ["alertname=" + alert, "instance=" + instance, "user=" + user]
            labels += ["spool=" + spool] if spool else []
            done = self.call(["amtool", "--alertmanager.url=" + url, "alert", "add", *labels])
            self.assertEqual(done.returncode, 0, done.stderr)
        expected = {(a, i, s, u): inhibited for a, i, s, u, inhibited in cases}
        for _ in range(50):
            done = self.call(["amtool", "--alertmanager.url=" + url, "-o", "json", "alert", "query",
                             "--active", "--inhibited"], text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            got = {(a["labels"]["alertname"], a["labels"]["instance"], a["labels"].get("spool"),
                    a["labels"]["user"]): bool(a["status"]["inhibitedBy"])
                   for a in json.loads(done.stdout)}
            if got == expected:
                break
            time.sleep(0.1)  # the inhibitor learns of new alerts on its own
        self.assertEqual(got, expected)

    # The plugin's consumers and their sudoers rules.

    def nagios_command(self):
        """The cfg's command line, its macros expanded with the service's
        arguments, as words."""
        config = read("fendrako-check.cfg")
        command = re.search(r"command_line\s+(.*)", config).group(1)
        arguments = re.search(r"check_command\s+check_fendrako!(.*)", config).group(1).split("!")
        return self.nagios_words(command, arguments)

    @staticmethod
    def nagios_words(command, arguments):
        for i, argument in enumerate(arguments):
            command = command.replace("$ARG%d$" % (i + 1), argument)
        return command.split()

    def icinga2(self):
        """Validates a minimal configuration that includes the Icinga 2
        example, in scratch folders as the caller; the objects it made."""
        if shutil.which("icinga2") is None:
            self.skipTest("icinga2 is missing (Debian: icinga2-bin)")
        work = os.path.join(self.root, "icinga2")
        for folder in ("cache", "data", "log"):
            os.makedirs(os.path.join(work, folder))
        config = os.path.join(work, "icinga2.conf")
        with open(config, "w") as f:
            f.write('include <itl>\nobject Host NodeName { check_command = "dummy" }\n'
                    'include "%s"\n' % os.path.join(EXAMPLES, "fendrako-check-icinga2.conf"))
        defines = {"CacheDir": "cache", "DataDir": "data", "LogDir": "log"}
        words = ["icinga2", "daemon", "-C", "-c", config, "-DNodeName=mx1",
                 "-DRunAsUser=" + pwd.getpwuid(os.geteuid()).pw_name,
                 "-DRunAsGroup=" + grp.getgrgid(os.getegid()).gr_name]
        words += ["-D%s=%s" % (name, os.path.join(work, folder))
                  for name, folder in defines.items()]
        done = self.call(words, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotIn("warning/", done.stdout)
        with open(os.path.join(work, "cache", "icinga2.debug"), "rb") as f:
            return icinga2_objects(f.read())

    def icinga2_command(self):
        """The command of the one service the example applies, its macros
        resolved as Icinga 2 resolves custom variables (the service's, the
        host's, then the command's), as words; its timeout in seconds."""
        objects = {(o["type"], o["name"]): o["properties"] for o in self.icinga2()}
        services = [p for (kind, _), p in objects.items() if kind == "Service"]
        self.assertEqual(len(services), 1)
        service = services[0]
        self.assertEqual(service["host_name"], "mx1")
        host = objects[("Host", "mx1")]
        command = objects[("CheckCommand", service["check_command"])]
        scopes = [service.get("vars") or {}, host.get("vars") or {}, command.get("vars") or {}]

        def resolve(match):
            values = [scope[match.group(1)] for scope in scopes if match.group(1) in scope]
            self.assertTrue(values, match.group(0))
            return str(values[0])
        return [re.sub(r"\$(\w+)\$", resolve, word) for word in command["command"]], \
            command["timeout"]

    def zabbix_command(self):
        """The user parameter's key and command, as words; the Timeout the
        file sets."""
        config = read("fendrako-check-zabbix.conf")
        key, command = re.search(r"^UserParameter=([^,]+),(.*)$", config, re.M).groups()
        timeouts = re.findall(r"^Timeout=(\d+)$", config, re.M)
        self.assertEqual(len(timeouts), 1)
        return key, command.split(), int(timeouts[0])

    def local_check(self, words):
        """words, as the rule lets them run, on the scratch spool and
        without sudo itself."""
        self.assertEqual(words[:3], ["/usr/bin/sudo", "-n", "/usr/bin/fendrako-check"])
        return [os.path.join(CHECK_DIR, "fendrako-check")] + [self.local(w) for w in words[3:]]

    def test_each_sudoers_rule_allows_exactly_its_consumers_command(self):
        if shutil.which("visudo") is None:
            self.skipTest("visudo is missing (Debian: sudo)")
        consumers = [("fendrako-check.sudoers", "nagios", self.nagios_command),
                     ("fendrako-check-icinga2.sudoers", "nagios",
                      lambda: self.icinga2_command()[0]),
                     ("fendrako-check-zabbix.sudoers", "zabbix", lambda: self.zabbix_command()[1])]
        for rule_file, account, command in consumers:
            with self.subTest(rule_file=rule_file):
                done = self.call(["visudo", "-c", "-f", os.path.join(EXAMPLES, rule_file)])
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                words = command()
                self.assertEqual(words[:2], ["/usr/bin/sudo", "-n"])
                rules = [line for line in read(rule_file).splitlines()
                         if line and not line.startswith("#")]
                self.assertEqual(len(rules), 1)
                user, allowed = re.fullmatch(r"(\S+) ALL=\(root\) NOPASSWD: (.*)",
                                             rules[0]).groups()
                self.assertEqual(user, account)
                # No character that sudoers reads as a wildcard or wants
                # escaped.
                self.assertIsNone(re.search(r"[*?\[\]\\,:=]", allowed), allowed)
                self.assertEqual(allowed.split(), words[2:])
                self.assertIn("--jobs", words)
                self.assertIn("--timeout", words)

    def test_plugin_command(self):
        config = read("fendrako-check.cfg")
        command = re.search(r"command_line\s+(.*)", config).group(1)
        spool, maximum, warning = re.search(r"check_command\s+check_fendrako!(.*)",
                                            config).group(1).split("!")
        for args, status, state, below in (
                ((spool, maximum, warning), 1, "WARNING", [b"jsmith: 46.0 MiB used"]),
                ((spool, "40", warning), 2, "CRITICAL", [b"jsmith: 46.0 MiB used"]),
                ((spool, maximum, "47"), 0, "OK", []),
                (("/srv/nothere", maximum, warning), 3, "UNKNOWN", [])):
            done = self.call(self.local_check(self.nagios_words(command, args)),
                            env=self.environment)
            with self.subTest(args=args):
                self.assertEqual(done.returncode, status, done.stdout)
                self.assertTrue(done.stdout.startswith(b"FENDRAKO " + state.encode() + b" - "))
                lines = done.stdout.split(b"\n")
                self.assertNotIn(b";", lines[0].split(b"|")[0])
                self.assertEqual([line[:len(b"jsmith: 46.0 MiB used")] for line in lines[1:-1]],
                                 below)

    def test_icinga2_validates_the_example_and_runs_its_check(self):
        words, timeout = self.icinga2_command()
        # The check ends before Icinga 2 gives up on it.
        self.assertLess(int(words[words.index("--timeout") + 1]), timeout)
        done = self.call(self.local_check(words), env=self.environment)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertTrue(done.stdout.startswith(b"FENDRAKO WARNING - 2 users, 1 box due"))

    def test_zabbix_agent_runs_the_user_parameter(self):
        if shutil.which("zabbix_agent2") is None:
            self.skipTest("zabbix_agent2 is missing (Debian: zabbix-agent2)")
        key, words, timeout = self.zabbix_command()
        # The agent allows 1 to 30 s, and the check ends before it gives up.
        self.assertTrue(1 <= timeout <= 30, timeout)
        self.assertLess(int(words[words.index("--timeout") + 1]), timeout)
        command = self.local_check(words)
        parameters = os.path.join(self.root, "fendrako-check.conf")
        with open(parameters, "w") as f:
            f.write(re.sub(r"(?m)^UserParameter=.*$", "UserParameter=%s,%s" % (key, shlex.join(
                command)), read("fendrako-check-zabbix.conf")))
        agent = os.path.join(self.root, "zabbix_agent2.conf")
        with open(agent, "w") as f:
            # Timeout=3, the default, before the include, as in Debian's.
            f.write("LogType=console\nServer=127.0.0.1\nHostname=mx1\nTimeout=3\n"
                    "ControlSocket=%s\nInclude=%s\n"
                    % (os.path.join(self.root, "agent.sock"), parameters))
        done = self.call(["zabbix_agent2", "-c", agent, "-t", key], env=self.environment,
                        text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        report = self.call(command, env=self.environment, text=True)
        self.assertEqual(report.returncode, 1, report.stderr)
        got = re.fullmatch(r"%s\s+\[s\|(.*)\]\n" % re.escape(key), done.stdout, re.S)
        self.assertIsNotNone(got, done.stdout)
        # The agent drops the white space at the end, the last row's tab
        # before an empty error field too, as the example says.
        self.assertEqual(got.group(1), report.stdout.rstrip())
        self.assertTrue(report.stdout.startswith("user\tfiles\tbytes\t"))

    def test_the_cfg_and_the_readme_quote_the_manual_pages_order_of_states(self):
        with open(os.path.join(SOURCE, "docs", "fendrako-check.1.in")) as f:
            page = flat(re.sub(r"(?m)^\.\S+.*$", "", f.read().replace("\\-", "-")))
        order = re.search(r"The plugin's state is the first of these that holds: .*? otherwise\.",
                          page).group(0)
        quoted = "t" + order[1:]
        with open(os.path.join(SOURCE, "README.md")) as f:
            self.assertIn(quoted, flat(f.read()))
        self.assertIn(quoted, flat(re.sub(r"(?m)^# ?", "", read("fendrako-check.cfg"))))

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
                done = self.call([check, "--format=nagios", "--as-caller", "-P" + box,
                                 "-W" + warning, "-S" + maximum], text=True)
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

    def test_the_file_under_the_units_restrictions(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: the unit runs the check as root with fewer capabilities")
        for tool in ("setpriv", "unshare", "mount"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is missing (Debian: util-linux, mount)")
        # A directory that only its owner may list, which nobody is not.
        private = os.path.join(self.spool, "private")
        os.mkdir(private, 0o700)
        os.chown(private, 12345, 12345)
        capabilities = unit_setting(self.service, "CapabilityBoundingSet")[0].split()
        bounding = "-all," + ",".join("+" + c[4:].lower() for c in capabilities)

        def restricted(bounding_set, quiet=True):
            # ProtectSystem=strict with ReadWritePaths: everything
            # read-only, the spool too, but the collector directory.
            script = ('mount -o remount,bind,ro / && mount --bind "$1" "$1" && '
                      'mount -o remount,bind,ro "$1" && mount --bind "$2" "$2" && '
                      'mount -o remount,bind,rw "$2" && ! touch "$1/probe" 2>/dev/null && '
                      'shift 2 && exec setpriv --no-new-privs --bounding-set "$@"')
            prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                      self.root, self.textfile, bounding_set, "--"]
            status = self.run_service(prefix=prefix, quiet=quiet)
            return status, DURATION.sub(b"", self.written())

        self.assertEqual(self.run_service(), 0)
        plain = DURATION.sub(b"", self.written())
        self.assertIn(b'fendrako_listed{spool="%s",user="private"} 0\n' % self.spool.encode(),
                      plain)
        self.assertIn(b'fendrako_used_bytes{spool="%s",user="jsmith"} %d\n'
                      % (self.spool.encode(), 46 * MIB), plain)
        self.assertEqual(restricted(bounding), (0, plain))
        # Without the capabilities to switch identities the same command
        # does not get there: the restrictions are in force.
        self.assertNotEqual(restricted("-all,+dac_read_search", quiet=False), (0, plain))


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv.pop(1))
    EXAMPLES = os.path.join(SOURCE, "docs", "examples")
    CHECK_DIR = os.path.dirname(os.path.abspath(sys.argv.pop(1)))
    unittest.main(verbosity=2)
