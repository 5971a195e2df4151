#!/usr/bin/python3
"""What every Wayland test relies on, inside scripts/with-wayland-desktop: keys from the test's
key driver land in a focused native GTK field, XWayland answers on DISPLAY, the accessibility bus
is on the session bus, and the microphone is the null sink's monitor."""

import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from native_field import NativeField  # noqa: E402

KEYS = Path(__file__).resolve().parent / "keys.py"
# GTK 3 ignores Ctrl chords from wtype (a keymap of its own per call) on sway: the keys arrive,
# the binding never fires.
CHORDS_REACH_GTK = {"mutter", "kwin"}


def output_of(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, timeout=20).stdout


def main():
    problems = []
    compositor = os.environ["PARLANCE_TEST_COMPOSITOR"]
    if os.environ.get("XDG_SESSION_TYPE") != "wayland" or not os.environ.get("WAYLAND_DISPLAY"):
        problems.append("the command does not see a Wayland session")
    if "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in output_of("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
        problems.append("XWayland's root window names no window manager")
    if "unix:" not in output_of("dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"):
        problems.append("the accessibility bus has no address")
    if "Default Source: parlance_test_sink.monitor" not in output_of("pactl", "info"):
        problems.append("the default source is not the null sink's monitor")
    if compositor == "sway" and '"sway"' not in output_of("swaymsg", "-t", "get_version", "-r"):
        problems.append("sway's IPC socket does not answer")

    field = NativeField()
    try:
        field.focus()
        subprocess.run([str(KEYS), "tap", "h", "i"], check=True, timeout=30)
        expected = "hiok"
        if compositor in CHORDS_REACH_GTK:
            # Select all, then type over the selection: the chord's modifier reached the field.
            subprocess.run([str(KEYS), "chord", "Control_L", "a"], check=True, timeout=30)
            expected = "ok"
        subprocess.run([str(KEYS), "tap", "o", "k"], check=True, timeout=30)
        deadline = time.monotonic() + 10
        while field.read()["single"] != expected and time.monotonic() < deadline:
            time.sleep(0.1)
        state = field.read()
        if state["single"] != expected:
            problems.append(f"the keys did not land in the native field as typed: {state['single']!r}")
    finally:
        field.close()

    for problem in problems:
        print(f"{compositor}: FAILED: {problem}")
    if not problems:
        print(f"{compositor}: the headless desktop is complete")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
