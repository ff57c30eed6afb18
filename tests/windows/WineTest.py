#!/usr/bin/env python3
# PackMon - battery-pack cell-voltage logger
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows programs under Wine against the Linux side of real things:
a pty mapped as a COM port, the Linux build's converter, Xvfb for the
window, and the setup program.

    WineTest.py LINUX_BUILD WINDOWS_BUILD SOURCE_DIR [TEST ...]

Each test runs in a Wine prefix of its own making (under WINDOWS_BUILD),
with one wineserver kept up. The last line reads "N passed, N failed".
"""
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winesupport import (Builds, Line, Output, Wine, Xvfb, journal_readings, record, run_tests,  # noqa: E402
                         screenshot, wait_until)

BUILDS = Builds(*sys.argv[1:4])
LINUX, WINDOWS, SOURCE = BUILDS.linux, BUILDS.windows, BUILDS.source
STAGE, SETUP, PREFIX = BUILDS.stage, BUILDS.setup, BUILDS.prefix
ONLY = sys.argv[4:]


# --- The tests ----------------------------------------------------------------------


def test_serial_layer_bytes_both_ways():
    """SerialCommClass on Win32 calls: writes reach the pty, reads bring a
    capture cut at random places back whole."""
    wine = Wine(PREFIX)
    try:
        line = Line(wine, 7)
        tests = os.path.join(WINDOWS, "tests", "packmon_core_tests.exe")
        env = dict(wine.env, PACKMON_TEST_COM="COM7")
        # To a file: Wine's helper processes inherit a pipe and keep it open.
        log = tempfile.TemporaryFile()
        run = subprocess.Popen(["wine", tests, "--gtest_filter=Win32Serial.*"], env=env, stdout=log,
                               stderr=subprocess.STDOUT)
        heard = b""
        deadline = time.monotonic() + 60
        while b"HELLO FROM WINDOWS\r\n" not in heard and time.monotonic() < deadline:
            try:
                os.set_blocking(line.master, False)
                heard += os.read(line.master, 256)
            except BlockingIOError:
                time.sleep(0.05)
        assert b"HELLO FROM WINDOWS\r\n" in heard, f"the port's write did not arrive: {heard!r}"
        data = b"".join(record(i) for i in range(200)) + b"END\r\n"
        cut = random.Random(7)
        at = 0
        while at < len(data):
            step = cut.randint(1, 90)
            line.send(data[at:at + step])
            at += step
            time.sleep(0.002)
        run.wait(timeout=60)
        log.seek(0)
        text = log.read().decode("utf-8", "replace")
        assert run.returncode == 0 and "1 test from" in text and "PASSED" in text, text
        line.hang_up()
    finally:
        wine.close()


def test_logger_on_a_com_port_keeps_every_record_and_reconnects():
    wine = Wine(PREFIX)
    work = tempfile.mkdtemp(dir=wine.drive("users"))
    try:
        line = Line(wine, 7)
        journal = os.path.join(work, "journal.sqlite")
        logger = wine.start(os.path.join(STAGE, "packmon-log.exe"), "--port", "COM7", "--journal",
                            "Z:" + journal.replace("/", "\\"), "--settings",
                            "Z:" + os.path.join(work, "PackMon.Ini").replace("/", "\\"), "--web", "127.0.0.1:0",
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = Output(logger)
        wait_until(60, lambda: out.has("Logging from COM7"), "the logger to start")
        line.send(b"$TIMEVALUE;250\r\n" + b"".join(record(i) for i in range(30)))
        rows = wait_until(30, lambda: len(journal_readings(journal)) >= 30 and journal_readings(journal),
                          "30 readings in the journal")
        assert len(rows) == 30, rows
        line.hang_up()
        wait_until(30, lambda: out.has("monitor disconnected from COM7"), "the hang-up to be said")
        line = Line(wine, 7)
        wait_until(30, lambda: out.has("monitor reconnected on COM7"), "the reconnection")
        line.send(b"".join(record(i) for i in range(30, 40)))
        wait_until(30, lambda: len(journal_readings(journal)) >= 40, "the readings after the reconnection")
        assert out.read().count("monitor disconnected") == 1, out.text
        # Ctrl+C: Wine hands the terminal's SIGINT to the console handler.
        logger.send_signal(signal.SIGINT)
        try:
            logger.wait(timeout=30)
        except subprocess.TimeoutExpired:
            logger.kill()
            raise AssertionError("Ctrl+C did not end the logger")
        line.hang_up()
        assert len(journal_readings(journal)) == 40
        db = sqlite3.connect(f"file:{journal}?mode=ro", uri=True)
        ended = db.execute("SELECT count(*) FROM sessions WHERE ended_utc IS NOT NULL").fetchone()[0]
        db.close()
        assert ended == 1, "the session was not ended cleanly"
    finally:
        wine.close()
        shutil.rmtree(work, ignore_errors=True)


def test_converter_writes_the_same_bytes_as_the_linux_build():
    wine = Wine(PREFIX)
    work = tempfile.mkdtemp()
    try:
        sample = os.path.join(SOURCE, "examples", "Sample.PackMonComms")
        for name, command in (("linux", [os.path.join(LINUX, "tools", "packmon-convert")]),
                              ("windows", ["wine", os.path.join(STAGE, "packmon-convert.exe")])):
            csv = os.path.join(work, f"{name}.CSV")
            graphs = os.path.join(work, f"{name}.PackMonGraphs")
            arguments = [sample, "--csv", csv, "--graphs", graphs]
            if name == "windows":
                arguments = ["Z:" + a.replace("/", "\\") if a.startswith("/") else a for a in arguments]
            subprocess.run(command + arguments, env=wine.env, check=True, stdout=subprocess.DEVNULL)
        for extension in ("CSV", "PackMonGraphs"):
            linux = open(os.path.join(work, f"linux.{extension}"), "rb").read()
            windows = open(os.path.join(work, f"windows.{extension}"), "rb").read()
            assert len(linux) > 1000 and linux == windows, f"the {extension} files differ"
    finally:
        wine.close()
        shutil.rmtree(work, ignore_errors=True)


def test_window_logs_from_a_com_port_and_draws_the_chart():
    work = tempfile.mkdtemp()
    xvfb = Xvfb()
    display = xvfb.display
    wine = None
    app = None
    try:
        wine = Wine(PREFIX, display)
        line = Line(wine, 8, registry=True)
        folder = os.path.join(work, "PackMon")
        shutil.copytree(STAGE, folder)
        started = time.monotonic()
        app = wine.start(os.path.join(folder, "PackMon.exe"), "--port", "COM8", stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=display)
        wait_until(60, lambda: subprocess.run(["xdotool", "search", "--name", "^PackMon$"], env=env,
                                              capture_output=True, text=True).stdout.split(), "the window")
        line.send(b"$TIMEVALUE;250\r\n")
        before = screenshot(env, os.path.join(work, "before.png"))
        index = 0

        def drawn():
            nonlocal index
            line.send(b"".join(record(i) for i in range(index, index + 4)))
            index += 4
            return screenshot(env, os.path.join(work, "after.png")) != before and index > 20

        try:
            wait_until(60, drawn, "the chart to draw the readings")
        finally:
            shutil.copy(os.path.join(work, "after.png"), os.path.join(WINDOWS, "PackMon-under-Wine.png"))
        first_chart = time.monotonic() - started
        for _ in range(20):
            line.send(b"".join(record(i) for i in range(index, index + 4)))
            index += 4
            time.sleep(0.25)
        screenshot(env, os.path.join(WINDOWS, "PackMon-under-Wine.png"))
        print(f"  start to the first chart: {first_chart:.1f} s (screenshot {WINDOWS}/PackMon-under-Wine.png)")
        # Closed as a user closes it, it writes its settings and exit files
        # beside itself, as an unzipped copy does.
        window = subprocess.run(["xdotool", "search", "--name", "^PackMon$"], env=env, capture_output=True,
                                text=True).stdout.split()[0]
        subprocess.run(["xdotool", "key", "--window", window, "alt+F4"], env=env, stderr=subprocess.DEVNULL)
        app.wait(timeout=60)
        app = None
        for name in ("PackMon.Ini", "PackMon.PackMonComms", "PackMon.PackMonGraphs", "PackMon.Errors"):
            assert os.path.exists(os.path.join(folder, name)), f"no {name} beside the portable copy"
        line.hang_up()
    finally:
        if app:
            app.kill()
        if wine:
            wine.close()
        xvfb.close()
        shutil.rmtree(work, ignore_errors=True)


def test_setup_installs_silently_starts_and_uninstalls():
    wine = Wine(PREFIX)
    user = os.path.join(wine.drive("users"), os.environ.get("USER", "root"), "AppData")
    # What an earlier run left in the prefix would pass for this run's.
    for folder in ("Roaming", "Local"):
        shutil.rmtree(os.path.join(user, folder, "PackMon"), ignore_errors=True)
    try:
        wine.run(SETUP, "/S", check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        installed = wine.drive("Program Files/PackMon")
        for name in ("PackMon.exe", "packmon-log.exe", "Qt6Core.dll", "platforms/qwindows.dll", "Uninstall.exe"):
            assert os.path.exists(os.path.join(installed, name)), f"{name} was not installed"
        # Installed, it keeps its settings in the user's roaming folder and
        # its data (the journal) in the local one, none under Program Files.
        app = wine.start(os.path.join(installed, "PackMon.exe"),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(60, lambda: os.path.isdir(os.path.join(user, "Roaming", "PackMon")),
                       "the installed window to make %APPDATA%\\PackMon")
        finally:
            app.kill()
            app.wait()
        wine.run(os.path.join(installed, "packmon-log.exe"), "--sim", "--duration", "2s", "--web", "127.0.0.1:0",
                 check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert os.path.exists(os.path.join(user, "Local", "PackMon", "PackMonSessions.sqlite")), \
            "the installed logger's journal is not in %LOCALAPPDATA%\\PackMon"
        written = [f for f in os.listdir(installed) if f.startswith("PackMon") and not f.endswith(".exe")]
        assert not written, f"{written} written under Program Files"
        wine.run(os.path.join(installed, "Uninstall.exe"), "/S", check=True)
        wait_until(60, lambda: not os.path.exists(os.path.join(installed, "PackMon.exe")), "the uninstaller")
        wait_until(30, lambda: not os.path.exists(installed), "the install folder to go")
    finally:
        wine.close()


def main():
    tests = [(name, test) for name, test in globals().items() if name.startswith("test_")]
    if ONLY:
        tests = [(name, test) for name, test in tests if any(word in name for word in ONLY)]
    return run_tests(tests)


if __name__ == "__main__":
    sys.exit(main())
