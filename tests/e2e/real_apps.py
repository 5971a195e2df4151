#!/usr/bin/python3
"""Dictation into the desktop applications people use, with the real executable.

    real_apps.py test APPLICATION --parlance PATH --models DIR
    real_apps.py bench --parlance PATH --models DIR [--rounds N] [APPLICATION...]

Runs inside scripts/with-test-desktop, with Debian's python3 (pyatspi reads the editors back).
Each application is started as a user starts it: from its own command, with a private profile in
a fresh home, first-start dialogs turned off by the profile or by the command-line options a user
could give too, and no switch that forces its accessibility on. The desktop's accessibility is on,
as for a user who agreed to it in Parlance's setup. Parlance starts as a first-time user's does,
fetching the small Whisper model from a loopback model repository, polishing off.

One dictation: click into the application's text field, double-tap Ctrl, and speak at once: the
sentence's first word reaches the microphone (the audio server's null sink) about 0.1 s after
the double tap, with no wait for the recording to begin; double-tap Ctrl when it ends, then
follow the field until the text stops changing.

`test` passes when the field holds exactly the dictation of Parlance's history, once, and that
text begins with the first spoken words. It prints what it measured either way. `bench` runs N
dictations into each application and prints the medians: the recording-start lag (double tap to
the first recorded sample, found by lining up the kept recording with the speech a second
recorder heard), the time from the stop's double tap to the complete text in the field, and the
part of it after the transcript was ready.
"""

import argparse
import array
import ctypes
import importlib.machinery
import math
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import types
import wave
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent


def load_demo():
    """The demo's keyboard, model repository and history reader, shared rather than copied."""
    loader = importlib.machinery.SourceFileLoader("parlance_demo", str(ROOT / "scripts/demo"))
    module = types.ModuleType(loader.name)
    module.__file__ = loader.path
    loader.exec_module(module)
    return module


demo = load_demo()

# The first words are the ones a late recording loses. The small model hears "team" as "Dean"
# at times; the words checked are those it always gets.
SENTENCE = "Please send the report to the team tomorrow morning."
FIRST_WORDS = ["please", "send"]
ALL_WORDS = ["please", "send", "report", "tomorrow", "morning"]
WHISPER_FILE = "ggml-tiny.en.bin"
CONTROL_L = demo.CONTROL_L
KEY_A = 0x61
BACKSPACE = 0xFF08
# Switches that force a toolkit's accessibility on; the virtual desktop sets them for the other
# tests, a user's session does not.
FORCING_VARIABLES = ["NO_AT_BRIDGE", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "GTK_MODULES", "QT_ACCESSIBILITY",
                     "ACCESSIBILITY_ENABLED", "GNOME_ACCESSIBILITY"]
START_DEADLINE = 90
LANDING_DEADLINE = 45
# The text counts as complete once it has not changed for this long after Parlance logged how
# it inserted (typed text arrives key by key).
SETTLE_SECONDS = 2.0
POLL_SECONDS = 0.02
# When the first word reaches the microphone after the double tap's second release.
SPEECH_AFTER_TAP = 0.1
# What the debug log says about the route the text took, newest wins.
METHODS = [
    (r"Accessibility insert succeeded|AX insert succeeded with resolved target", "accessibility"),
    (r"AX (?:insert|write) timed out but the text arrived", "accessibility (timed out)"),
    (r"Ctrl\+V fallback posted", "paste chord"),
    (r"Direct typing fallback posted", "typing"),
    (r"All insertion methods failed|Target did not answer the AX insert", "none (clipboard)"),
]
# Applications whose focused text the accessibility interface reaches (Writer's paragraph lies
# under a document that manages its descendants): the text must go that way, not by a paste.
WRITTEN_THROUGH_ACCESSIBILITY = {"gedit", "writer"}


class Failed(Exception):
    pass


def say(message):
    print(f"real-apps: {message}", flush=True)


def wait_until(condition, seconds, what):
    try:
        return demo.wait_until(condition, seconds, what)
    except demo.DemoFailed as error:
        raise Failed(str(error)) from None


def words_of(text):
    return re.findall(r"[a-z0-9']+", text.lower())


