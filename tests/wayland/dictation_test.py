#!/usr/bin/python3
"""One dictation into a native Wayland text field, with the real executable, on a headless
compositor; one row per compositor.

    dictation_test.py COMPOSITOR --parlance PATH --models DIR [--output DIR]

Runs inside scripts/with-wayland-desktop COMPOSITOR. Parlance starts as a first-time user's does
(the small Whisper model from a loopback model repository, polishing off, the desktop's
accessibility on); a native GTK 3 window (GDK_BACKEND=wayland) has the focus. The row's trigger
starts the dictation, flite's speech plays into the null sink whose monitor is the microphone,
the trigger stops it, and the words must land in the native field. Checked besides: Parlance
chose Qt's xcb platform, captured the field's process as its target, anchored its panel for it,
and never took the focus (the field stays FOCUSED on the accessibility bus and its window
active); the dictation stays on the clipboard, which native programs paste (wl-paste) where the
compositor offers data control. A screenshot of the panel over the field goes to OUTPUT/<compositor>-panel.png.

The sway-foot and sway-chromium rows dictate into a window that sway focuses after the native
field had the focus: foot, off the accessibility bus (its program writes what it receives to a
file), and Chromium on Wayland (its page shows its textarea in the window title). The words must
land once, in that window, through the route the log records (for foot the terminal's chord
through the virtual keyboard), and the native field left behind must stay empty.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "e2e"))
import real_apps  # noqa: E402
from native_field import ChromiumField, NativeField, TerminalField  # noqa: E402

demo = real_apps.demo
Failed = real_apps.Failed
wait_until = real_apps.wait_until


def run_parlance_command(parlance, environment, option):
    subprocess.run([str(parlance), option], env=environment, check=True, timeout=30,
                   stdout=subprocess.DEVNULL)


def tap_twice(parlance, environment):
    # Two taps within the double-tap interval.
    run_parlance_command(parlance, environment, "--tap")
    run_parlance_command(parlance, environment, "--tap")


def toggle(parlance, environment):
    run_parlance_command(parlance, environment, "--toggle")


def control_double_tap(parlance, environment):
    # The desktop's own trigger once it is set up for Parlance (KWin's modifier-only shortcut,
    # sway's release binding): two lone taps of Ctrl from the seat's keyboard.
    subprocess.run([str(HERE / "keys.py"), "tap", "Control_L", "Control_L"], check=True, timeout=30)


TRIGGERS = {"tap": tap_twice, "toggle": toggle, "control": control_double_tap}

# row: the compositor and the trigger that starts and stops the dictation there. sway's release
# binding runs its command as sway's own user, which here is not the test's (sway refuses root), so
# the command it would run is run directly.
ROWS = {
    "sway": ("sway", "tap"),
    "mutter": ("mutter", "toggle"),
    "kwin": ("kwin", "control"),
    # KWin with the desktop's RemoteDesktop portal (tests/wayland/with-kde-portal) and a field that is
    # not on the accessibility bus, as Chromium's and terminals' are not: the text goes on the
    # clipboard and the paste chord through the portal.
    "kwin-portal": ("kwin", "tap"),
    # sway's focus on a window in front of a native field that is on the accessibility bus: foot,
    # which is not on it, and Chromium on Wayland.
    "sway-foot": ("sway", "tap"),
    "sway-chromium": ("sway", "tap"),
}
PORTAL_ROWS = {"kwin-portal"}
# row: the window sway focuses and the paste chord it takes, when its text is pasted.
FOCUSED_WINDOW_ROWS = {
    "sway-foot": (lambda home, environment: TerminalField(home / "typed.txt", environment), "Ctrl+Shift+V"),
    "sway-chromium": (ChromiumField, "Ctrl+V"),
}


def say(message):
    print(f"wayland-dictation: {message}", flush=True)


class Dictation:
    def __init__(self, compositor, arguments, home):
        self.row = compositor
        self.compositor = ROWS[compositor][0]
        self.through_portal = compositor in PORTAL_ROWS
        self.focused_window = FOCUSED_WINDOW_ROWS.get(compositor)
        self.trigger = TRIGGERS[ROWS[compositor][1]]
        self.arguments = arguments
        self.home = home
        self.environment = real_apps.user_environment(home)
        self.settings_home = home
        self.desktop_trigger = ROWS[compositor][1] == "control"
        if self.desktop_trigger:
            # Parlance sets the desktop's trigger up in the configuration folder the compositor reads.
            self.settings_home = Path(os.environ["HOME"])
            self.environment["XDG_CONFIG_HOME"] = os.environ["XDG_CONFIG_HOME"]
        # A user's session leaves Qt's choice of platform to the program.
        self.environment.pop("QT_QPA_PLATFORM", None)
        self.server = demo.ModelServer({"/whisper/ggml-tiny.bin": arguments.models / real_apps.WHISPER_FILE})
        self.parlance = None
        self.field = None
        self.window = None

    def log(self):
        try:
            return (self.home / "Parlance.log").read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def alive(self, condition):
        if self.parlance.poll() is not None:
            raise Failed(f"Parlance ended with status {self.parlance.returncode}")
        return condition()

    def start(self):
        real_apps.turn_accessibility_on()
        desktop_trigger = {"waylandTriggerOn": "true"} if self.desktop_trigger else {}
        real_apps.write_parlance_settings(self.settings_home, self.server, **desktop_trigger)
        with open(self.home / "parlance.out", "w") as output:
            self.parlance = subprocess.Popen([str(self.arguments.parlance)], env=self.environment, stdout=output,
                                             stderr=output, start_new_session=True)
        wait_until(lambda: self.alive(lambda: "Ready: double-tap" in self.log()), real_apps.START_DEADLINE,
                   "Parlance to start")
        wait_until(lambda: self.alive(lambda: "Whisper model loaded successfully" in self.log()),
                   real_apps.START_DEADLINE, "Parlance's speech model")
        if self.desktop_trigger:
            wait_until(lambda: self.alive(lambda: "Trigger taps come from the compositor" in self.log()), 30,
                       "Parlance to set up the desktop's trigger")
        field_environment = dict(self.environment, NO_AT_BRIDGE="1") if self.through_portal else self.environment
        self.field = NativeField("Native notes", field_environment)
        self.field.focus()
        if not self.through_portal:
            wait_until(lambda: self.alive(lambda: f"(pid {self.field.pid}), a Wayland client" in self.log()), 30,
                       "Parlance to learn of the native window's focus from the accessibility bus")
        if self.focused_window:
            self.window = self.focused_window[0](self.home, self.environment)
            self.window.focus()

    def target_text(self):
        return self.window.text() if self.window else self.field.read()["single"]

    def dictate(self):
        speech = self.home / "speech.wav"
        subprocess.run(["flite", "-voice", "slt", "-t", real_apps.SENTENCE, "-o", str(speech)], check=True)
        say(f"starting the dictation ({ROWS[self.row][1]})")
        self.trigger(self.arguments.parlance, self.environment)
        wait_until(lambda: self.alive(demo.is_recording), 30, "the recording to start")
        player = subprocess.Popen(["paplay", f"--device={demo.SINK}", str(speech)])
        time.sleep(1.0)
        # The panel shows while the speech plays, over the native window that keeps the focus.
        shot = self.arguments.output / f"{self.row}-panel.png"
        subprocess.run([str(HERE / "screenshot.py"), str(shot)], check=True, timeout=60)
        say(f"screenshot: {shot}")
        focus_while_recording = self.field.read()
        player.wait(60)
        time.sleep(0.5)
        say("stopping the dictation")
        self.trigger(self.arguments.parlance, self.environment)
        wait_until(lambda: self.alive(lambda: not demo.is_recording()), 30, "the recording to stop")
        landed = wait_until(lambda: self.alive(self.target_text), 120, "the text to land in the target")
        while True:
            time.sleep(1)
            now = self.target_text()
            if now == landed:
                break
            landed = now
        return focus_while_recording, landed

    def close(self):
        if self.window:
            self.window.close()
        if self.field:
            self.field.close()
        if self.parlance:
            real_apps.stop_group(self.parlance, 15)
        self.server.close()


def field_on_accessibility_bus(pid):
    """The native field's text, read through the accessibility bus while it holds FOCUSED."""
    reader = real_apps.FieldThroughAccessibility()
    reader.attach(None, None, pid)
    return reader.text()


