#!/usr/bin/python3
"""The floor for the window's CPU: a plain GTK window of the same size with a
WebKitGTK view showing one short static page, nothing else. With --spin the
page also turns a CSS spinner, to show what one running animation costs
WebKitGTK (it paints the whole view again for every frame).
Prints "ready" once the page has loaded; ends on SIGTERM."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

SPIN = "--spin" in sys.argv[1:]
PAGE = """<!doctype html><html><head><style>
body { background: #0d0e12; color: #f2f3f7; font: 15px sans-serif; margin: 16px; }
.spinner { width: 18px; height: 18px; border-radius: 50%; border: 3px solid currentColor;
           border-right-color: transparent; animation: spin 0.9s linear infinite; }
@keyframes spin { to { transform: rotate(360deg); } }
</style></head><body><h1>Strobe</h1><p>deadmau5 &middot; 128 BPM &middot; 8A</p>
""" + ('<div class="spinner"></div>' if SPIN else "") + "</body></html>"

window = Gtk.Window(title="Minimal WebKitGTK window")
window.set_default_size(461, 592)
view = WebKit2.WebView()
window.add(view)
window.connect("destroy", Gtk.main_quit)


def loaded(_view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        print("ready", flush=True)


view.connect("load-changed", loaded)
view.load_html(PAGE, "about:blank")
window.show_all()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
Gtk.main()