class Desktop:
    """Keys and a pointer through XTest, windows through the window manager's properties."""

    def __init__(self):
        self.keyboard = demo.Keyboard()
        xtest = self.keyboard.xtest
        xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_ulong]
        xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

    def close(self):
        self.keyboard.close()

    def _sync(self):
        self.keyboard.x11.XSync(self.keyboard.display, 0)

    def chord(self, modifier, keysym):
        x11, xtest, display = self.keyboard.x11, self.keyboard.xtest, self.keyboard.display
        modifier_code = x11.XKeysymToKeycode(display, modifier)
        xtest.XTestFakeKeyEvent(display, modifier_code, 1, 0)
        self._sync()
        self.keyboard.tap(keysym)
        xtest.XTestFakeKeyEvent(display, modifier_code, 0, 0)
        self._sync()

    def click(self, x, y):
        xtest, display = self.keyboard.xtest, self.keyboard.display
        xtest.XTestFakeMotionEvent(display, -1, x, y, 0)
        self._sync()
        time.sleep(0.1)
        for down in (1, 0):
            xtest.XTestFakeButtonEvent(display, 1, down, 0)
            self._sync()

    @staticmethod
    def _xprop(*arguments):
        run = subprocess.run(["xprop", *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True, errors="replace", timeout=10)
        return run.stdout

    def windows(self):
        return re.findall(r"0x[0-9a-f]+", self._xprop("-root", "_NET_CLIENT_LIST").partition("#")[2])

    def window_class(self, window):
        return self._xprop("-id", window, "WM_CLASS").partition("=")[2].lower()

    def window_pid(self, window):
        found = re.search(r"= (\d+)", self._xprop("-id", window, "_NET_WM_PID"))
        return int(found.group(1)) if found else None

    def active_window(self):
        found = re.search(r"0x[0-9a-f]+", self._xprop("-root", "_NET_ACTIVE_WINDOW").partition("#")[2])
        return int(found.group(0), 16) if found else None

    def window_title_bytes(self, window):
        """The title in UTF-8: xprop prints the property's bytes as numbers with -f ... 8c."""
        text = self._xprop("-id", window, "-f", "_NET_WM_NAME", "8c", "_NET_WM_NAME")
        return bytes(int(number) for number in re.findall(r"\d+", text.partition("=")[2]))

    def geometry(self, window):
        info = subprocess.run(["xwininfo", "-id", window], stdout=subprocess.PIPE, text=True, timeout=10).stdout
        value = {key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"], value["Height"])


class FieldInFile:
    """A terminal running `cat` in non-canonical mode: every typed character reaches the file."""

    def __init__(self, path):
        self.path = path

    def command(self):
        return ["sh", "-c", 'stty -icanon && exec cat >> "$0"', str(self.path)]

    def attach(self, desktop, window, pid):
        pass

    def text(self):
        try:
            return self.path.read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def clear(self, desktop):
        # cat appends, so after the truncation its next write lands at the new end.
        self.path.write_text("")


class FieldInTitle:
    """A local page whose textarea fills the window and shows its value in the window title,
    hex-coded, so the value is read without going through the accessibility interface."""

    PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>[]</title>
<style>html, body { margin: 0; height: 100%; } textarea { position: fixed; inset: 0; width: 100%;
height: 100%; box-sizing: border-box; font-size: 20px; }</style></head>
<body><textarea id="notes" autofocus></textarea>
<script>
const notes = document.getElementById("notes");
const show = () => {
  document.title = "[" + Array.from(new TextEncoder().encode(notes.value),
    (b) => b.toString(16).padStart(2, "0")).join("") + "]";
};
notes.addEventListener("input", show);
setInterval(show, 50);
</script></body></html>
"""

    def __init__(self, path):
        self.path = path
        path.write_text(self.PAGE, encoding="utf-8")
        self.window = None
        self.desktop = None

    def url(self):
        return self.path.as_uri()

    def attach(self, desktop, window, pid):
        self.desktop = desktop
        self.window = window
        wait_until(lambda: self.text() is not None, 60, "the page to show its field in the title")

    def text(self):
        found = re.search(rb"\[([0-9a-f]*)\]", self.desktop.window_title_bytes(self.window))
        return bytes.fromhex(found.group(1).decode()).decode("utf-8", "replace") if found else None

    def clear(self, desktop):
        desktop.chord(CONTROL_L, KEY_A)
        desktop.keyboard.tap(BACKSPACE)


class FieldThroughAccessibility:
    """An editor's text as the accessibility bus reads it: the focused editable text, or for a
    word processor, every paragraph of the document that holds the focused one."""

    def __init__(self):
        import pyatspi
        self.pyatspi = pyatspi
        self.read = None

    def attach(self, desktop, window, pid):
        found = wait_until(lambda: self._find(pid), 60, "the focused text field on the accessibility bus")
        self.read = found

    def _find(self, pid):
        pyatspi = self.pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            try:
                if application is None or application.get_process_id() != pid:
                    continue
            except Exception:
                continue
            focused = self._focused_text(application, 0)
            if focused is None:
                continue
            parent = focused.parent
            if parent is not None and parent.getRole() == pyatspi.ROLE_DOCUMENT_TEXT:
                return lambda: "\n".join(self._text_of(parent.getChildAtIndex(i)) for i in range(parent.childCount))
            return lambda: self._text_of(focused)
        return None

    def _focused_text(self, accessible, depth):
        pyatspi = self.pyatspi
        if accessible is None or depth > 40:
            return None
        try:
            states = accessible.getState()
            if states.contains(pyatspi.STATE_FOCUSED) and states.contains(pyatspi.STATE_EDITABLE):
                accessible.queryText()
                return accessible
            if accessible.getRole() in (pyatspi.ROLE_MENU_BAR, pyatspi.ROLE_MENU, pyatspi.ROLE_TOOL_BAR):
                return None
            for index in range(min(accessible.childCount, 200)):
                found = self._focused_text(accessible.getChildAtIndex(index), depth + 1)
                if found is not None:
                    return found
        except Exception:
            return None
        return None

    @staticmethod
    def _text_of(accessible):
        text = accessible.queryText()
        return text.getText(0, -1)

    def text(self):
        try:
            return self.read()
        except Exception:
            return None

    def clear(self, desktop):
        desktop.chord(CONTROL_L, KEY_A)
        desktop.keyboard.tap(BACKSPACE)


def write_lines(path, lines):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


class Application:
    """One row of the table: how it starts, which window is its own, where its text is read."""

    def __init__(self, name, window_class, field, command, prepare=None):
        self.name = name
        self.window_class = window_class
        self.make_field = field
        self.make_command = command
        self.prepare = prepare


def firefox_profile(home):
    profile = home / "firefox-profile"
    # No first-run pages or notices; every connection off the machine goes to a closed local port.
    write_lines(profile / "user.js", [f'user_pref("{key}", {value});' for key, value in [
        ("browser.shell.checkDefaultBrowser", "false"),
        ("browser.aboutwelcome.enabled", "false"),
        ("startup.homepage_welcome_url", '""'),
        ("startup.homepage_welcome_url.additional", '""'),
        ("browser.startup.homepage_override.mstone", '"ignore"'),
        ("datareporting.policy.dataSubmissionEnabled", "false"),
        ("datareporting.policy.dataSubmissionPolicyBypassNotification", "true"),
        ("datareporting.healthreport.uploadEnabled", "false"),
        ("toolkit.telemetry.reportingpolicy.firstRun", "false"),
        ("browser.sessionstore.resume_from_crash", "false"),
        ("browser.tabs.warnOnClose", "false"),
        ("network.captive-portal-service.enabled", "false"),
        ("network.connectivity-service.enabled", "false"),
        ("network.dns.disablePrefetch", "true"),
        ("network.trr.mode", "5"),
        ("network.proxy.type", "1"),
        ("network.proxy.http", '"127.0.0.1"'),
        ("network.proxy.http_port", "9"),
        ("network.proxy.ssl", '"127.0.0.1"'),
        ("network.proxy.ssl_port", "9"),
    ]])
    return profile


def libreoffice_profile(home):
    # No tip of the day nor first-start wizard in a new profile.
    items = [("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false"),
             ("/org.openoffice.Office.Common/Misc", "FirstRun", "false"),
             ("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "true")]
    write_lines(home / ".config/libreoffice/4/user/registrymodifications.xcu", [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"'
        ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">',
        *[f'<item oor:path="{path}"><prop oor:name="{name}" oor:op="fuse"><value>{value}</value></prop></item>'
          for path, name, value in items],
        "</oor:items>",
    ])


def empty_document(home):
    document = home / "notes.txt"
    document.write_text("")
    return document


def chromium_command(home, field):
    command = ["chromium", f"--user-data-dir={home / 'chromium-profile'}", "--no-first-run",
               "--no-default-browser-check", "--password-store=basic", "--proxy-server=127.0.0.1:9"]
    # Chromium refuses to run as root (a CI container) with its sandbox.
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return command + [field.url()]


APPLICATIONS = {application.name: application for application in [
    Application("gedit", "gedit", lambda home: FieldThroughAccessibility(), lambda home, field: ["gedit"]),
    Application("writer", "libreoffice", lambda home: FieldThroughAccessibility(),
                lambda home, field: ["libreoffice", "--writer", "--norestore", "--nologo"],
                prepare=libreoffice_profile),
    Application("firefox", "firefox", lambda home: FieldInTitle(home / "notes.html"),
                lambda home, field: ["firefox-esr", "--no-remote", "--profile", str(firefox_profile(home)),
                                     field.url()]),
    Application("chromium", "chromium", lambda home: FieldInTitle(home / "notes.html"), chromium_command),
    # Without a file KWrite opens on its welcome page.
    Application("kwrite", "kwrite", lambda home: FieldThroughAccessibility(),
                lambda home, field: ["kwrite", str(empty_document(home))]),
    Application("konsole", "konsole", lambda home: FieldInFile(home / "typed.txt"),
                lambda home, field: ["konsole", "-e", *field.command()]),
    Application("xterm", "xterm", lambda home: FieldInFile(home / "typed.txt"),
                lambda home, field: ["xterm", "-u8", "-e", *field.command()]),
]}


def user_environment(home):
    environment = {key: value for key, value in os.environ.items() if key not in FORCING_VARIABLES}
    environment.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                       XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
                       TMPDIR=str(home / "tmp"), LC_ALL="C.UTF-8")
    (home / "tmp").mkdir(exist_ok=True)
    return environment


def turn_accessibility_on():
    """The desktop's accessibility switch, as a user who agreed to it leaves it."""
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                    "variant:boolean:true"], check=True, stdout=subprocess.DEVNULL, timeout=20)


