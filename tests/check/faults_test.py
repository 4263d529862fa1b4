#!/usr/bin/env python3
"""fendrako-check when a file server takes a request and never answers it,
and when a worker is killed from outside.

hung_fs, a FUSE file system of these tests, reads each lookup of a name with
"stuck" in it and never answers: the process waiting for the answer then
waits uninterruptibly, SIGKILL or not, until the daemon ends. Under a user's
file, as a user's mail directory and as the spool itself, such a name must
not hold the check past its limits: the run ends within its limit plus 1 s
with a whole report in its format, the stuck user reported as timed out and
the others measured, and a worker it leaves behind has SIGKILL pending and
ends once the daemon does. A worker killed in the middle of a user (SIGKILL,
SIGSEGV), or after it has sent part of a large user, costs that user alone:
reported as not measured by that signal, the others measured.

Usage: faults_test.py FENDRAKO_CHECK HUNG_FS
"""
import csv
import ctypes
import fcntl
import io
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

CHECK = HUNG_FS = None
MIB = 1048576
FORMATS = ("text", "json", "tsv", "prometheus", "nagios")
USERS = ("anna", "jsmith", "zed")  # jsmith meets the fault
# How long past its bound a run may go before the test kills it.
GRACE = 0.5


def adopt_orphans():
    """Makes this process the one that the check's orphaned workers are
    handed to, so that the test finds, watches and reaps them."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def process_stat(pid):
    """(state, parent, start time) of pid; None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    fields = text[text.rindex(")") + 2:].split()
    return fields[0], int(fields[1]), int(fields[19])


def proc_text(pid, name):
    try:
        with open("/proc/%d/%s" % (pid, name)) as f:
            return f.read()
    except (FileNotFoundError, ProcessLookupError):
        return ""


def children(pid):
    """The children of pid: (pid, start time, state) each."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return found
    for task in tasks:
        for child in proc_text(pid, "task/%s/children" % task).split():
            stat = process_stat(int(child))
            if stat is not None and stat[1] == pid:
                found.append((int(child), stat[2], stat[0]))
    return found


def sigkill_pending(pid):
    bit = 1 << (signal.SIGKILL - 1)
    status = proc_text(pid, "status").splitlines()
    return any(line.startswith(("SigPnd:", "ShdPnd:")) and int(line.split()[1], 16) & bit
               for line in status)


def no_core_files():
    import resource
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def is_mounted(path):
    with open("/proc/self/mountinfo") as f:
        return any(line.split()[4] == path for line in f)


class HungMount:
    """hung_fs mounted at directory/hung, its requests logged to
    directory/hung.log. Skips the test where FUSE cannot be mounted."""

    def __init__(self, test, directory):
        if not os.path.exists("/dev/fuse"):
            test.skipTest("/dev/fuse is missing")
        if os.geteuid() != 0 and shutil.which("fusermount3") is None:
            test.skipTest("mounting through FUSE needs root or fusermount3 (Debian: fuse3)")
        self.path = os.path.join(directory, "hung")
        self.log = os.path.join(directory, "hung.log")
        os.mkdir(self.path)
        errors = tempfile.TemporaryFile()
        self.daemon = subprocess.Popen([HUNG_FS, self.path, self.log], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=errors)
        test.addCleanup(self.release)
        ready = select.select([self.daemon.stdout], [], [], 10)[0]
        mounted = ready and self.daemon.stdout.readline() == b"mounted\n"
        self.daemon.stdout.close()
        with errors:
            if not mounted:
                self.release()
                errors.seek(0)
                reason = errors.read().decode(errors="replace").strip()
                test.skipTest("the FUSE mount was refused: " + reason)
        # The kernel's name for the connection, where it can be aborted.
        self.connection = os.minor(os.stat(self.path).st_dev)

    def taken(self):
        """The requests the daemon took: "lookup PATH" each."""
        with open(self.log) as f:
            return f.read().splitlines()

    def release(self):
        """Ends the daemon, which fails every request it holds, and the mount."""
        self.daemon.stdin.close()  # the end of its input ends it
        try:
            self.daemon.wait(5)
        except subprocess.TimeoutExpired:
            self.daemon.kill()
            self.daemon.wait(5)
        if is_mounted(self.path):
            subprocess.run(["umount", "-l", self.path] if os.geteuid() == 0 else
                           ["fusermount3", "-u", "-z", self.path], capture_output=True)
        # Where something else still holds the connection open.
        abort = "/sys/fs/fuse/connections/%d/abort" % getattr(self, "connection", -1)
        if os.path.exists(abort):
            with open(abort, "w") as f:
                f.write("1")


class Run:
    """One run of the check, started at once and then watched: the states its
    workers were seen in, its time, the workers it left behind."""

    def __init__(self, arguments, cwd, bound, act=None):
        self.arguments = arguments
        self.bound = bound  # the seconds it must end within
        self.act = act  # called with the run at each look while it runs
        self.out, self.err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        environment = {k: v for k, v in os.environ.items() if k != "PMUSER"}
        # Under AddressSanitizer, a SIGSEGV the test sends a worker is the
        # test's, not a fault of the code: it must end the worker as it would.
        asan = environment.get("ASAN_OPTIONS")
        environment["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "handle_segv=0"
        self.began = time.monotonic()
        self.process = subprocess.Popen([CHECK, *arguments], cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=self.out, stderr=self.err, env=environment,
                                        preexec_fn=no_core_files)
        self.seen = {}  # (pid, start time) of each worker: the states seen
        self.took = None
        self.killed = False
        self.left = {}  # worker alive once the check ended: (state, SIGKILL pending)
        self.status = self.output = self.errors = None

    def name(self):
        return " ".join(self.arguments)

    def look(self):
        """Notes the workers' states; True once the check has ended."""
        if self.took is not None:
            return True
        for pid, start, state in children(self.process.pid):
            self.seen.setdefault((pid, start), set()).add(state)
        if self.process.poll() is None:
            if self.act is not None:
                self.act(self)
            if not self.killed and time.monotonic() - self.began > self.bound + GRACE:
                self.process.kill()  # which a wait on the mount may outlast
                self.killed = True
            return False
        self.took = time.monotonic() - self.began
        for (pid, start) in self.seen:
            stat = process_stat(pid)
            if stat is not None and stat[2] == start and stat[0] != "Z":
                self.left[pid] = (stat[0], sigkill_pending(pid))
        self.status = self.process.returncode
        for stream in (self.out, self.err):
            stream.seek(0)
        self.output, self.errors = self.out.read().decode(), self.err.read().decode()
        self.out.close()
        self.err.close()
        return True

    def seen_in(self, state):
        return any(state in states for states in self.seen.values()) or any(
            left[0] == state for left in self.left.values())


