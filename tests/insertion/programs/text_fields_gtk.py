#!/usr/bin/python3
# A GTK 3 window with a single-line and a multi-line text field for the insertion tests; the
# same line protocol as the Qt program (offsets in UTF-16 units).
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def characters_for(text, units):
    """The number of characters in the first `units` UTF-16 units of `text`."""
    count = 0
    for index, character in enumerate(text):
        if units <= 0:
            return index
        units -= 2 if ord(character) > 0xFFFF else 1
        count = index + 1
    return count


def answer(reply):
    sys.stdout.write(json.dumps(reply) + "\n")
    sys.stdout.flush()


class Window(Gtk.Window):
    def __init__(self, title, helper):
        super().__init__(title=title)
        if helper:
            # A helper window: not shown in the task bar.
            self.set_skip_taskbar_hint(True)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        self.single = Gtk.Entry()
        self.multi = Gtk.TextView()
        self.multi.set_size_request(600, 200)
        box.pack_start(self.single, False, False, 0)
        box.pack_start(self.multi, True, True, 0)
        self.add(box)
        self.connect("destroy", Gtk.main_quit)

    def handle(self, line):
        command = json.loads(line)
        name = command.get("command")
        multi = command.get("field") == "multi"
        if name == "focus":
            self.present()
            (self.multi if multi else self.single).grab_focus()
            answer({"ok": True})
        elif name == "set":
            text = command["text"]
            start = characters_for(text, command.get("selectionStart", utf16_length(text)))
            end = characters_for(text, command.get("selectionEnd", command.get("selectionStart", utf16_length(text))))
            if multi:
                buffer = self.multi.get_buffer()
                buffer.set_text(text)
                buffer.select_range(buffer.get_iter_at_offset(end), buffer.get_iter_at_offset(start))
            else:
                self.single.set_text(text)
                self.single.select_region(start, end)
                if start == end:
                    self.single.set_position(start)
            answer({"ok": True})
        elif name == "read":
            answer(self.state())
        elif name == "quit":
            answer({"ok": True})
            Gtk.main_quit()
        else:
            answer({"error": "unknown command"})

    def state(self):
        buffer = self.multi.get_buffer()
        multi_text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        reply = {"single": self.single.get_text(), "multi": multi_text, "active": self.is_active()}
        if self.multi.has_focus():
            reply["focus"] = "multi"
            bounds = buffer.get_selection_bounds()
            if bounds:
                start, end = bounds[0].get_offset(), bounds[1].get_offset()
            else:
                start = end = buffer.get_iter_at_mark(buffer.get_insert()).get_offset()
            text = multi_text
        elif self.single.has_focus():
            reply["focus"] = "single"
            bounds = self.single.get_selection_bounds()
            if bounds:
                start, end = bounds
            else:
                start = end = self.single.get_position()
            text = self.single.get_text()
        else:
            start = end = 0
            text = ""
        reply["selectionStart"] = utf16_length(text[:start])
        reply["selectionEnd"] = utf16_length(text[:end])
        return reply


def main():
    title = "GTK text fields"
    arguments = sys.argv[1:]
    if "--title" in arguments:
        title = arguments[arguments.index("--title") + 1]
    window = Window(title, "--helper" in arguments)
    window.show_all()

    def read_line(channel, condition):
        line = channel.readline()
        if not line:
            Gtk.main_quit()
            return False
        window.handle(line)
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, read_line)
    GLib.idle_add(lambda: answer({"ready": True, "pid": os.getpid()}) and False)
    Gtk.main()


if __name__ == "__main__":
    main()
