#!/usr/bin/env python3
# PackMon - battery-pack cell-voltage logger
# SPDX-License-Identifier: GPL-3.0-or-later
"""packmon-log@ttyUSB0 under a real systemd: a Debian root booted with
systemd-nspawn (a throwaway overlay, its own network), a pty bound in as
/dev/ttyUSB0, the package installed in it.

    NspawnTest.py ROOT DEB

The last line reads "N passed, N failed"; the exposure score is printed.
"""
import fcntl
import os
import re
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows"))
from winesupport import Line, record, wait_until  # noqa: E402

ROOT, DEB = sys.argv[1:3]
UNIT = "packmon-log@ttyUSB0"
STATE = "/var/lib/packmon/ttyUSB0"


def descendants(pid):
    children = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            children += open(f"/proc/{pid}/task/{task}/children").read().split()
        except OSError:
            pass
    found = [int(c) for c in children]
    for child in list(found):
        found += descendants(child)
    return found


class Container:
    """One boot of the root; commands run in it through nsenter."""

    def __init__(self, line):
        # As udev makes a USB serial adapter: root's, group dialout (20 in Debian), 0660.
        os.chown(line.path, 0, 20)
        os.chmod(line.path, 0o660)
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["systemd-nspawn", "-q", "-b", "--register=no", "--keep-unit", "--volatile=overlay", "--private-network",
             "-D", ROOT, f"--bind={line.path}:/dev/ttyUSB0", f"--bind-ro={os.path.abspath(DEB)}:/tmp/packmon.deb"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.leader = wait_until(60, self.find_leader, "the container's init")
        state = wait_until(120, lambda: self.run("systemctl", "is-system-running").stdout.strip()
                           in ("running", "degraded") and "up", "the container to boot")
        assert state == "up"
        self.run("dpkg", "-i", "/tmp/packmon.deb", check=True)

    def find_leader(self):
        if self.process.poll() is not None:
            self.log.seek(0)
            raise AssertionError("systemd-nspawn ended: " + self.log.read().decode(errors="replace"))
        for pid in descendants(self.process.pid):
            status = open(f"/proc/{pid}/status").read()
            if re.search(r"^NSpid:\s+\d+\s+1$", status, re.M):
                return pid
        return None

    def run(self, *command, check=False):
        done = subprocess.run(["nsenter", "-t", str(self.leader), "-a", "--", *command],
                              capture_output=True, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"{' '.join(command)}: {done.stdout}{done.stderr}")
        return done

    def show(self, unit, what):
        return self.run("systemctl", "show", "-P", what, unit).stdout.strip()

    def journal(self, unit):
        return self.run("journalctl", "-q", "-o", "cat", "-u", unit).stdout

    def sql(self, query):
        return self.run("sqlite3", f"file:{STATE}/PackMonSessions.sqlite?mode=ro", query).stdout.strip()

    def close(self):
        self.process.send_signal(signal.SIGTERM)  # nspawn halts the container on SIGTERM
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            # Its init killed takes every process of the container with it: none
            # may outlive the test holding a pty of this machine.
            os.kill(self.leader, signal.SIGKILL)
            self.process.kill()
            self.process.wait()


def release_exclusive(line):
    """A real adapter's tty is freed on its last close, and its exclusive
    flag with it; a pty's lives on with its master. So the test does for the
    pty what that last close does for a device (root may open it still)."""
    port = os.open(line.path, os.O_RDWR | os.O_NOCTTY)
    fcntl.ioctl(port, termios.TIOCNXCL)
    os.close(port)


def feed(line, first, count):
    try:
        line.send(b"".join(record(i) for i in range(first, first + count)))
    except AssertionError:
        pass  # nobody reads between a kill and the restart


def test_the_service_logs_restarts_stops_cleanly_and_scores_ok(box, line):
    box.run("systemctl", "enable", "--now", UNIT, check=True)
    wait_until(60, lambda: box.show(UNIT, "ActiveState") == "active", "the service to start")
    pid = box.show(UNIT, "MainPID")
    user = box.run("ps", "-o", "user=", "-p", pid).stdout.strip()
    assert user not in ("root", ""), f"it runs as {user!r}"
    line.send(b"$TIMEVALUE;250\r\n")
    wait_until(60, lambda: feed(line, 0, 10) or box.sql("SELECT count(*) FROM readings").isdigit()
               and int(box.sql("SELECT count(*) FROM readings")) >= 10, "readings in /var/lib/packmon/ttyUSB0")
    token = box.run("cat", f"{STATE}/PackMonWeb.token", check=True).stdout.strip()
    status = box.run("curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", f"Authorization: Bearer {token}",
                     "http://127.0.0.1:8750/api/status").stdout
    assert status == "200", f"the dashboard on loopback answered {status!r}"
    box.run("kill", "-9", pid, check=True)
    wait_until(30, lambda: box.show(UNIT, "MainPID") != pid, "the killed logger to be gone")
    release_exclusive(line)
    wait_until(60, lambda: box.show(UNIT, "MainPID") not in ("0", pid) and box.show(UNIT, "ActiveState") == "active",
               "the restart after kill -9")
    wait_until(60, lambda: feed(line, 10, 4) or box.sql("SELECT count(*) FROM sessions") == "2", "a second session")
    box.run("systemctl", "stop", UNIT, check=True)
    reasons = box.sql("SELECT coalesce(end_reason, '-') FROM sessions ORDER BY id").split()
    assert reasons[0] == "interrupted" and reasons[1] not in ("interrupted", "-"), reasons
    security = box.run("systemd-analyze", "security", "--no-pager", UNIT).stdout
    score = re.search(r"Overall exposure level for \S+: ([\d.]+) (\w+)", security)
    assert score and score.group(2) in ("OK", "SAFE"), security[-400:]
    print(f"systemd-analyze security {UNIT}: {score.group(1)} {score.group(2)}")
    # Qt's regular expressions (a --duration) under the unit's memory and call limits.
    run = box.run("systemd-run", "--wait", "--pipe", "-q", "-p", "MemoryDenyWriteExecute=yes", "-p",
                  "SystemCallFilter=@system-service", "-p", "SystemCallArchitectures=native", "/usr/bin/packmon-log",
                  "--sim", "--duration", "2s", "--web", "off", "--journal", "/root/mdwe.sqlite", "--settings",
                  "/root/mdwe.ini")
    assert run.returncode == 0 and "Logging from" in run.stdout + run.stderr, run.stdout + run.stderr


def test_a_vanished_pty_is_said_once_and_the_service_stays_up(box, line):
    box.run("systemctl", "start", UNIT, check=True)
    wait_until(60, lambda: box.show(UNIT, "ActiveState") == "active", "the service to start")
    wait_until(60, lambda: feed(line, 0, 2) or "Logging from" in box.journal(UNIT), "logging")
    line.hang_up()
    wait_until(60, lambda: "monitor disconnected" in box.journal(UNIT), "the hang-up to be said")
    assert box.journal(UNIT).count("monitor disconnected") == 1
    assert box.show(UNIT, "ActiveState") == "active" and box.show(UNIT, "NRestarts") == "0"
    box.run("systemctl", "stop", UNIT, check=True)


def test_a_missing_device_is_one_line_a_try_no_faster_than_the_limit(box, line):
    box.run("systemctl", "start", "--no-block", "packmon-log@ttyUSB9", check=True)
    started = time.monotonic()
    wait_until(60, lambda: box.show("packmon-log@ttyUSB9", "NRestarts") == "1", "one restart")
    elapsed = time.monotonic() - started
    lines = [t for t in box.journal("packmon-log@ttyUSB9").splitlines() if "ttyUSB9" in t and "cannot" in t.lower()]
    box.run("systemctl", "stop", "packmon-log@ttyUSB9")
    assert elapsed >= 9, f"restarted after {elapsed:.1f} s"
    assert 1 <= len(lines) <= 2, lines


def main():
    tests = [(name, test) for name, test in globals().items() if name.startswith("test_")]
    failed = 0
    for name, test in tests:
        line = Line()
        box = None
        try:
            box = Container(line)
            test(box, line)
            print(f"PASS {name}", flush=True)
        except Exception as error:  # noqa: BLE001 - every failure is reported, then the next test runs
            failed += 1
            print(f"FAIL {name}: {error}", flush=True)
        finally:
            if box:
                box.close()
    print(f"{len(tests) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