def write_parlance_settings(home, server, **more):
    settings = {
        "whisperModel": "tiny",
        "whisperModelBaseURL": server.url("/whisper"),
        "hasConsentedToModelDownload": "true",
        "autoPasteUserApproved": "true",
        "aiPolishEnabled": "false",
        "aiPolishEnabledSet": "true",
        "aiPolishProvider": "on_device",
        "aiPolishMigratedToLocalAI": "true",
        **more,
    }
    lines = ["[General]"] + [f"{key}={demo.ini_string(value)}" for key, value in settings.items()]
    write_lines(home / ".config/parlance/parlance.conf", lines)


def stop_group(process, seconds=10):
    """Ends a program this script started and everything it started in its session."""
    if process.poll() is not None:
        return
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, signal_number)
        except ProcessLookupError:
            return
        try:
            process.wait(seconds)
            return
        except subprocess.TimeoutExpired:
            continue


class RecordingKeeper:
    """Keeps a second name for each recording Parlance writes into its recordings folder, so the
    file outlives Parlance removing it, and notes when it is removed: the moment the transcript
    is ready, just before the insertion begins."""

    def __init__(self, folder, keep):
        self.folder = folder
        self.keep = keep
        self.kept = []
        self.removed = None
        self.running = True
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while self.running:
            # Parlance makes the folder with its first recording.
            names = os.listdir(self.folder) if self.folder.is_dir() else []
            for name in names:
                if name.startswith("parlance_") and name.endswith(".wav") and name not in self.kept:
                    try:
                        os.link(self.folder / name, self.keep / name)
                        self.kept.append(name)
                    except OSError:
                        pass
            if self.kept and self.removed is None and self.kept[-1] not in names:
                self.removed = time.monotonic()
            time.sleep(0.002)

    def stop(self):
        self.running = False
        self.thread.join()
        return [self.keep / name for name in self.kept]


