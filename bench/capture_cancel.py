#!/usr/bin/python3
"""Work that ends when told, measured on the real programs with a real ffmpeg
recording the session's sound server (a Serato history file and a process
named "Serato DJ Pro" are the track source; the AI endpoint is a closed
loopback port, which matters only after the recording).
  capture_cancel.py TUNEWRIGHT
Prints, for ROUNDS (default 5) starts each of `watch`, `serve` and the window:
the time from SIGINT, SIGTERM (and Ctrl+Q for the window) to the end of the
program while a recording runs, and whether any child outlived it; then the
most recordings alive at once over five track changes 1 s apart. Goals:
<= 1 s to exit, no child left, at most one recording. Run inside
scripts/with-test-session.sh (sound server, X server, bus)."""
import json
import os
import queue
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROUNDS = int(os.environ.get("ROUNDS", "5"))


def children(pid):
    """Every process whose parent is `pid`, as (pid, name)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read()
        except OSError:
            continue
        name = fields[fields.index("(") + 1:fields.rindex(")")]
        rest = fields[fields.rindex(")") + 2:].split()
        if rest[0] != "Z" and int(rest[1]) == pid:
            found.append((int(entry), name))
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Source:
    """A Serato history the watcher reads, and the process that makes Serato count as running."""

    def __init__(self, home):
        folder = os.path.join(home, "Music/_Serato_/Library")
        os.makedirs(folder)
        self.database = os.path.join(folder, "master.sqlite")
        with sqlite3.connect(self.database) as db:
            db.execute("CREATE TABLE history_entry (id INTEGER PRIMARY KEY, name TEXT, artist TEXT, album TEXT, "
                       "genre TEXT, bpm REAL, key TEXT, app_name TEXT, played INTEGER, start_time INTEGER, "
                       "end_time INTEGER)")
        self.track = 0
        serato = os.path.join(home, "Serato DJ Pro")
        with open("/bin/sleep", "rb") as original, open(serato, "wb") as copy:
            copy.write(original.read())
        os.chmod(serato, 0o755)
        self.process = subprocess.Popen([serato, "600"])

    def next_track(self):
        self.track += 1
        with sqlite3.connect(self.database) as db:
            db.execute("UPDATE history_entry SET end_time = 1")
            db.execute("INSERT INTO history_entry (name, artist, album, genre, bpm, key, app_name, played, "
                       "start_time, end_time) VALUES (?, 'Artist', '', '', 128, '8A', 'Serato DJ Pro', 1, ?, -1)",
                       (f"Track {self.track}", self.track))
        return f"Track {self.track}"


class Program:
    """A program of ours whose recordings are its ffmpeg children."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    def recordings(self):
        return [pid for pid, name in children(self.process.pid) if name == "ffmpeg"]

    def wait_for_recording(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.recordings():
                return True
            time.sleep(0.01)
        return False


class Watch(Program):
    def __init__(self, tunewright, env):
        self.process = subprocess.Popen([tunewright, "watch"], stdout=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.put(line)

    def wait_for_track(self, title, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            event = json.loads(self.lines.get(timeout=max(0.01, deadline - time.monotonic())))
            if event["event"] == "tunewright:track-changed" and event["payload"].get("song") == title:
                return


def main():
    tunewright = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/src/tunewright")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   OPENAI_API_KEY="sk-bench", TINKER_API_KEY="tk-bench",
                   TUNEWRIGHT_OPENAI_URL="http://127.0.0.1:9/v1/responses",
                   TUNEWRIGHT_TINKER_URL="http://127.0.0.1:9/v1/messages")
        env.pop("ESSENTIA_EXTRACTOR", None)
        subprocess.run([tunewright, "config", "set", "autoSuggestTracks", "true"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        source = Source(home)
        try:
            window = os.path.join(os.path.dirname(tunewright), "tunewright-window")
            runs = [("watch", [tunewright, "watch"], ("SIGINT", "SIGTERM")),
                    ("serve", [tunewright, "serve", "--port", "0"], ("SIGINT", "SIGTERM")),
                    ("the window", [window], ("SIGINT", "SIGTERM", "Ctrl+Q"))]
            for name, command, ways in runs:
                for way in ways:
                    exits, left = [], 0
                    for _ in range(ROUNDS):
                        program = Program(command, env)
                        source.next_track()
                        if not program.wait_for_recording():
                            program.process.kill()
                            sys.exit(f"{name}: no recording started (is a sound server running?)")
                        started = children(program.process.pid)
                        sent = time.monotonic()
                        if way == "Ctrl+Q":
                            window_id = subprocess.run(
                                ["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                 str(program.process.pid), "--name", "^Tunewright$"],
                                check=True, capture_output=True, text=True).stdout.split()[0]
                            subprocess.run(["xdotool", "windowactivate", "--sync", window_id], check=True,
                                           stderr=subprocess.DEVNULL)
                            sent = time.monotonic()
                            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], check=True)
                        else:
                            program.process.send_signal(getattr(signal, way))
                        program.process.wait(timeout=30)
                        exits.append((time.monotonic() - sent) * 1000)
                        time.sleep(0.3)
                        left += sum(1 for pid, _ in started if alive(pid))
                    print(f"{name}, {way} during a recording -> exit: median {statistics.median(exits):.0f} ms, "
                          f"worst {max(exits):.0f} ms over {ROUNDS} starts; children left: {left}", flush=True)

            watch = Watch(tunewright, env)
            watch.wait_for_track(source.next_track())
            watch.wait_for_recording()
            most = 0
            for _ in range(5):
                source.next_track()
                end = time.monotonic() + 1
                while time.monotonic() < end:
                    most = max(most, len(watch.recordings()))
                    time.sleep(0.005)
            watch.process.send_signal(signal.SIGINT)
            watch.process.wait(timeout=30)
            print(f"five track changes 1 s apart: at most {most} recording(s) alive at once")
        finally:
            source.process.kill()
            source.process.wait()


if __name__ == "__main__":
    main()
