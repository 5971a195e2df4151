#!/usr/bin/python3
"""Key presses on a headless Wayland compositor, as the keyboard of the seat delivers them.

    keys.py tap KEY...      press and release each key in turn (--gap SECONDS between them)
    keys.py chord KEY...    press the keys in turn, then release them in reverse order
    keys.py hold            keep a virtual keyboard on the seat until ended

KEY is an XKB keysym name (Control_L, Escape, v). The compositor is the one
scripts/with-wayland-desktop started (PARLANCE_TEST_COMPOSITOR): sway through the virtual-keyboard
protocol (wtype), mutter through its own remote-desktop D-Bus interface, KWin through its
fake-input protocol. Headless compositors have no keyboard until a virtual one exists, and the
first keys of a new one may be lost: the harness holds one for the whole session.
"""

import argparse
import ctypes
import os
import signal
import socket
import struct
import subprocess
import sys
import time

XKB = ctypes.CDLL("libxkbcommon.so.0")
XKB.xkb_keysym_from_name.argtypes = [ctypes.c_char_p, ctypes.c_int]
XKB.xkb_keysym_from_name.restype = ctypes.c_uint32
XKB.xkb_context_new.restype = ctypes.c_void_p
XKB.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
XKB.xkb_keymap_new_from_names.restype = ctypes.c_void_p
for function in ("xkb_keymap_min_keycode", "xkb_keymap_max_keycode"):
    getattr(XKB, function).argtypes = [ctypes.c_void_p]
    getattr(XKB, function).restype = ctypes.c_uint32
XKB.xkb_keymap_key_get_syms_by_level.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
                                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_uint32))]


def keysym(name):
    value = XKB.xkb_keysym_from_name(name.encode(), 0)
    if value == 0:
        raise SystemExit(f"keys.py: unknown key name {name!r}")
    return value


def evdev_code(name):
    """The evdev code of the key that gives `name` at its first level in the default (us) keymap."""
    wanted = keysym(name)
    keymap = XKB.xkb_keymap_new_from_names(XKB.xkb_context_new(0), None, 0)
    symbols = ctypes.POINTER(ctypes.c_uint32)()
    for keycode in range(XKB.xkb_keymap_min_keycode(keymap), XKB.xkb_keymap_max_keycode(keymap) + 1):
        count = XKB.xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, ctypes.byref(symbols))
        if count > 0 and symbols[0] == wanted:
            return keycode - 8  # XKB keycodes are evdev codes plus 8
    raise SystemExit(f"keys.py: no key gives {name!r} in the default keymap")


class SwayKeys:
    """wtype: one virtual keyboard per call, with its own keymap. A modifier held in a chord is
    set as the keyboard's modifier state, which is what clients read; a lone modifier tap is a
    key of its own, which is what key bindings see."""

    MODIFIERS = {"Shift_L": "shift", "Shift_R": "shift", "Control_L": "ctrl", "Control_R": "ctrl",
                 "Alt_L": "alt", "Alt_R": "alt", "Super_L": "logo", "Super_R": "logo"}

    def __init__(self):
        self.in_chord = False

    def send(self, steps):
        command = ["wtype"]
        for name, pressed, pause in steps:
            if self.in_chord and name in self.MODIFIERS:
                command += ["-M" if pressed else "-m", self.MODIFIERS[name]]
            else:
                command += ["-P" if pressed else "-p", name]
            if pause:
                command += ["-s", str(round(pause * 1000))]
        subprocess.run(command, check=True, timeout=30)

    def hold(self):
        os.execvp("wtype", ["wtype", "-s", str(24 * 3600 * 1000)])


class MutterKeys:
    """org.gnome.Mutter.RemoteDesktop: a session lives as long as the D-Bus connection that made it."""

    def __init__(self):
        import dbus
        bus = dbus.SessionBus()
        desktop = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        path = dbus.Interface(desktop, "org.gnome.Mutter.RemoteDesktop").CreateSession()
        self.session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                      "org.gnome.Mutter.RemoteDesktop.Session")
        self.session.Start()
        self.dbus = dbus

    def send(self, steps):
        for name, pressed, pause in steps:
            self.session.NotifyKeyboardKeysym(self.dbus.UInt32(keysym(name)), pressed)
            time.sleep(pause)
        self.session.Stop()

    def hold(self):
        self.session.NotifyKeyboardKeysym(self.dbus.UInt32(keysym("Shift_L")), True)
        self.session.NotifyKeyboardKeysym(self.dbus.UInt32(keysym("Shift_L")), False)
        signal.sigwait([signal.SIGTERM, signal.SIGINT])


