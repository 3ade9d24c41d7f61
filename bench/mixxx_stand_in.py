#!/usr/bin/python3
"""A GTK window that stands in for Mixxx: WM_CLASS mixxx/Mixxx, its title
"Artist - Title | Mixxx" while a deck plays. Each line read on standard input
becomes the title at once; "ready" is printed once the window is shown. Given a
title as its argument, it shows that one and reads nothing."""
import sys

import warnings

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "Mixxx")
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    window.set_wmclass("mixxx", "Mixxx")
window.set_default_size(400, 300)
window.connect("destroy", Gtk.main_quit)


def retitle(channel, condition):
    line = channel.readline()
    if not line:
        Gtk.main_quit()
        return False
    window.set_title(line.rstrip("\n"))
    # Flushed to the X server before the next line is read.
    window.get_display().flush()
    return True


def shown(*_):
    print("ready", flush=True)
    return False


if len(sys.argv) == 1:
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, retitle)
window.show_all()
GLib.timeout_add(300, shown)
Gtk.main()
