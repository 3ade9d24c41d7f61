#!/usr/bin/python3
"""A small MPRIS player for tests. It owns org.mpris.MediaPlayer2.NAME on the
bus given by --bus, prints "ready" once it does, and answers property reads
as its arguments say. Modes: normal; silent (owns the name, never answers);
vanish (leaves the bus on the first Player read, without answering);
wrong-metadata and wrong-status (values of the wrong D-Bus types)."""
import argparse
import signal
import os
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPS = "org.freedesktop.DBus.Properties"

parser = argparse.ArgumentParser()
parser.add_argument("--bus", required=True)
parser.add_argument("--name", required=True)
parser.add_argument("--status", default="Playing")
parser.add_argument("--status-file", help="read the status from this file on every question")
parser.add_argument("--nowplaying", help="vlc:nowplaying, as VLC sends a stream's song")
parser.add_argument("--url", help="xesam:url, as VLC sends an untagged file")
parser.add_argument("--art-url", help="mpris:artUrl, the track's picture")
parser.add_argument("--title", default="")
parser.add_argument("--artist", action="append")
parser.add_argument("--album-artist", action="append")
parser.add_argument("--album", default="")
parser.add_argument("--desktop-entry")
parser.add_argument("--identity", default="Test Player")
parser.add_argument("--rate", type=float)
parser.add_argument("--genre", action="append")
parser.add_argument("--length", type=int, help="mpris:length in microseconds")
parser.add_argument("--position", type=int, default=0, help="Position in microseconds")
parser.add_argument("--mode", default="normal")
args = parser.parse_args()


def metadata():
    if args.mode == "wrong-metadata":
        return dbus.Dictionary({"xesam:title": dbus.Int32(7), "xesam:artist": dbus.Int32(8),
                                "xesam:album": dbus.Array([dbus.Int32(1)], signature="i")}, signature="sv")
    if args.mode == "wrong-status":
        return dbus.String("not a dictionary")
    m = dbus.Dictionary({"mpris:trackid": dbus.ObjectPath("/org/tunewright/track/1")}, signature="sv")
    if args.title:
        m["xesam:title"] = dbus.String(args.title)
    if args.artist is not None:
        m["xesam:artist"] = dbus.Array(args.artist, signature="s")
    if args.album_artist is not None:
        m["xesam:albumArtist"] = dbus.Array(args.album_artist, signature="s")
    if args.album:
        m["xesam:album"] = dbus.String(args.album)
    if args.genre is not None:
        m["xesam:genre"] = dbus.Array(args.genre, signature="s")
    if args.length is not None:
        m["mpris:length"] = dbus.Int64(args.length)
    if args.nowplaying is not None:
        m["vlc:nowplaying"] = dbus.String(args.nowplaying)
    if args.url is not None:
        m["xesam:url"] = dbus.String(args.url)
    if args.art_url is not None:
        m["mpris:artUrl"] = dbus.String(args.art_url)
    return m


def status_text():
    if args.status_file:
        try:
            with open(args.status_file) as f:
                return f.read().strip()
        except OSError:
            pass
    return args.status


def player_properties():
    status = dbus.Int32(1) if args.mode == "wrong-status" else dbus.String(status_text())
    props = {"PlaybackStatus": status, "Metadata": metadata(), "CanPlay": True, "CanPause": True,
             "CanControl": True, "Position": dbus.Int64(args.position)}
    if args.rate is not None:
        props["Rate"] = dbus.Double(args.rate)
    return props


def root_properties():
    props = {"Identity": dbus.String(args.identity), "CanQuit": False, "CanRaise": False,
             "HasTrackList": False, "SupportedUriSchemes": dbus.Array([], signature="s"),
             "SupportedMimeTypes": dbus.Array([], signature="s")}
    if args.desktop_entry is not None:
        props["DesktopEntry"] = dbus.String(args.desktop_entry)
    return props


class Player(dbus.service.Object):
    def properties(self, interface):
        if interface == PLAYER:
            if args.mode == "vanish":
                os._exit(0)
            return player_properties()
        if interface == ROOT:
            return root_properties()
        raise dbus.exceptions.DBusException("org.freedesktop.DBus.Error.UnknownInterface", interface)

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.properties(interface)
        if name not in props:
            raise dbus.exceptions.DBusException("org.freedesktop.DBus.Error.UnknownProperty", name)
        return props[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties(interface)


DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(args.bus)
bus_name = dbus.service.BusName(ROOT + "." + args.name, bus, do_not_queue=True)
if args.mode == "silent":
    print("ready", flush=True)
    while True:  # no main loop: calls arrive and are never answered
        time.sleep(3600)
player = Player(bus, "/org/mpris/MediaPlayer2")


def next_track():
    # SIGUSR1: the next track, told as MPRIS players tell it.
    args.title = (args.title or "") + " next"
    player.PropertiesChanged(PLAYER, {"Metadata": metadata()}, dbus.Array([], signature="s"))
    print("changed", flush=True)
    return True


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, next_track)
print("ready", flush=True)
GLib.MainLoop().run()