# The clipboard each compositor takes from Parlance, which never has a window in front: data
# control where the compositor offers it; on GNOME the X11 selection, which mutter hands on.
CLIPBOARD_ROUTES = {"sway": "wlr data control", "kwin": "wlr data control", "mutter": "X11 CLIPBOARD selection"}


def clipboard_problems(compositor, log, dictated):
    problems = []
    if f"Clipboard route: {CLIPBOARD_ROUTES[compositor]}" not in log:
        problems.append(f"the clipboard route is not the {CLIPBOARD_ROUTES[compositor]}")
    if CLIPBOARD_ROUTES[compositor] == "wlr data control":
        pasted = subprocess.run(["wl-paste", "--no-newline"], capture_output=True, text=True, timeout=10,
                                check=False).stdout
        if pasted != dictated:
            problems.append(f"wl-paste gives {pasted!r}, not the dictation {dictated!r}")
    return problems


def check_portal_row(dictation, landed):
    """A field off the accessibility bus takes the text as a paste through the portal."""
    log = dictation.log()
    problems = []
    if "Keyboard: remote-desktop session" not in log or "started" not in log:
        problems.append("no remote-desktop session was started")
    history = demo.newest_history_text(str(dictation.arguments.parlance), dictation.environment)
    if landed != history:
        problems.append(f"the field holds {landed!r}, the history {history!r}")
    problems += clipboard_problems(dictation.compositor, log, history)
    return problems