def reap(pid, seconds):
    """Waits for pid, a child of this process, to end; whether it did."""
    end = time.monotonic() + seconds
    while True:
        try:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return True
        except ChildProcessError:
            return True
        if time.monotonic() > end:
            return False
        time.sleep(0.02)


class Faults(unittest.TestCase):
    """Runs of the check over spools of USERS in a scratch directory."""

    def setUp(self):
        # No "-" in the path: it would start an option.
        self.scratch = tempfile.TemporaryDirectory(prefix="fendrakofault")
        self.root = self.scratch.name
        os.chmod(self.root, 0o755)  # root measures each user as nobody
        # Cleanups run last added first: the mount goes, then the processes
        # that waited on it, then the directory.
        self.addCleanup(self.scratch.cleanup)
        self.runs = []
        self.addCleanup(self.end_runs)

    def end_runs(self):
        """Ends every check and worker of the runs that still lives."""
        for run in self.runs:
            if run.process.poll() is None:
                run.process.kill()
                try:
                    run.process.wait(5)
                except subprocess.TimeoutExpired:
                    pass
            for pid, start in run.seen:
                stat = process_stat(pid)
                if stat is not None and stat[1:] == (os.getpid(), start):
                    os.kill(pid, signal.SIGKILL)
                    reap(pid, 5)

    def run_all(self, runs):
        """Starts runs (Run's arguments each) at once and watches them until
        each has ended or is past its bound and its kill by 2 s."""
        started = [Run(*run) for run in runs]
        self.runs += started
        end = time.monotonic() + max(r.bound for r in started) + GRACE + 2
        while not all([r.look() for r in started]) and time.monotonic() < end:
            time.sleep(0.02)
        return started

    def spool(self, name, placement=None, target=None):
        """USERS in self.root/name/mail, each with a mail directory box of one
        1 MiB file; by placement, jsmith's box also holds a link "far" to
        target ("file") or is itself a link to target ("directory")."""
        for user in USERS:
            box = os.path.join(self.root, name, "mail", user, "box")
            os.makedirs(os.path.dirname(box))
            if user == "jsmith" and placement == "directory":
                os.symlink(target, box)
                continue
            os.mkdir(box)
            with open(os.path.join(box, "inbox"), "wb") as f:
                f.truncate(MIB)
            if user == "jsmith" and placement == "file":
                os.symlink(target, os.path.join(box, "far"))
        return os.path.join(self.root, name)

    def assert_in_time(self, run):
        self.assertIsNotNone(run.took, "still running, unkillable, at %.1f s" %
                             (time.monotonic() - run.began))
        self.assertFalse(run.killed, "still running at its bound of %d s + %.1f s" %
                         (run.bound, GRACE))
        self.assertLessEqual(run.took, run.bound)

    def assert_report(self, run, expected):
        """A whole report in the run's format: each user of expected measured
        (None) or not measured for the reason given."""
        form = run.arguments[0][len("--format="):]
        out = run.output
        unmeasured = sorted(u for u, reason in expected.items() if reason is not None)
        measured = len(expected) - len(unmeasured)
        self.assertEqual(run.status, 3 if form == "nagios" else 2, out[-300:])
        if form == "text":
            lines = out.splitlines()
            rows = {line.split()[0]: line for line in lines[1:1 + len(expected)]}
            self.assertEqual(set(rows), set(expected), out[-300:])
            for user, reason in expected.items():
                if reason is None:
                    self.assertEqual(rows[user].split()[1], "1.0", rows[user])
                    self.assertNotIn("not measured", rows[user])
                else:
                    self.assertIn(" (not measured: %s)" % reason, rows[user])
            total = lines[1 + len(expected)]
            self.assertTrue(total.startswith("%d users, " % len(expected)), total)
            self.assertTrue(total.endswith(" %d bytes in all" % (measured * MIB)), total)
        elif form == "json":
            try:
                report = json.loads(out)
            except ValueError as error:
                self.fail("not JSON (%s): ...%s" % (error, out[-300:]))
            users = {user["user"]: user for user in report["users"]}
            self.assertEqual(sorted(users), sorted(expected))
            for name, reason in expected.items():
                user = users[name]
                self.assertEqual((user["listed"], user["bytes"]),
                                 (True, MIB) if reason is None else (False, 0), name)
                if reason is not None:
                    self.assertEqual((user["measuredAs"], user["reason"], user["entries"]),
                                     (None, reason, []), name)
            self.assertEqual((report["notListed"], report["bytes"]),
                             (len(unmeasured), measured * MIB))
        elif form == "tsv":
            rows = list(csv.reader(io.StringIO(out), delimiter="\t"))
            self.assertEqual(rows[0][-1], "error", out[-300:])
            errors = {row[0]: row[-1] for row in rows[1:]}
            self.assertEqual(len(rows), len(expected) + 1, out[-300:])
            self.assertEqual(errors, {user: "" if reason is None else "not measured: " + reason
                                      for user, reason in expected.items()})
        elif form == "prometheus":
            samples = {(s.name, s.labels.get("user")): s.value
                       for family in text_string_to_metric_families(out) for s in family.samples}
            self.assertEqual(samples.get(("fendrako_check_users_not_measured", None)),
                             len(unmeasured), out[-300:])
            for user, reason in expected.items():
                self.assertEqual(samples.get(("fendrako_listed", user)), 0 if reason else 1, user)
        else:
            line = out.splitlines()[0] if out else ""
            due = "1 box due" if measured == 1 else "%d boxes due" % measured
            self.assertTrue(line.startswith("FENDRAKO UNKNOWN - %d users, %s, 0 at the maximum, %d "
                                            "not measured" % (len(expected), due,
                                                              len(unmeasured))), line)
            self.assertIn(" | used=", line)
            self.assertIn(" unmeasured=%d;;;0;" % len(unmeasured), line)


