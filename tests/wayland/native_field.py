"""Native Wayland targets: a GTK 3 window with text fields (tests/insertion/programs/text_fields_gtk.py
under GDK_BACKEND=wayland), driven through its line protocol, its text read from GTK itself; and the
foot terminal, off the accessibility bus, whose program writes what it receives to a file; and
Chromium on Wayland, whose page shows its textarea's text in the window title that sway reports."""

import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import real_apps  # noqa: E402

PROGRAM = Path(__file__).resolve().parent.parent / "insertion/programs/text_fields_gtk.py"


class NativeField:
    def __init__(self, title="Native field", environment=None):
        environment = dict(environment or os.environ, GDK_BACKEND="wayland")
        self.process = subprocess.Popen(["/usr/bin/python3", str(PROGRAM), "--title", title], env=environment,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = json.loads(self.process.stdout.readline() or "{}")
        if not ready.get("ready"):
            raise RuntimeError("the native text field program did not start")
        self.pid = ready["pid"]

    def ask(self, command, **arguments):
        self.process.stdin.write(json.dumps(dict(arguments, command=command)) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def focus(self, seconds=15):
        """Focuses the single-line field and waits until the compositor made its window active."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.ask("focus")
            state = self.ask("read")
            if state.get("active") and state.get("focus") == "single":
                return state
            time.sleep(0.2)
        raise RuntimeError(f"the native window never became active: {state}")

    def read(self):
        return self.ask("read")

    def close(self):
        if self.process.poll() is None:
            try:
                self.ask("quit")
                self.process.wait(5)
            except (OSError, ValueError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


def sway_windows():
    """sway's windows (tree nodes of a process), the focused one first."""
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True, timeout=10,
                                     check=True).stdout)
    nodes, windows = [tree], []
    while nodes:
        node = nodes.pop()
        if node.get("pid"):
            windows.insert(0 if node.get("focused") else len(windows), node)
        nodes += node.get("nodes", []) + node.get("floating_nodes", [])
    return windows


def sway_focused_window():
    """sway's focused window (its tree node), or None."""
    windows = sway_windows()
    return windows[0] if windows and windows[0].get("focused") else None


class SwayWindowField:
    """A program's window on sway, which takes the focus and holds the text in `text()`."""

    def __init__(self, command, environment):
        self.process = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def focus(self, seconds=15):
        """Waits until sway gives the window the focus, as it does a new window."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            focused = sway_focused_window()
            if focused and focused.get("pid") == self.pid:
                return
            subprocess.run(["swaymsg", f"[pid={self.pid}] focus"], capture_output=True, timeout=10, check=False)
            time.sleep(0.2)
        raise RuntimeError(f"the window of pid {self.pid} never took the focus")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class TerminalField(SwayWindowField):
    """foot running `cat` without line editing or echo: every byte it receives goes to `path`."""

    def __init__(self, path, environment=None):
        self.path = path
        path.write_text("")
        super().__init__(["foot", "--title", "Terminal notes", "sh", "-c", 'stty -icanon -echo && exec cat >> "$0"',
                          str(path)], environment)

    def text(self):
        return self.path.read_text(encoding="utf-8", errors="replace")


class ChromiumField(SwayWindowField):
    """Chromium on Wayland with a page whose textarea fills the window and shows its text, hex-coded,
    in the title, read from sway's tree."""

    def __init__(self, home, environment=None):
        page = real_apps.FieldInTitle(home / "notes.html")
        super().__init__(real_apps.chromium_command(home, page) + ["--ozone-platform=wayland"], environment)
        real_apps.wait_until(lambda: self.text() is not None, 90, "Chromium to show its page's field in the title")

    def text(self):
        for window in sway_windows():
            found = re.search(r"\[([0-9a-f]*)\]", window.get("name") or "")
            if window.get("pid") == self.pid and found:
                return bytes.fromhex(found.group(1)).decode("utf-8", "replace")
        return None
