#!/usr/bin/env python3
"""The monitoring examples of docs/examples, run over a scratch spool: the
systemd service and timer pass systemd-analyze verify, the service's command
writes the metrics file atomically, node_exporter's textfile collector serves
it on a loopback port, and the plugin command of fendrako-check.cfg gives its
status line and exit status.
Usage: monitoring_test.py SOURCE_DIR FENDRAKO_CHECK
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

EXAMPLES = None
CHECK_DIR = None
MIB = 1048576


def read(name):
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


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

    def tearDown(self):
        self.scratch.cleanup()

    def local(self, text):
        return (text.replace("/srv/mail", os.path.join(self.root, "mail"))
                .replace("/var/lib/prometheus/node-exporter", self.textfile))

    def write_metrics(self):
        """Runs the service's command as systemd would."""
        service = read("fendrako-check-metrics.service")
        command = re.search(r"^ExecStart=/bin/sh -c '(.*)'$", service, re.M).group(1)
        done = subprocess.run(["/bin/sh", "-c", self.local(command).replace("$$", "$")],
                              env=self.environment, capture_output=True, timeout=30)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(os.listdir(self.textfile), ["fendrako.prom"])

    def test_units_verify(self):
        units = [os.path.join(EXAMPLES, "fendrako-check-metrics." + kind)
                 for kind in ("service", "timer")]
        done = subprocess.run(["systemd-analyze", "verify", "--man=no", *units],
                              capture_output=True, timeout=60, cwd=self.root)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_node_exporter_serves_the_metrics(self):
        from prometheus_client.parser import text_string_to_metric_families
        self.write_metrics()
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        exporter = subprocess.Popen(
            ["prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + self.textfile],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            body = None
            for _ in range(100):
                try:
                    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port,
                                                timeout=2) as response:
                        body = response.read().decode("utf-8")
                    break
                except OSError:
                    time.sleep(0.1)
            self.assertIsNotNone(body, "node_exporter did not answer")
        finally:
            exporter.terminate()
            exporter.wait(timeout=10)
        samples = {(s.name, s.labels.get("user")): s.value
                   for f in text_string_to_metric_families(body) for s in f.samples}
        self.assertEqual(samples[("node_textfile_scrape_error", None)], 0)
        self.assertEqual(samples[("fendrako_used_bytes", "jsmith")], 46 * MIB)
        self.assertEqual(samples[("fendrako_box_due", "jsmith")], 1)
        self.assertEqual(samples[("fendrako_box_due", "anna")], 0)
        self.assertEqual(samples[("fendrako_maximum_bytes", "anna")], 50 * MIB)

    def test_plugin_command(self):
        config = read("fendrako-check.cfg")
        command = re.search(r"command_line\s+(.*)", config).group(1)
        spool, maximum, warning = re.search(r"check_command\s+check_fendrako!(.*)",
                                            config).group(1).split("!")
        for args, status, state in (((spool, maximum, warning), 1, "WARNING"),
                                    ((spool, "40", warning), 2, "CRITICAL"),
                                    ((spool, maximum, "47"), 0, "OK"),
                                    (("/srv/nothere", maximum, warning), 3, "UNKNOWN")):
            line = command
            for i, arg in enumerate(args):
                line = line.replace("$ARG%d$" % (i + 1), arg)
            words = self.local(line).split()
            words[0] = os.path.join(CHECK_DIR, "fendrako-check")
            done = subprocess.run(words, env=self.environment, capture_output=True, timeout=30)
            with self.subTest(args=args):
                self.assertEqual(done.returncode, status, done.stdout)
                self.assertTrue(done.stdout.startswith(b"FENDRAKO " + state.encode() + b" - "))
                self.assertEqual(done.stdout.count(b"\n"), 1)


if __name__ == "__main__":
    EXAMPLES = os.path.join(os.path.abspath(sys.argv.pop(1)), "docs", "examples")
    CHECK_DIR = os.path.dirname(os.path.abspath(sys.argv.pop(1)))
    unittest.main(verbosity=2)