class HungServer(Faults):
    """The daemon takes a lookup and never answers it: the worker that waits
    for it cannot be ended, only abandoned."""

    def setUp(self):
        super().setUp()
        self.mount = HungMount(self, self.root)

    def assert_abandoned(self, run, stuck):
        """The request under stuck was taken, a worker waited for it in state D
        and whatever the check left behind can never run again, and ends
        once the daemon does."""
        self.assertIn("lookup " + stuck, self.mount.taken())
        self.assertTrue(run.seen_in("D"), "no worker seen in state D: %s" % run.seen)
        for pid, (state, pending) in run.left.items():
            self.assertEqual((state, pending), ("D", True), "worker %d left behind" % pid)

    def assert_released(self, runs):
        self.mount.release()
        for run in runs:
            for pid in run.left:
                self.assertTrue(reap(pid, 5), "worker %d did not end with the daemon" % pid)

    def test_a_user_that_hangs_is_timed_out_within_the_limits(self):
        # A link in jsmith's box to a stuck name, or the box itself a link to
        # one; the user's own limit, then the run's alone, then nagios's
        # default, where a user's limit is half the run's.
        limits = [(["--user-timeout", "1", "--timeout", "3"], 3, "timed out after 1 s"),
                  (["--user-timeout", "0", "--timeout", "2"], 2,
                   "timed out after 2 s (--timeout of the whole run)")]
        runs = []
        for placement in ("file", "directory"):
            for jobs in ("1", "4"):
                cases = [("--format=" + form, *limit) for form in FORMATS for limit in limits]
                cases.append(("--format=nagios", ["--timeout", "2"], 2, "timed out after 1 s"))
                for form, options, run_limit, reason in cases:
                    name = "r%d" % len(runs)
                    stuck = "/%s/stuck" % name
                    cwd = self.spool(name, placement, self.mount.path + stuck)
                    arguments = [form, "--jobs", jobs, *options, "--each-user", "mail",
                                 "-Pmail/~U/box", "-W1"]
                    # Users measured after jsmith are late too where the run's
                    # limit ends jsmith with one job.
                    late = jobs == "1" and "whole run" in reason
                    expected = {"anna": None, "jsmith": reason, "zed": reason if late else None}
                    runs.append(((arguments, cwd, run_limit + 1), placement, stuck, expected))
        done = self.run_all([run for run, _, _, _ in runs])
        for run, (_, placement, stuck, expected) in zip(done, runs):
            with self.subTest(run=run.name(), placement=placement, stuck=stuck):
                self.assert_in_time(run)
                self.assertEqual(run.errors, "")
                self.assert_report(run, expected)
                self.assert_abandoned(run, stuck)
        self.assert_released(done)

    def test_a_held_user_beside_a_worker_left_stuck_is_measured_again_at_once(self):
        # jsmith's box hangs; zed's inbox is held by another opener, so zed is
        # to be measured again alone. The worker left stuck on jsmith may hold
        # a file still: zed is measured again at once beside the others, and
        # says why, instead of waiting for a turn that never comes.
        cwd = self.spool("held", "file", self.mount.path + "/held/stuck")
        with open(os.path.join(cwd, "mail", "zed", "box", "inbox"), "rb") as inbox:
            fcntl.flock(inbox, fcntl.LOCK_EX)
            run, = self.run_all([(["--format=json", "--jobs", "3", "--user-timeout", "1",
                                   "--timeout", "8", "--each-user", "mail", "-Pmail/~U/box",
                                   "-W1"], cwd, 9)])
        self.assert_in_time(run)
        self.assertLess(run.took, 4)
        users = {user["user"]: user for user in json.loads(run.output)["users"]}
        self.assertEqual(users["jsmith"]["reason"], "timed out after 1 s")
        self.assertIn("files held, and not measured alone: a measuring process that did not "
                      "end may hold them", users["zed"]["reason"])
        self.assertEqual([e["reason"] for e in users["zed"]["entries"] if e["name"] == "inbox"],
                         ["refused: sharing violation"])
        self.assertNotIn("not measured alone", users["anna"]["reason"] or "")
        self.assert_abandoned(run, "/held/stuck")
        self.assert_released([run])

    def test_a_spool_that_hangs_stops_the_run_within_its_limit(self):
        runs = []
        for form in FORMATS:
            for jobs in ("1", "4"):
                spool = "%s/s%d/stuck" % (self.mount.path, len(runs))
                runs.append((["--format=" + form, "--jobs", jobs, "--timeout", "2", "--each-user",
                              spool, "-P%s/~U" % spool, "-W1"], self.root, 3))
        done = self.run_all(runs)
        for run in done:
            with self.subTest(run=run.name()):
                self.assert_in_time(run)
                nagios = run.arguments[0] == "--format=nagios"
                self.assertEqual(run.status, 3 if nagios else 2)
                if nagios:
                    self.assertTrue(run.output.startswith("FENDRAKO UNKNOWN - "), run.output)
                spool = run.arguments[run.arguments.index("--each-user") + 1]
                said = run.output + run.errors
                self.assertIn(spool + ": ", said)
                self.assertIn("timed out", said)
                self.assert_abandoned(run, spool[len(self.mount.path):])
        self.assert_released(done)