class WaylandConnection:
    """Just enough of the Wayland wire protocol to bind one global and send it requests."""

    DISPLAY = 1

    def __init__(self):
        name = os.environ["WAYLAND_DISPLAY"]
        path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.last_id = self.DISPLAY
        self.received = b""

    def new_id(self):
        self.last_id += 1
        return self.last_id

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def send(self, target, opcode, arguments=b""):
        self.socket.sendall(struct.pack("<II", target, (8 + len(arguments)) << 16 | opcode) + arguments)

    def roundtrip(self):
        """The events that arrived before the compositor answered a sync."""
        callback = self.new_id()
        self.send(self.DISPLAY, 0, struct.pack("<I", callback))
        events = []
        while True:
            while len(self.received) < 8:
                self._receive()
            target, header = struct.unpack_from("<II", self.received)
            size, opcode = header >> 16, header & 0xFFFF
            while len(self.received) < size:
                self._receive()
            body, self.received = self.received[8:size], self.received[size:]
            if target == self.DISPLAY and opcode == 0:
                code, length = struct.unpack_from("<II", body, 4)
                message = body[12:12 + length - 1].decode(errors="replace")
                raise SystemExit(f"keys.py: the compositor refused a request: {message} (error {code})")
            if target == callback:
                return events
            events.append((target, opcode, body))

    def _receive(self):
        data = self.socket.recv(65536)
        if not data:
            raise SystemExit("keys.py: the compositor closed the connection")
        self.received += data

    def bind(self, interface, version):
        registry = self.new_id()
        self.send(self.DISPLAY, 1, struct.pack("<I", registry))
        for target, opcode, body in self.roundtrip():
            if target != registry or opcode != 0:
                continue
            name, length = struct.unpack_from("<II", body)
            announced = body[8:8 + length - 1].decode()
            offered = struct.unpack_from("<I", body, 8 + length + (-length % 4))[0]
            if announced == interface and offered >= version:
                bound = self.new_id()
                self.send(registry, 0, struct.pack("<I", name) + self.string(interface) +
                          struct.pack("<II", version, bound))
                return bound
        raise SystemExit(f"keys.py: the compositor offers no {interface} version {version}")


class KWinKeys:
    """org_kde_kwin_fake_input (KWin asks no permission with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)."""

    AUTHENTICATE, KEYBOARD_KEY = 0, 10

    def __init__(self):
        self.wayland = WaylandConnection()
        self.fake_input = self.wayland.bind("org_kde_kwin_fake_input", 4)
        self.wayland.send(self.fake_input, self.AUTHENTICATE,
                          self.wayland.string("Parlance tests") + self.wayland.string("key presses for tests"))

    def send(self, steps):
        for name, pressed, pause in steps:
            self.wayland.send(self.fake_input, self.KEYBOARD_KEY, struct.pack("<II", evdev_code(name), int(pressed)))
            self.wayland.roundtrip()
            time.sleep(pause)

    def hold(self):
        # KWin's seat has a keyboard of its own: nothing to keep but this process, for the caller.
        signal.sigwait([signal.SIGTERM, signal.SIGINT])


DRIVERS = {"sway": SwayKeys, "mutter": MutterKeys, "kwin": KWinKeys}

# Between a key's press and its release: long enough for every compositor to see two events.
PRESS_SECONDS = 0.03


def steps_for(action, names, gap):
    if action == "tap":
        steps = []
        for name in names:
            steps += [(name, True, PRESS_SECONDS), (name, False, gap)]
        return steps
    return [(name, True, PRESS_SECONDS) for name in names] + [(name, False, PRESS_SECONDS) for name in reversed(names)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("action", choices=["tap", "chord", "hold"])
    parser.add_argument("keys", nargs="*", metavar="KEY")
    parser.add_argument("--gap", type=float, default=0.15, help="seconds between two taps (default 0.15)")
    parser.add_argument("--compositor", choices=list(DRIVERS), default=os.environ.get("PARLANCE_TEST_COMPOSITOR"))
    arguments = parser.parse_args()
    if arguments.compositor is None:
        parser.error("no compositor: run inside scripts/with-wayland-desktop or give --compositor")
    if arguments.action != "hold" and not arguments.keys:
        parser.error(f"{arguments.action} takes at least one key")
    driver = DRIVERS[arguments.compositor]()
    driver.in_chord = arguments.action == "chord"
    if arguments.action == "hold":
        driver.hold()
    else:
        driver.send(steps_for(arguments.action, arguments.keys, arguments.gap))
    return 0


if __name__ == "__main__":
    sys.exit(main())
