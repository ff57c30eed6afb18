# PackMon - battery-pack cell-voltage logger
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the Windows tests and benchmarks share: a Wine prefix and its
server, a pty mapped as a COM port, an X server, a program's output."""
import os
import pty
import sqlite3
import subprocess
import time
import tty


class Builds:
    """Where the Linux and the Windows builds are, and what the latter made."""

    def __init__(self, linux, windows, source):
        self.linux, self.windows, self.source = (os.path.abspath(a) for a in (linux, windows, source))
        cache = open(os.path.join(self.windows, "CMakeCache.txt")).read()
        self.version = cache.split("CMAKE_PROJECT_VERSION:STATIC=")[1].split()[0]
        self.stage = os.path.join(self.windows, "package", f"PackMon-{self.version}-win64")
        self.setup = os.path.join(self.windows, f"PackMon-{self.version}-win64-setup.exe")
        self.prefix = os.path.join(self.windows, "wine-test")


def record(index):
    return f"$1;{index};0;3318;3328;3317;3332;3310;3324;3317;3325;26571\r\n".encode()


def wait_until(seconds, check, what):
    limit = time.monotonic() + seconds
    while time.monotonic() < limit:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class Wine:
    """One Wine prefix and its server; started with the display given."""

    def __init__(self, prefix, display=None):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)
        if display:
            self.env["DISPLAY"] = display
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run(["wine", "wineboot", "-i"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.restart()

    def restart(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)
        self.server = subprocess.Popen(["wineserver", "-p", "-f"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, *args, **kw):
        return subprocess.run(["wine", *args], env=self.env, **kw)

    def start(self, *args, **kw):
        return subprocess.Popen(["wine", *args], env=self.env, **kw)

    def drive(self, path):
        return os.path.join(self.prefix, "drive_c", path)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        self.server.wait()


class Line:
    """A raw pty; with a Wine given, its slave end is what Wine calls COM n,
    through a dosdevices link (at once) or Wine's Ports key (read when the
    server starts)."""

    def __init__(self, wine=None, com=0, registry=False):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        if wine is None:
            return
        if registry:
            wine.run("reg", "add", r"HKLM\Software\Wine\Ports", "/v", f"COM{com}", "/t", "REG_SZ", "/d",
                     self.path, "/f", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            wine.restart()
        else:
            link = os.path.join(wine.prefix, "dosdevices", f"com{com}")
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(self.path, link)

    def send(self, data):
        os.set_blocking(self.master, False)
        try:
            os.write(self.master, data)
        except BlockingIOError:
            raise AssertionError(f"nobody reads {self.path}") from None

    def hang_up(self):
        os.close(self.master)
        os.close(self.slave)


class Output:
    """A program's merged output, read as it comes."""

    def __init__(self, process):
        self.process = process
        os.set_blocking(process.stdout.fileno(), False)
        self.text = ""

    def read(self):
        chunk = self.process.stdout.read()
        if chunk:
            self.text += chunk.decode("utf-8", "replace")
        return self.text

    def has(self, words):
        return words in self.read()


def journal_readings(path):
    try:
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
        rows = db.execute("SELECT * FROM readings ORDER BY seq").fetchall()
        db.close()
        return rows
    except sqlite3.Error:
        return []


class Xvfb:
    """An X server on a display it chooses itself (-displayfd)."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                                         "-nolisten", "tcp"], pass_fds=[write],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise AssertionError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.process.kill()
        self.process.wait()


def screenshot(env, path):
    dump = subprocess.run(["xwd", "-root", "-silent"], env=env, capture_output=True, check=True).stdout
    subprocess.run(["convert", "xwd:-", path], input=dump, check=True)
    return dump


def run_tests(tests):
    """Each (name, test) in turn, timed; every failure is said, then the next
    test runs. The last line reads "N passed, N failed"; the exit status."""
    passed = failed = 0
    for name, test in tests:
        began = time.monotonic()
        try:
            test()
            passed += 1
            print(f"PASS {name} ({time.monotonic() - began:.1f} s)", flush=True)
        except Exception as failure:  # noqa: BLE001 - every failure is reported, then the next test runs
            failed += 1
            print(f"FAIL {name} ({time.monotonic() - began:.1f} s): {failure!r}", flush=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0
