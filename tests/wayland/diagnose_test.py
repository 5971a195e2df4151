#!/usr/bin/python3
"""`parlance --diagnose` inside a headless Wayland desktop: one line per question, and the
routes each compositor's offers lead to (no portal runs in these desktops)."""
import os
import subprocess
import sys

EXPECTED = {
    "sway": {
        "Desktop": "sway (wayland: wlroots)",
        "Clipboard route": "wlr data control (zwlr_data_control_manager_v1)",
        "Paste route": "X11 windows: XTest; native Wayland windows: virtual keyboard (zwp_virtual_keyboard_v1)",
    },
    "mutter": {
        "Desktop": "GNOME (wayland: gnome)",
        "Clipboard route": "X11 CLIPBOARD selection",
        "Paste route": "X11 windows: XTest; native Wayland windows: none (the text stays on the clipboard)",
    },
    "kwin": {
        "Desktop": "KDE (wayland: kde)",
        "Clipboard route": "wlr data control (zwlr_data_control_manager_v1)",
        "Paste route": "X11 windows: XTest; native Wayland windows: none (the text stays on the clipboard)",
    },
}
QUESTIONS = ["Session type", "Desktop", "Qt platform", "Accessibility bus", "Clipboard route", "Paste route",
             "Typing route", "Trigger route", "Tray"]


def main():
    executable = sys.argv[1]
    compositor = os.environ["PARLANCE_TEST_COMPOSITOR"]
    run = subprocess.run([executable, "--diagnose"], capture_output=True, text=True, timeout=60, check=False)
    print(run.stdout)
    failures = []
    if run.returncode != 0:
        failures.append(f"exit status {run.returncode}: {run.stderr}")
    lines = run.stdout.splitlines()
    answers = dict(line.split(": ", 1) for line in lines if ": " in line)
    if [line.split(": ", 1)[0] for line in lines] != QUESTIONS:
        failures.append(f"the lines are not one per question: {lines}")
    expected = {"Session type": "wayland", "Qt platform": "xcb (an X11 client through XWayland)"}
    expected.update(EXPECTED[compositor])
    for question, answer in expected.items():
        if answers.get(question) != answer:
            failures.append(f"{question}: {answers.get(question)!r}, expected {answer!r}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