def landing_problems(dictation, log, landed, target):
    """The target holds the dictation of the history once, with every spoken word, and native programs
    paste it from the clipboard."""
    problems = []
    history = demo.newest_history_text(str(dictation.arguments.parlance), dictation.environment)
    if landed != history:
        problems.append(f"{target} holds {landed!r}, the history {history!r}")
    problems += clipboard_problems(dictation.compositor, log, history)
    spoken = real_apps.words_of(landed)
    missing = [word for word in real_apps.ALL_WORDS if word not in spoken]
    if missing:
        problems.append(f"words missing from {target}: {', '.join(missing)}")
    return problems


def check_focused_window_row(dictation, landed):
    """The window sway focused takes the text once, through the route the log records, and the native
    field that had the focus before it takes nothing. foot is off the accessibility bus, so its text
    is pasted with the terminal's chord; Chromium's textarea may be written through the bus only
    where that write is read back."""
    log = dictation.log()
    pid = dictation.window.pid
    chord = dictation.focused_window[1]
    problems = []
    if not re.search(rf"Captured previous app early: .* \(pid {pid}, a Wayland client\)", log):
        problems.append(f"the captured target is not the focused window's process {pid}")
    written = "AX write confirmed by reading the field back" in log
    pasted = (f"Keyboard: paste chord {chord} through the virtual keyboard (zwp_virtual_keyboard_v1) into the native "
              "window in front") in log
    if written == pasted:
        recorded = "both an accessibility write and" if written else "neither an accessibility write nor"
        problems.append(f"the log records {recorded} a paste with {chord} through the virtual keyboard")
    if isinstance(dictation.window, TerminalField) and written:
        problems.append("an accessibility write was recorded for a terminal that is not on the accessibility bus")
    field = dictation.field.read()["single"]
    if field:
        problems.append(f"the native field that lost the focus received {field!r}")
    return problems + landing_problems(dictation, log, landed, "the focused window")


def check(dictation, focus_while_recording, landed):
    if dictation.through_portal:
        return check_portal_row(dictation, landed)
    if dictation.focused_window:
        return check_focused_window_row(dictation, landed)
    log = dictation.log()
    pid = dictation.field.pid
    problems = []
    if not re.search(r"Qt platform: xcb\b", log):
        problems.append("Parlance did not run on Qt's xcb platform")
    if not re.search(rf"Captured previous app early: .* \(pid {pid}, a Wayland client\)", log):
        problems.append(f"the captured target is not the native field's process {pid}")
    if "Anchoring the panel at the bottom centre of the pointer's screen" not in log:
        problems.append("the panel was not anchored for the native target")
    for moment, state in (("while recording", focus_while_recording), ("after the dictation", dictation.field.read())):
        if not state.get("active") or state.get("focus") != "single":
            problems.append(f"the native field lost the focus {moment}: {state}")
    try:
        through_accessibility = field_on_accessibility_bus(pid)
    except Failed as error:
        problems.append(f"the field does not hold FOCUSED on the accessibility bus: {error}")
        through_accessibility = None
    if through_accessibility is not None and through_accessibility != landed:
        problems.append(f"the accessibility bus reads {through_accessibility!r}, GTK holds {landed!r}")
    return problems + landing_problems(dictation, log, landed, "the field")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("compositor", choices=list(ROWS))
    parser.add_argument("--parlance", type=Path, required=True)
    parser.add_argument("--models", type=Path, required=True)
    parser.add_argument("--output", type=Path, default=Path("test-output/wayland"))
    arguments = parser.parse_args()
    if os.environ.get("PARLANCE_TEST_COMPOSITOR") != ROWS[arguments.compositor][0]:
        raise SystemExit(f"dictation_test.py runs inside scripts/with-wayland-desktop {ROWS[arguments.compositor][0]}")
    arguments.output.mkdir(parents=True, exist_ok=True)
    home = Path(tempfile.mkdtemp(prefix=f"parlance-wayland-{arguments.compositor}-"))
    dictation = Dictation(arguments.compositor, arguments, home)
    try:
        dictation.start()
        focus_while_recording, landed = dictation.dictate()
        say(f"landed in the target: {landed!r}")
        problems = check(dictation, focus_while_recording, landed)
    except Failed as error:
        problems = [str(error)]
    finally:
        dictation.close()
        log = dictation.log()
        for name in ("Parlance.log", "parlance.out"):
            if (home / name).exists():
                (arguments.output / f"{arguments.compositor}-{name}").write_bytes((home / name).read_bytes())
        subprocess.run(["rm", "-rf", str(home)], check=False)
    for problem in problems:
        say(f"FAILED: {problem}")
    if problems:
        print("wayland-dictation: the end of Parlance's debug log:\n" + "".join(log.splitlines(True)[-30:]),
              file=sys.stderr)
        return 1
    say(f"{arguments.compositor}: the dictation landed in its target")
    return 0


if __name__ == "__main__":
    sys.exit(main())
