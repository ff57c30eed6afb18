#!/usr/bin/env python3
# PackMon - battery-pack cell-voltage logger
# SPDX-License-Identifier: GPL-3.0-or-later
"""The programs built for an ARM box, run under qemu-user against real
things: a pty as the monitor, the journal, the report, the dashboard's
HTTP, and the amd64 converter's bytes.

    QemuTest.py NATIVE_BUILD CROSS_BUILD SOURCE_DIR

The emulator is the one the cross build's toolchain names. The last line
reads "N passed, N failed".
"""
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows"))
from winesupport import Line, Output, journal_readings, record, run_tests, wait_until  # noqa: E402

NATIVE, CROSS, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
CACHE = open(os.path.join(CROSS, "CMakeCache.txt")).read()
# The emulator the build's toolchain file names (qemu-aarch64 -L /, say).
TOOLCHAIN = open(re.search(r"^CMAKE_TOOLCHAIN_FILE:\w+=(.*)$", CACHE, re.M).group(1)).read()
EMULATOR = [re.search(r"^set\(PACKMON_CROSS_QEMU (\S+)\)", TOOLCHAIN, re.M).group(1), "-L", "/"]


def tool(name):
    return [*EMULATOR, os.path.join(CROSS, "tools", name)]


def fetch(url, token):
    request = urllib.request.Request(url, headers={"Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return answer.status, answer.read().decode()


def test_logger_logs_a_pty_monitor_reports_and_serves():
    work = tempfile.mkdtemp()
    try:
        line = Line()
        journal, report = os.path.join(work, "journal.sqlite"), os.path.join(work, "report.html")
        logger = subprocess.Popen(tool("packmon-log") + ["--port", line.path, "--journal", journal, "--settings",
                                                         os.path.join(work, "PackMon.Ini"), "--web", "127.0.0.1:0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = Output(logger)
        url = wait_until(120, lambda: re.search(r"Web dashboard: (http://[^/\s]+)/", out.read()),
                         "the dashboard's line").group(1)
        token = open(os.path.join(work, "PackMonWeb.token")).read().strip()
        line.send(b"$TIMEVALUE;250\r\n" + b"".join(record(i) for i in range(40)))
        rows = wait_until(60, lambda: len(journal_readings(journal)) >= 40 and journal_readings(journal),
                          "40 readings in the journal")
        assert len(rows) == 40, rows
        status, body = fetch(url + "/api/status", token)
        assert status == 200 and json.loads(body)["session"]["id"] >= 1, body
        status, body = fetch(url + "/metrics", token)
        assert status == 200 and re.search(r"^packmon_readings_total\{[^}]*\} 40$", body, re.M), body
        logger.send_signal(signal.SIGTERM)
        logger.wait(timeout=60)
        assert logger.returncode == 0, out.read()
        line.hang_up()
        db = sqlite3.connect(f"file:{journal}?mode=ro", uri=True)
        assert db.execute("SELECT count(*) FROM sessions WHERE ended_utc IS NOT NULL").fetchone()[0] == 1
        db.close()
        # packmon-log --report runs packmon-report as a program of its own, which
        # needs a binfmt handler here: the report is asked of it under qemu instead.
        subprocess.run(tool("packmon-report") + ["--latest", "--journal", journal, "--settings",
                                                 os.path.join(work, "PackMon.Ini"), "-o", report],
                       check=True, capture_output=True)
        assert "<td>40</td>" in open(report, encoding="utf-8").read(), "the report lacks the 40 readings"
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_converter_writes_the_same_bytes_as_the_native_build():
    work = tempfile.mkdtemp()
    try:
        sample = os.path.join(SOURCE, "examples", "Sample.PackMonComms")
        for name, command in (("native", [os.path.join(NATIVE, "tools", "packmon-convert")]),
                              ("cross", tool("packmon-convert"))):
            subprocess.run(command + [sample, "--csv", os.path.join(work, f"{name}.CSV"), "--graphs",
                                      os.path.join(work, f"{name}.PackMonGraphs")],
                           check=True, stdout=subprocess.DEVNULL)
        for extension in ("CSV", "PackMonGraphs"):
            native = open(os.path.join(work, f"native.{extension}"), "rb").read()
            cross = open(os.path.join(work, f"cross.{extension}"), "rb").read()
            assert len(native) > 1000 and native == cross, f"the {extension} files differ"
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_package_is_for_the_architecture_and_runs_from_its_files():
    version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", CACHE, re.M).group(1)
    arch = re.search(r"^set\(PACKMON_CROSS_DEB_ARCH (\S+)\)", TOOLCHAIN, re.M).group(1)
    deb = os.path.join(CROSS, f"packmon_{version}_{arch}.deb")
    fields = subprocess.run(["dpkg-deb", "-f", deb, "Architecture", "Depends"], capture_output=True, text=True,
                            check=True).stdout
    assert f"Architecture: {arch}" in fields, fields
    for library in ("libqt6widgets6", "libmicrohttpd12", "libmosquitto1", "libsqlite3-0", "qt6-qpa-plugins"):
        assert library in fields, f"Depends lacks {library}: {fields}"
    work = tempfile.mkdtemp()
    try:
        subprocess.run(["dpkg-deb", "-x", deb, work], check=True)
        shown = subprocess.run([*EMULATOR, os.path.join(work, "usr", "bin", "packmon-log"), "--help"],
                               capture_output=True, text=True, timeout=60)
        assert shown.returncode == 0 and "usage: packmon-log" in shown.stdout, shown.stderr
        assert os.path.exists(os.path.join(work, "usr", "share", "packmon", "udev", "60-packmon-autostart.rules"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    return run_tests([(name, test) for name, test in globals().items() if name.startswith("test_")])

if __name__ == "__main__":
    sys.exit(main())