def read_float_wav(path):
    """The samples and rate of the mono 32-bit float WAV the recorder writes."""
    data = path.read_bytes()
    rate, samples, position = None, None, 12
    while position + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, position)
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            _, channels, rate = struct.unpack_from("<HHI", body)
            if channels != 1:
                raise Failed(f"{path.name}: {channels} channels")
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) - len(body) % 4])
        position += 8 + size + size % 2
    if rate is None or samples is None:
        raise Failed(f"{path.name} is not a WAV file")
    return samples, rate


FRAME_SECONDS = 0.01


def loudness(samples, rate):
    """Energy in dB per 10 ms, with a floor for digital silence."""
    size = int(rate * FRAME_SECONDS)
    levels = []
    for start in range(0, len(samples) - size + 1, size):
        energy = sum(value * value for value in samples[start:start + size]) / size
        levels.append(10 * math.log10(max(energy, 1e-8)))
    return levels


def speech_offset(speech, recorded):
    """Where the heard stream's first frame lies in the recording, in frames (negative: the
    recording began that many frames into it), by the best correlation of their loudness; None
    when the recording holds too little of it to tell."""
    minimum = len(speech) // 4
    best, best_score = None, 0.5
    for offset in range(-len(speech) + minimum, len(recorded) - minimum + 1):
        first = max(0, -offset)
        last = min(len(speech), len(recorded) - offset)
        if last - first < minimum:
            continue
        a = speech[first:last]
        b = recorded[first + offset:last + offset]
        mean_a, mean_b = sum(a) / len(a), sum(b) / len(b)
        covariance = sum((x - mean_a) * (y - mean_b) for x, y in zip(a, b))
        spread = math.sqrt(sum((x - mean_a) ** 2 for x in a) * sum((y - mean_b) ** 2 for y in b))
        score = covariance / spread if spread else 0
        if score > best_score:
            best, best_score = offset, score
    return best


