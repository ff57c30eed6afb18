#!/usr/bin/env python3
# PackMon - battery-pack cell-voltage logger
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows window under Wine beside the Linux one, both on Xvfb and
logging from a pty at the line rate (220 records a second):

  - PackMon.exe from its start to the first chart drawn;
  - the CPU of each window's process over the run's last SECONDS.

    WineWindowBench.py LINUX_BUILD WINDOWS_BUILD SOURCE_DIR [SECONDS]

Indicative: Wine adds its own threads and its X driver, and the machine is
shared. Run it after `make windows` and a Linux build (make bench-windows).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows"))
from winesupport import Builds, Line, Wine, Xvfb, record, screenshot, wait_until  # noqa: E402

BUILDS = Builds(*sys.argv[1:4])
SECONDS = int(sys.argv[4]) if len(sys.argv) > 4 else 60
RATE = 220
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def process_named(name):
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if open(f"/proc/{pid}/comm").read().strip() == name:
                return int(pid)
        except OSError:
            continue
    return None


def feed(line, first_index, seconds):
    """The line rate, eleven records every 50 ms; the CPU of the last
    three quarters of the run is what counts."""
    index = first_index
    begun = time.monotonic()
    while time.monotonic() - begun < seconds:
        line.send(b"".join(record(i) for i in range(index, index + RATE // 20)))
        index += RATE // 20
        time.sleep(max(0.0, begun + (index - first_index) / RATE - time.monotonic()))
    return index


def measure(start, name, line, display, helper=None):
    """From the start to the first chart, and the share of a core the
    program (and a helper process it needs, Wine's server) takes."""
    env = dict(os.environ, DISPLAY=display)
    started = time.monotonic()
    app = start()
    try:
        wait_until(60, lambda: subprocess.run(["xdotool", "search", "--name", "^PackMon$"], env=env,
                                              capture_output=True, text=True).stdout.split(), "the window")
        line.send(b"$TIMEVALUE;250\r\n")
        work = tempfile.mkdtemp()
        blank = screenshot(env, os.path.join(work, "blank.png"))
        index = 0

        def drawn():
            nonlocal index
            line.send(b"".join(record(i) for i in range(index, index + 2)))
            index += 2
            return screenshot(env, os.path.join(work, "now.png")) != blank

        wait_until(60, drawn, "the first chart")
        first_chart = time.monotonic() - started
        shutil.rmtree(work, ignore_errors=True)
        pids = [wait_until(10, lambda: process_named(name), f"the process {name}")]
        if helper:
            pids.append(wait_until(10, lambda: process_named(helper), f"the process {helper}"))
        index = feed(line, index, SECONDS / 4)
        cpu, wall = [cpu_seconds(pid) for pid in pids], time.monotonic()
        feed(line, index, SECONDS * 3 / 4)
        shares = [(cpu_seconds(pid) - was) / (time.monotonic() - wall) for pid, was in zip(pids, cpu)]
        return first_chart, shares
    finally:
        app.kill()
        app.wait()


def main():
    xvfb = Xvfb()
    try:
        wine = Wine(os.path.join(BUILDS.windows, "wine-bench"), xvfb.display)
        line = Line(wine, 8, registry=True)
        folder = tempfile.mkdtemp()
        shutil.copytree(BUILDS.stage, os.path.join(folder, "PackMon"))
        windows = measure(lambda: wine.start(os.path.join(folder, "PackMon", "PackMon.exe"), "--port", "COM8",
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
                          "PackMon.exe", line, xvfb.display, "wineserver64")
        line.hang_up()
        wine.close()
        shutil.rmtree(folder, ignore_errors=True)

        linux_line = Line()
        folder = tempfile.mkdtemp()
        shutil.copy(os.path.join(BUILDS.linux, "app", "PackMon"), folder)
        env = dict(os.environ, DISPLAY=xvfb.display, QT_QPA_PLATFORM="xcb")
        linux = measure(lambda: subprocess.Popen([os.path.join(folder, "PackMon"), "--port", linux_line.path],
                                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
                        "PackMon", linux_line, xvfb.display)
        linux_line.hang_up()
        shutil.rmtree(folder, ignore_errors=True)
    finally:
        xvfb.close()
    print(f"start to the first chart: PackMon.exe under Wine {windows[0]:.1f} s, PackMon on Linux {linux[0]:.1f} s")
    print(f"CPU at the line rate over the last {SECONDS * 3 // 4} s of {SECONDS} s: "
          f"PackMon.exe under Wine {100 * windows[1][0]:.1f} % of a core (and {100 * windows[1][1]:.1f} % "
          f"in Wine's server), PackMon on Linux {100 * linux[1][0]:.1f} %")


if __name__ == "__main__":
    main()