class KillWhenWaiting:
    """Kills, with signal number, the first worker of a run seen waiting for
    an answer of the mount."""

    def __init__(self, number):
        self.number = number
        self.killed = None

    def __call__(self, run):
        for pid, _, _ in children(run.process.pid) if self.killed is None else ():
            if proc_text(pid, "wchan") == "request_wait_answer":
                os.kill(pid, self.number)
                self.killed = pid


class DyingWorker(Faults):
    """A worker killed from outside while it measures a user, or while it
    sends one: that user is not measured, the others are, by a new worker."""

    def test_a_worker_killed_in_the_middle_of_a_user(self):
        # jsmith's lookup of a "slow" name waits, killably, for the daemon,
        # which answers once the worker is interrupted. Each run has names of
        # its own, since a lookup of a name waits for any other in flight.
        mount = HungMount(self, self.root)
        runs = []
        for number in (signal.SIGKILL, signal.SIGSEGV):
            for jobs in ("1", "4"):
                for form in FORMATS:
                    name = "k%d" % len(runs)
                    cwd = self.spool(name, "file", "%s/%s/slow" % (mount.path, name))
                    killer = KillWhenWaiting(number)
                    runs.append(((["--format=" + form, "--jobs", jobs, "--each-user", "mail",
                                   "-Pmail/~U/box", "-W1"], cwd, 10, killer), killer))
        done = self.run_all([run for run, _ in runs])
        for run, (_, killer) in zip(done, runs):
            with self.subTest(run=run.name(), signal=killer.number):
                self.assertIsNotNone(killer.killed, "no worker seen waiting on the mount")
                self.assert_in_time(run)
                reason = "the measuring process ended by signal %d" % killer.number
                self.assert_report(run, {"anna": None, "jsmith": reason, "zed": None})

    def test_a_worker_killed_after_sending_part_of_a_user(self):
        # bigb's part of the JSON, every entry listed, is several times what
        # a worker holds and what its pipe takes: with the check stopped, the
        # worker fills the pipe with part of it and waits.
        cwd = self.spool("big")
        box = os.path.join(cwd, "mail/bigb/box")
        os.makedirs(box)
        for i in range(15000):
            os.close(os.open(os.path.join(box, "partial%05d" % i + "x" * 190),
                             os.O_CREAT | os.O_WRONLY, 0o644))
        expected = {"anna": None, "bigb": "the measuring process ended by signal 9",
                    "jsmith": None, "zed": None}
        for jobs in ("1", "3"):
            with self.subTest(jobs=jobs):
                arguments = ["--format=json", "--jobs", jobs, "--user-timeout", "30",
                             "--timeout", "60", "--each-user", "mail", "-Pmail/~U/box", "-W1"]
                # On a loaded machine the check may read the whole part in one
                # of the moments it is let go on: such a run shows nothing.
                for _ in range(5):
                    run = self.kill_mid_send(arguments, cwd)
                    if run is not None:
                        break
                self.assertIsNotNone(run, "no worker waited on a full pipe in five runs")
                self.assert_in_time(run)
                self.assertFalse("partial" in run.output, "bigb's part in the report")
                self.assert_report(run, expected)

    def kill_mid_send(self, arguments, cwd):
        """The run, the worker with the fullest pipe killed once it waits on
        that pipe half full or more; None where no worker was seen so. The
        check is stopped meanwhile, so that it reads nothing, and let go on a
        moment whenever its workers wait for it."""
        run = Run(arguments, cwd, 20)
        self.runs.append(run)
        check = run.process.pid
        stopped, sent, last, steady = False, None, None, 0
        end = time.monotonic() + 10
        while sent is None and time.monotonic() < end and run.process.poll() is None:
            time.sleep(0.005)
            workers = [(pipe_fill(pid), pid, state) for pid, _, state in children(check)
                       if state != "Z"]
            if not workers:
                continue
            if not stopped:
                os.kill(check, signal.SIGSTOP)
                stopped = True
            (fill, size), pid, state = max(workers)
            steady = steady + 1 if (fill, pid, state) == last and state == "S" else 0
            last = (fill, pid, state)
            if steady < 3:
                continue
            # Half the pipe is far more than the first user's few bytes:
            # part of bigb's is in it, the rest still to come.
            if fill >= size // 2 and fill > 0:
                sent = fill
                os.kill(pid, signal.SIGKILL)
            else:
                os.kill(check, signal.SIGCONT)
                time.sleep(0.002)
                os.kill(check, signal.SIGSTOP)
                steady = 0
        if stopped:
            os.kill(check, signal.SIGCONT)
        while not run.look() and time.monotonic() < end:
            time.sleep(0.02)
        return run if sent is not None else None