class MonitorListener:
    """What reaches the microphone (the null sink's monitor) and when: a second recorder with a
    5 ms latency beside Parlance's, so the time the speech was "spoken" is known whatever the
    player and the audio server take to play it."""

    RATE = 16000

    def __init__(self):
        self.recorder = subprocess.Popen(["parec", f"--device={demo.SINK}.monitor", "--raw", "--format=s16le",
                                          "--channels=1", f"--rate={self.RATE}", "--latency-msec=5"],
                                         stdout=subprocess.PIPE)
        self.arrivals = []
        self.listener = threading.Thread(target=self._listen, daemon=True)
        self.listener.start()

    def _listen(self):
        while True:
            chunk = os.read(self.recorder.stdout.fileno(), 320)
            if not chunk:
                return
            self.arrivals.append((time.monotonic(), chunk))

    def close(self):
        if self.recorder.poll() is None:
            self.recorder.terminate()
            self.recorder.wait(10)
        self.listener.join(10)

    def heard(self, since):
        """The loudness of what arrived after `since`, per 10 ms frame, and the time its first frame
        was heard: arrivals come late in batches, never early, so each frame's arrival less its
        place in the stream bounds that time from above, and the least bound is the closest."""
        stream = array.array("h")
        arrived = []
        for moment, chunk in list(self.arrivals):
            if moment >= since:
                stream.frombytes(chunk[:len(chunk) - len(chunk) % 2])
                arrived.append((len(stream), moment))
        levels = loudness([value / 32768 for value in stream], self.RATE)
        start = min((moment - length / self.RATE for length, moment in arrived), default=None)
        return levels, start

    def first_loud(self, since, threshold):
        """When the first 10 ms frame louder than `threshold` dB was heard after `since`."""
        levels, start = self.heard(since)
        loud = next((index for index, level in enumerate(levels) if level > threshold), None)
        return None if loud is None else start + loud * FRAME_SECONDS


