#!/usr/bin/python3
"""An MPRIS player on the session bus, driven by lines on standard input:
  play ARTIST<TAB>TITLE   that track plays from its start (PropertiesChanged is sent)
  hold                    every later read of its player properties is left
                          unanswered; "called SENDER" is printed for each one
It owns org.mpris.MediaPlayer2.NAME (its one argument) and prints "ready"
once it does. Its tracks give no tempo or key, as most players'."""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPS = "org.freedesktop.DBus.Properties"


class Player(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.artist, self.title, self.track, self.holding = "", "", 0, False

    def metadata(self):
        return dbus.Dictionary({"mpris:trackid": dbus.ObjectPath("/org/tunewright/bench/track/%d" % self.track),
                                "xesam:title": dbus.String(self.title),
                                "xesam:artist": dbus.Array([self.artist], signature="s"),
                                "mpris:length": dbus.Int64(600_000_000)}, signature="sv")

    def properties(self, interface):
        if interface == PLAYER:
            return {"PlaybackStatus": dbus.String("Playing" if self.title else "Stopped"),
                    "Metadata": self.metadata(), "Position": dbus.Int64(0), "CanPlay": True, "CanPause": True,
                    "CanControl": True}
        if interface == ROOT:
            return {"Identity": dbus.String("Bench Player"), "CanQuit": False, "CanRaise": False,
                    "HasTrackList": False, "SupportedUriSchemes": dbus.Array([], signature="s"),
                    "SupportedMimeTypes": dbus.Array([], signature="s")}
        raise dbus.exceptions.DBusException("org.freedesktop.DBus.Error.UnknownInterface", interface)

    def answer(self, interface, sender, reply):
        if self.holding and interface == PLAYER:
            print("called", sender, flush=True)
            return  # never answered: the caller's call stays in flight
        reply(self.properties(interface))

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v", sender_keyword="sender",
                         async_callbacks=("ok", "error"))
    def Get(self, interface, name, sender=None, ok=None, error=None):
        def reply(props):
            if name in props:
                ok(props[name])
            else:
                error(dbus.exceptions.DBusException("org.freedesktop.DBus.Error.UnknownProperty", name))
        self.answer(interface, sender, reply)

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}", sender_keyword="sender",
                         async_callbacks=("ok", "error"))
    def GetAll(self, interface, sender=None, ok=None, error=None):
        self.answer(interface, sender, ok)

    def play(self, artist, title):
        self.artist, self.title, self.track = artist, title, self.track + 1
        self.PropertiesChanged(PLAYER, {"Metadata": self.metadata(), "PlaybackStatus": dbus.String("Playing")},
                               dbus.Array([], signature="s"))


def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    verb, _, rest = line.rstrip("\n").partition(" ")
    if verb == "play":
        artist, _, title = rest.partition("\t")
        player.play(artist, title)
    elif verb == "hold":
        player.holding = True
    return True


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
player = Player(bus)
name = dbus.service.BusName(ROOT + "." + sys.argv[1], bus, do_not_queue=True)
loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
print("ready", flush=True)
loop.run()
