#!/usr/bin/python3
"""A GTK window laid out like two rekordbox deck panels: per deck a wide
title line, the artist below it, and clock, BPM and key on the artist's row.
Its WM_CLASS is rekordbox. Each SIGUSR1 advances deck 2's clock by one second
and prints "tick M:SS"; "ready" is printed once the window is on screen."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

DECKS = [
    # x, title, artist, seconds, bpm, key
    (20, "Strobe", "deadmau5", 30, "128.00", "8A"),
    (620, "Opus", "Eric Prydz", 120, "126.00", "11B"),
]


def clock(seconds):
    return "%d:%02d" % (seconds // 60, seconds % 60)


def label(fixed, text, x, y, width, height):
    widget = Gtk.Label(label=text)
    widget.set_xalign(0)
    widget.set_size_request(width, height)
    fixed.put(widget, x, y)
    return widget


window = Gtk.Window(title="rekordbox")
window.set_wmclass("rekordbox", "rekordbox")
window.set_default_size(1200, 700)
window.set_resizable(False)
fixed = Gtk.Fixed()
window.add(fixed)
clocks = []
for x, title, artist, seconds, bpm, key in DECKS:
    label(fixed, title, x, 40, 400, 24)
    label(fixed, artist, x, 70, 200, 18)
    clocks.append([label(fixed, clock(seconds), x + 230, 70, 60, 18), seconds])
    label(fixed, bpm, x + 310, 70, 60, 18)
    label(fixed, key, x + 390, 70, 40, 18)


def tick():
    widget, seconds = clocks[1]
    clocks[1][1] = seconds + 1
    widget.set_text(clock(seconds + 1))
    print("tick " + clock(seconds + 1), flush=True)
    return GLib.SOURCE_CONTINUE


def on_signal():
    GLib.idle_add(lambda: tick() and False)
    return GLib.SOURCE_CONTINUE


def on_mapped(*_):
    GLib.timeout_add(50, lambda: print("ready", flush=True) and False)


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, on_signal)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: Gtk.main_quit() or False)
window.connect("map-event", on_mapped)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
sys.exit(0)