class PlaybackStream:
    """A playback stream on the null sink through libpulse-simple, with a 20 ms buffer: each
    write waits for room, so the audio server's clock paces the writer and what is written is
    heard a short, steady time later."""

    class SampleSpec(ctypes.Structure):
        _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]

    class BufferAttributes(ctypes.Structure):
        _fields_ = [(name, ctypes.c_uint32) for name in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]

    SAMPLE_S16LE = 3
    PLAYBACK = 1

    def __init__(self, rate):
        self.library = ctypes.CDLL("libpulse-simple.so.0")
        self.library.pa_simple_new.restype = ctypes.c_void_p
        self.library.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                               ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                               ctypes.POINTER(ctypes.c_int)]
        self.library.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                                 ctypes.POINTER(ctypes.c_int)]
        self.library.pa_simple_free.argtypes = [ctypes.c_void_p]
        spec = self.SampleSpec(self.SAMPLE_S16LE, rate, 1)
        target = int(rate * 2 * 0.02)
        attributes = self.BufferAttributes(0xFFFFFFFF, target, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        error = ctypes.c_int(0)
        self.stream = self.library.pa_simple_new(None, b"real-apps speech", self.PLAYBACK, demo.SINK.encode(),
                                                 b"speech", ctypes.byref(spec), None, ctypes.byref(attributes),
                                                 ctypes.byref(error))
        if not self.stream:
            raise Failed(f"cannot play into the null sink (PulseAudio error {error.value})")

    def write(self, data):
        error = ctypes.c_int(0)
        if self.library.pa_simple_write(self.stream, data, len(data), ctypes.byref(error)) < 0:
            raise Failed(f"playback failed (PulseAudio error {error.value})")

    def close(self):
        self.library.pa_simple_free(self.stream)


class Speech:
    """The sentence as flite speaks it, played by a stream that stays open and plays silence
    until the sentence is due, so the sentence is heard a steady, short time after it is handed
    over rather than after a player has started."""

    CHUNK_SECONDS = 0.01

    def __init__(self, path):
        subprocess.run(["flite", "-voice", "slt", "-t", SENTENCE, "-o", str(path)], check=True)
        with wave.open(str(path)) as stream:
            if stream.getnchannels() != 1 or stream.getsampwidth() != 2:
                raise Failed("flite wrote another format than 16-bit mono")
            self.rate = stream.getframerate()
            self.pcm = stream.readframes(stream.getnframes())
        samples = array.array("h")
        samples.frombytes(self.pcm)
        self.levels = loudness([value / 32768 for value in samples], self.rate)
        self.threshold = max(self.levels) - 30
        self.onset = next(index for index, level in enumerate(self.levels) if level > self.threshold) * FRAME_SECONDS
        self.duration = len(samples) / self.rate
        self.delay = None
        self.stream = PlaybackStream(self.rate)
        self.pending = b""
        self.lock = threading.Lock()
        self.running = True
        self.feeder = threading.Thread(target=self._feed, daemon=True)
        self.feeder.start()

    def _feed(self):
        size = int(self.rate * self.CHUNK_SECONDS) * 2
        while self.running:
            with self.lock:
                chunk, self.pending = self.pending[:size], self.pending[size:]
            self.stream.write(chunk + bytes(size - len(chunk)))

    def say(self):
        """Hands the sentence over; its first word is heard `delay` + `onset` later."""
        with self.lock:
            self.pending = self.pcm

    def calibrate(self):
        """The time from handing the sentence over to its first sample at the microphone, the
        median of three."""
        delays = []
        listener = MonitorListener()
        try:
            wait_until(lambda: listener.arrivals, 30, "the second recorder to hear")
            for _ in range(3):
                handed = time.monotonic()
                self.say()
                time.sleep(self.duration + 0.3)
                heard = listener.first_loud(handed, self.threshold)
                if heard is None:
                    raise Failed("the played speech never reached the null sink's monitor")
                delays.append(heard - self.onset - handed)
        finally:
            listener.close()
        self.delay = statistics.median(delays)
        return self.delay

    def close(self):
        self.running = False
        self.feeder.join(10)
        self.stream.close()


class Dictation:
    """What one dictation measured."""

    def __init__(self, application):
        self.application = application
        self.landed = ""
        self.history = ""
        self.method = "none"
        self.start_lag = None
        self.speech_after_tap = None
        self.stop_to_text = None
        self.transcript_to_text = None
        self.recorded_seconds = 0.0

    @property
    def exact(self):
        return bool(self.history) and self.landed == self.history

    def describe(self):
        def milliseconds(value, otherwise):
            return f"{value * 1000:.0f} ms" if value is not None else otherwise
        return (f"{self.application}: method {self.method}, exact {'yes' if self.exact else 'no'}, "
                f"recording-start lag {milliseconds(self.start_lag, 'unknown (too little speech in the recording)')} "
                f"({self.recorded_seconds:.1f} s recorded), "
                f"stop -> text {milliseconds(self.stop_to_text, 'never')} "
                f"(transcript -> text {milliseconds(self.transcript_to_text, 'never')}); "
                f"the first word reached the microphone {milliseconds(self.speech_after_tap, 'never')} after the double tap\n"
                f"  landed:  {self.landed!r}\n  history: {self.history!r}")


class Session:
    """Parlance and one application, started once, for one or more dictations."""

    def __init__(self, application, parlance, models, desktop, home):
        self.application = application
        self.parlance_path = parlance
        self.desktop = desktop
        self.home = home
        self.environment = user_environment(home)
        self.server = demo.ModelServer({"/whisper/ggml-tiny.bin": models / WHISPER_FILE})
        self.parlance = None
        self.program = None
        self.speech = Speech(home / "speech.wav")
        self.field = application.make_field(home)

    def log(self):
        try:
            return (self.home / "Parlance.log").read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def start(self):
        say(f"the sentence is heard {self.speech.calibrate() * 1000:.0f} ms after it is handed to the player")
        turn_accessibility_on()
        write_parlance_settings(self.home, self.server)
        with open(self.home / "parlance.out", "w") as output:
            self.parlance = subprocess.Popen([str(self.parlance_path)], env=self.environment, stdout=output,
                                             stderr=output, start_new_session=True)
        alive = lambda condition: self._alive() and condition()
        wait_until(lambda: alive(lambda: "Ready: double-tap" in self.log()), START_DEADLINE, "Parlance to start")
        wait_until(lambda: alive(lambda: "Whisper model loaded successfully" in self.log()), START_DEADLINE,
                   "Parlance's speech model")
        # With its setup complete a first start opens the main window; the user then goes to the
        # application, which must not lose the focus to that window afterwards.
        wait_until(lambda: self._active_pid() == self.parlance.pid, START_DEADLINE, "Parlance's main window")

        application = self.application
        if application.prepare:
            application.prepare(self.home)
        command = application.make_command(self.home, self.field)
        say(f"starting {application.name}: {' '.join(command)}")
        with open(self.home / f"{application.name}.out", "w") as output:
            self.program = subprocess.Popen(command, env=self.environment, stdout=output, stderr=output,
                                            start_new_session=True, cwd=self.home)
        window = wait_until(self._own_window, START_DEADLINE, f"a window of {application.name}")
        # The window manager places it; the pointer then clicks into the field as a user does.
        time.sleep(2)
        x, y, width, height = self.desktop.geometry(window)
        self.desktop.click(x + width // 2, y + height // 2)
        wait_until(lambda: self.desktop.active_window() == int(window, 16), 30,
                   f"{application.name} to come to the front")
        self.field.attach(self.desktop, window, self.desktop.window_pid(window))
        wait_until(lambda: self.field.text() == "", 30, "an empty field")

    def _active_pid(self):
        window = self.desktop.active_window()
        return self.desktop.window_pid(hex(window)) if window else None

    def _alive(self):
        if self.parlance.poll() is not None:
            raise Failed(f"Parlance ended with status {self.parlance.returncode}")
        return True

    def _own_window(self):
        for window in self.desktop.windows():
            if self.application.window_class in self.desktop.window_class(window):
                return window
        return None

    def method(self, since):
        method = "none"
        for line in self.log()[since:].splitlines():
            for pattern, name in METHODS:
                if re.search(pattern, line):
                    method = name
        return method

    def dictate(self):
        keep = Path(tempfile.mkdtemp(dir=self.home, prefix="kept-"))
        keeper = RecordingKeeper(Path(os.environ["XDG_RUNTIME_DIR"]) / "parlance", keep)
        listener = MonitorListener()
        try:
            return self._dictate(keeper, listener)
        finally:
            keeper.stop()
            listener.close()
            shutil.rmtree(keep, ignore_errors=True)

    def _dictate(self, keeper, listener):
        result = Dictation(self.application.name)
        log_start = len(self.log())
        before = self.field.text()
        wait_until(lambda: listener.arrivals, 30, "the second recorder to hear")
        # The sentence is handed over just before the double tap, so that its first word is heard
        # just after it, as when someone speaks at once.
        handed = time.monotonic()
        self.speech.say()
        time.sleep(max(0.0, self.speech.delay + self.speech.onset - SPEECH_AFTER_TAP))
        self.desktop.keyboard.double_tap(CONTROL_L)
        tapped = time.monotonic()
        time.sleep(max(0.0, handed + self.speech.duration + 0.5 - time.monotonic()))
        self.desktop.keyboard.double_tap(CONTROL_L)
        stopped = time.monotonic()
        spoken = listener.first_loud(handed, self.speech.threshold)
        heard, heard_from = listener.heard(handed)
        if spoken is not None:
            result.speech_after_tap = spoken - tapped

        changes = []
        last = before
        settled_since = None
        deadline = stopped + LANDING_DEADLINE
        while time.monotonic() < deadline:
            self._alive()
            now = time.monotonic()
            text = self.field.text()
            if text is not None and text != last:
                changes.append((now, text))
                last = text
                settled_since = None
            result.method = self.method(log_start)
            if result.method != "none":
                settled_since = settled_since or now
                if now - settled_since >= SETTLE_SECONDS:
                    break
            time.sleep(POLL_SECONDS)
        recordings = keeper.stop()

        result.landed = last if last is not None else ""
        result.history = demo.newest_history_text(str(self.parlance_path), self.environment)
        complete = [moment for moment, text in changes if text == result.landed]
        if result.landed and complete:
            result.stop_to_text = complete[0] - stopped
            if keeper.removed is not None:
                result.transcript_to_text = complete[0] - keeper.removed
        if recordings:
            samples, rate = read_float_wav(recordings[-1])
            result.recorded_seconds = len(samples) / rate
            # Lined up with what the second recorder heard rather than with the file: both got the
            # same stream, with the same silences wherever the player fell behind.
            offset = speech_offset(heard, loudness(samples, rate))
            if offset is not None and heard_from is not None:
                result.start_lag = heard_from - offset * FRAME_SECONDS - tapped
        return result

    def clear(self):
        self.field.clear(self.desktop)
        wait_until(lambda: self.field.text() == "", 30, "the field to be empty again")

    def close(self):
        if self.program:
            stop_group(self.program)
        if self.parlance:
            stop_group(self.parlance, 15)
        self.server.close()
        self.speech.close()


def check(result):
    """The required behaviour: the dictation lands once, exactly, with its first words."""
    problems = []
    if result.speech_after_tap is None or not 0 <= result.speech_after_tap <= 0.3:
        problems.append("the speech did not begin right after the double tap; the run proves nothing")
    if not result.history:
        problems.append("Parlance stored no dictation")
    elif result.landed != result.history:
        if result.landed.count(result.history) > 1:
            problems.append("the dictation landed more than once")
        elif not result.landed:
            problems.append(f"nothing landed in the field (method: {result.method})")
        else:
            problems.append("the field holds another text than the dictation")
    if result.application in WRITTEN_THROUGH_ACCESSIBILITY and not result.method.startswith("accessibility"):
        problems.append(f"the text did not go through the accessibility interface (method: {result.method})")
    spoken = words_of(result.history)
    if spoken[:len(FIRST_WORDS)] != FIRST_WORDS:
        problems.append(f"the dictation does not begin with the first spoken words {' '.join(FIRST_WORDS)!r}")
    missing = [word for word in ALL_WORDS if word not in spoken]
    if missing:
        problems.append(f"words missing from the dictation: {', '.join(missing)}")
    return problems


def with_session(name, arguments, run):
    application = APPLICATIONS[name]
    desktop = Desktop()
    folder = tempfile.mkdtemp(prefix=f"parlance-{name}-")
    session = None
    try:
        session = Session(application, arguments.parlance, arguments.models, desktop, Path(folder))
        session.start()
        return run(session)
    except Failed:
        if session:
            log = session.log()
            print("real-apps: the end of Parlance's debug log:\n" + "".join(log.splitlines(True)[-25:]),
                  file=sys.stderr)
        raise
    finally:
        if session:
            session.close()
        desktop.close()
        if arguments.output:
            arguments.output.mkdir(parents=True, exist_ok=True)
            for log in Path(folder).glob("*.out"):
                shutil.copy(log, arguments.output / f"{name}-{log.name}")
            if (Path(folder) / "Parlance.log").exists():
                shutil.copy(Path(folder) / "Parlance.log", arguments.output / f"{name}-Parlance.log")
        shutil.rmtree(folder, ignore_errors=True)


def run_test(arguments):
    result = with_session(arguments.application, arguments, lambda session: session.dictate())
    say(result.describe())
    problems = check(result)
    for problem in problems:
        say(f"FAILED: {problem}")
    return 1 if problems else 0


def median_ms(values):
    values = [value for value in values if value is not None]
    return f"{statistics.median(values) * 1000:.0f}" if values else "-"


def run_bench(arguments):
    names = arguments.applications or list(APPLICATIONS)
    print(f"Real applications: the real executable on the virtual desktop, Whisper tiny.en, polishing off; "
          f"the first word reaches the microphone {SPEECH_AFTER_TAP * 1000:.0f} ms after the double tap; "
          f"medians of {arguments.rounds} dictations each.\n"
          f"recording-start lag: double tap to the first recorded sample (the kept recording lined up with the "
          f"speech a second recorder heard; goal at most 100 ms); stop -> text: the second double tap to the "
          f"complete text in the field; transcript -> text: from the transcript (Parlance removes the recording) "
          f"to the complete text (goal at most 300 ms); exact: the field holds the dictation of the history, "
          f"once", flush=True)
    rows = []
    failed = False
    for name in names:
        stopped_by = []

        def rounds(session):
            results = []
            for round_number in range(arguments.rounds):
                try:
                    if round_number:
                        session.clear()
                    result = session.dictate()
                except Failed as error:
                    stopped_by.append(f"round {round_number + 1}: {error}")
                    break
                say(result.describe())
                results.append(result)
            return results
        try:
            results = with_session(name, arguments, rounds)
        except Failed as error:
            say(f"{name}: FAILED: {error}")
            failed = True
            rows.append(f"| {name} | failed to run | - | - | - | - |")
            continue
        for reason in stopped_by:
            say(f"{name}: FAILED in {reason}")
            failed = True
        methods = sorted({result.method for result in results}) + [f"stopped in {reason}" for reason in stopped_by]
        exact = sum(result.exact for result in results)
        rows.append(f"| {name} | {', '.join(methods)} | {exact}/{len(results)} | "
                    f"{median_ms([r.start_lag for r in results])} | {median_ms([r.stop_to_text for r in results])} | "
                    f"{median_ms([r.transcript_to_text for r in results])} |")
    print("| application | method | exact | recording-start lag ms | stop -> text ms | transcript -> text ms |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print(row)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("mode", choices=["test", "bench"])
    parser.add_argument("applications", nargs="*", choices=[[]] + list(APPLICATIONS), metavar="APPLICATION")
    parser.add_argument("--parlance", type=Path, required=True)
    parser.add_argument("--models", type=Path, required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--output", type=Path, help="folder for the debug logs and the programs' output")
    arguments = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("real_apps.py runs inside scripts/with-test-desktop")
    if arguments.mode == "test":
        if len(arguments.applications) != 1:
            parser.error("test takes one application")
        arguments.application = arguments.applications[0]
        try:
            return run_test(arguments)
        except Failed as error:
            say(f"FAILED: {error}")
            return 1
    return run_bench(arguments)


if __name__ == "__main__":
    sys.exit(main())
