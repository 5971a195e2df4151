"""A native Wayland GTK 3 window with text fields (tests/insertion/programs/text_fields_gtk.py
under GDK_BACKEND=wayland), driven through its line protocol: its text is read from GTK itself."""

import json
import os
import subprocess
import time
from pathlib import Path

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