def pipe_fill(pid):
    """The bytes waiting in the fullest pipe that pid holds, and that pipe's
    size."""
    fullest = (0, 0)
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except FileNotFoundError:
        return fullest
    for fd in fds:
        link = "/proc/%d/fd/%s" % (pid, fd)
        try:
            if not os.readlink(link).startswith("pipe:"):
                continue
            opened = os.open(link, os.O_RDONLY | os.O_NONBLOCK)
        except OSError:
            continue
        waiting = bytearray(4)
        fcntl.ioctl(opened, termios.FIONREAD, waiting)
        size = fcntl.fcntl(opened, 1032)  # F_GETPIPE_SZ
        os.close(opened)
        fullest = max(fullest, (int.from_bytes(waiting, sys.byteorder), size))
    return fullest


class HungFixture(unittest.TestCase):
    """hung_fs does what the tests above take it to do."""

    def test_stuck_names_hold_past_sigkill_and_slow_ones_yield_to_signals(self):
        scratch = tempfile.TemporaryDirectory(prefix="fendrakofault")
        self.addCleanup(scratch.cleanup)
        mount = HungMount(self, scratch.name)
        self.assertEqual(os.listdir(mount.path + "/a"), ["msg.1"])
        with open(mount.path + "/a/msg.1", "rb") as f:
            self.assertEqual(f.read(), b"x" * 4096)
        # Taken: SIGKILL stays pending in state D until the daemon ends.
        taken = subprocess.Popen(["stat", mount.path + "/b/stuck"], stdout=subprocess.DEVNULL)
        self.addCleanup(taken.kill)
        end = time.monotonic() + 5
        while "lookup /b/stuck" not in mount.taken() and time.monotonic() < end:
            time.sleep(0.01)
        taken.kill()
        time.sleep(0.2)
        state = (process_stat(taken.pid) or ("gone",))[0]
        self.assertEqual((state, sigkill_pending(taken.pid)), ("D", True))
        # Slow: the lookup is answered once its process is interrupted, so
        # that a signal takes its course, a core-dumping one too.
        for number in (signal.SIGKILL, signal.SIGSEGV):
            path = "%s/c%d/slow" % (mount.path, number)
            slow = subprocess.Popen(["stat", path], stdout=subprocess.DEVNULL,
                                    preexec_fn=no_core_files)
            self.addCleanup(slow.kill)
            while proc_text(slow.pid, "wchan") != "request_wait_answer" and time.monotonic() < end:
                time.sleep(0.01)
            os.kill(slow.pid, number)
            self.assertEqual(slow.wait(2), -number)
            self.assertIn("lookup /c%d/slow" % number, mount.taken())
        self.assertEqual(process_stat(taken.pid)[0], "D")
        mount.release()
        self.assertEqual(taken.wait(2), -signal.SIGKILL)
        self.assertFalse(is_mounted(mount.path))


if __name__ == "__main__":
    CHECK = os.path.abspath(sys.argv.pop(1))
    HUNG_FS = os.path.abspath(sys.argv.pop(1))
    adopt_orphans()
    unittest.main(verbosity=2)
