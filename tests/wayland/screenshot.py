#!/usr/bin/python3
"""A screenshot of the headless Wayland desktop, as PNG.

    screenshot.py PATH

sway: grim, the whole output. KWin: its ScreenShot2 D-Bus interface (the harness starts KWin
without its permission check for screenshots). mutter offers no screenshot interface of its
own (that is GNOME Shell's), so there the picture is XWayland's: its windows only, Parlance's
panel among them, in their places on a black screen, with the Wayland clients left out.
"""

import ctypes
import os
import re
import subprocess
import sys


def kwin(path):
    import dbus
    screenshots = dbus.Interface(dbus.SessionBus().get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                                 "org.kde.KWin.ScreenShot2")
    reading, writing = os.pipe()
    answer = screenshots.CaptureActiveScreen({}, dbus.types.UnixFd(writing))
    os.close(writing)
    chunks = []
    with os.fdopen(reading, "rb") as pipe:
        while chunk := pipe.read(1 << 20):
            chunks.append(chunk)
    data = b"".join(chunks)
    # QImage's format 4 is RGB32, whose fourth byte is no alpha; 5 and 6 are ARGB32.
    rgba_pixbuf(data, int(answer["width"]), int(answer["height"]), int(answer["stride"]),
                int(answer["format"]) != 4).savev(path, "png", [], [])


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def rgba_pixbuf(data, width, height, stride, has_alpha):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib
    # 32-bit pixels hold B, G, R and A (or nothing) in memory on a little-endian machine.
    rgba = bytearray(len(data))
    rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = data[2::4], data[1::4], data[0::4], data[3::4]
    if not has_alpha:
        rgba[3::4] = b"\xff" * (len(data) // 4)
    return GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rgba)), GdkPixbuf.Colorspace.RGB, True, 8,
                                           width, height, stride)


def xwayland(path):
    """XWayland's top-level windows, each read from its own pixels, bottom to top on a black
    screen: a rootless X server's root window holds no picture of its own."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    # A window that goes while it is read makes a request fail; the picture goes without it.
    ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
    x11.XSetErrorHandler(ignore_errors)
    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("screenshot.py: no X display")
    root = subprocess.run(["xwininfo", "-root"], check=True, stdout=subprocess.PIPE, text=True, timeout=30).stdout
    width = int(re.search(r"Width: (\d+)", root).group(1))
    height = int(re.search(r"Height: (\d+)", root).group(1))
    canvas = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, width, height)
    canvas.fill(0x000000ff)
    tree = subprocess.run(["xwininfo", "-root", "-children"], check=True, stdout=subprocess.PIPE, text=True,
                          timeout=30).stdout
    # xwininfo lists the children top first, each with its size and place.
    children = re.findall(r"^\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+([+-]-?\d+)([+-]-?\d+)\s*$",
                          tree, re.MULTILINE)
    for window_id, w, h, x, y in reversed(children):
        # xwininfo writes a place left of or above the screen as "+-100".
        w, h, x, y = int(w), int(h), int(x.replace("+-", "-")), int(y.replace("+-", "-"))
        info = subprocess.run(["xwininfo", "-id", window_id], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, timeout=30).stdout
        if "IsViewable" not in info or w < 2 or h < 2:
            continue
        image = x11.XGetImage(display, int(window_id, 16), 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image or image.contents.bits_per_pixel != 32:
            continue
        picture = image.contents
        data = ctypes.string_at(picture.data, picture.bytes_per_line * picture.height)
        pixbuf = rgba_pixbuf(data, picture.width, picture.height, picture.bytes_per_line, picture.depth == 32)
        x11.XFree(picture.data)
        x11.XFree(image)
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + w, width), min(y + h, height)
        if right > left and bottom > top:
            pixbuf.composite(canvas, left, top, right - left, bottom - top, x, y, 1, 1,
                             GdkPixbuf.InterpType.NEAREST, 255)
    canvas.savev(path, "png", [], [])


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__.strip().split("\n")[2].strip())
    path = sys.argv[1]
    compositor = os.environ.get("PARLANCE_TEST_COMPOSITOR")
    if compositor == "sway":
        subprocess.run(["grim", path], check=True, timeout=30)
    elif compositor == "kwin":
        kwin(path)
    else:
        xwayland(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
