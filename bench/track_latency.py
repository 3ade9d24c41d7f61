#!/usr/bin/python3
"""Time from a player's track change to the "tunewright:track-changed" line of
`tunewright watch`, each change at a random moment so polling shows its spread.
  track_latency.py mpv   TUNEWRIGHT   mpv with mpv-mpris on the session bus
  track_latency.py mixxx TUNEWRIGHT   a window standing in for Mixxx whose title changes
  track_latency.py mixxx-real TUNEWRIGHT   the real Mixxx: deck 1 started with its play key each
                                      time, so Mixxx's own time to retitle its window counts (and is
                                      printed on its own)
Prints every latency, then median, 90th percentile and the worst (the goal
is <= 250 ms for the worst). Run inside scripts/with-test-session.sh."""
import json
import os
import queue
import random
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CHANGES = int(os.environ.get("CHANGES", "12"))
HERE = os.path.dirname(os.path.abspath(__file__))


def reader(stream, lines):
    for line in stream:
        lines.put((time.monotonic(), line))


class Watch:
    def __init__(self, tunewright, home):
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        self.process = subprocess.Popen([tunewright, "watch"], stdout=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=reader, args=(self.process.stdout, self.lines), daemon=True).start()

    def wait_for(self, title, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no track-changed line for " + title)
            at, line = self.lines.get(timeout=left)
            event = json.loads(line)
            if event["event"] == "tunewright:track-changed" and event["payload"].get("song") == title:
                return at

    def wait_for_event(self, name, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no " + name + " line")
            _, line = self.lines.get(timeout=left)
            if json.loads(line)["event"] == name:
                return

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Mpv:
    def __init__(self, folder):
        self.folder = folder
        self.socket_path = os.path.join(folder, "mpv.sock")
        self.process = None

    def start(self, first):
        # Started on its first file: started idle, mpv-mpris reports later files as "Stopped".
        self.process = subprocess.Popen(
            ["mpv", "--no-config", "--script=/usr/lib/mpv-mpris/mpris.so", "--no-video", "--ao=null", "--idle=yes",
             "--really-quiet", "--input-ipc-server=" + self.socket_path, first],
            stdin=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(self.socket_path):
                break
            time.sleep(0.05)
        self.ipc = socket.socket(socket.AF_UNIX)
        self.ipc.connect(self.socket_path)

    def track(self, title):
        path = os.path.join(self.folder, title + ".ogg")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=60",
                        "-c:a", "libvorbis", "-q:a", "0", "-metadata", "title=" + title, "-metadata", "artist=Bench",
                        path], check=True)
        return path

    def play(self, path):
        if self.process is None:
            return self.start(path)
        self.ipc.sendall((json.dumps({"command": ["loadfile", path, "replace"]}) + "\n").encode())

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)


class MixxxWindow:
    def __init__(self, folder):
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "mixxx_stand_in.py")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the Mixxx stand-in did not start")

    def track(self, title):
        return title

    def play(self, title):
        self.process.stdin.write("Bench - " + title + " | Mixxx\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def xdotool(*arguments):
    try:
        return subprocess.run(["/usr/bin/xdotool", *arguments], capture_output=True, text=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return ""  # a window that went while it was asked: asked again on the next round


class RealMixxx:
    """Debian's Mixxx with a HOME of its own and one tagged tone on deck 1.
    Each play presses deck 1's play key ("d"); the watch is then waited on
    for the stop (the key again) before the next start."""

    TITLE = "Test Tone"

    def __init__(self, folder):
        self.home = os.path.join(folder, "mixxx-home")
        os.makedirs(self.home)
        tone = os.path.join(folder, "tone.flac")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3600",
                        "-ac", "1", "-ar", "8000", "-c:a", "flac", "-metadata", "title=" + self.TITLE,
                        "-metadata", "artist=Bench", tone], check=True)
        self.process = subprocess.Popen(["/usr/bin/mixxx", tone], env=dict(os.environ, HOME=self.home),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = None
        deadline = time.monotonic() + 150
        while time.monotonic() < deadline:
            windows = self.windows()
            names = [name for _, name in windows]
            if names == ["Mixxx"]:
                self.window = windows[0][0]
                return
            for window, name in windows:
                # First-start dialogs: the library folder (Escape), a sound device message (Return).
                if name != "Mixxx":
                    xdotool("windowactivate", "--sync", window, "key",
                            "Escape" if name == "Choose music library directory" else "Return")
            time.sleep(0.5)
        raise RuntimeError("Mixxx did not show its main window alone")

    def windows(self):
        """Mixxx's managed top-level windows (the desktop's client list), by name."""
        clients = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], capture_output=True, text=True).stdout
        found = []
        for window in clients.partition("#")[2].replace(",", " ").split():
            owner = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], capture_output=True, text=True).stdout
            if owner.rpartition("=")[2].strip() == str(self.process.pid):
                found.append((str(int(window, 16)), xdotool("getwindowname", window).strip()))
        return found

    def track(self, title):
        return self.TITLE

    def title(self):
        return xdotool("getwindowname", self.window).strip()

    def press_play(self, shows):
        """Presses play until the title shows the track (or stops showing it):
        a key sent while the window takes the focus can go astray. Returns
        when the press that counted was made and when the title had changed
        (looked at every 20 ms)."""
        while True:
            pressed = time.monotonic()
            xdotool("windowactivate", "--sync", self.window, "key", "d")
            while time.monotonic() - pressed < 4:
                if (self.TITLE in self.title()) == shows:
                    return pressed, time.monotonic()
                time.sleep(0.02)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def real_mixxx(tunewright):
    latencies, retitles = [], []
    with tempfile.TemporaryDirectory() as folder:
        mixxx = RealMixxx(folder)
        watch = Watch(tunewright, mixxx.home)
        try:
            for _ in range(CHANGES):
                time.sleep(random.uniform(0.3, 1.8))
                start, retitled = mixxx.press_play(shows=True)
                heard = watch.wait_for(RealMixxx.TITLE, timeout=20)
                latencies.append((heard - start) * 1000)
                retitles.append(((retitled - start) * 1000, (heard - retitled) * 1000))
                mixxx.press_play(shows=False)
                watch.wait_for_event("tunewright:track-stopped", timeout=20)
        finally:
            watch.stop()
            mixxx.stop()
    print("Mixxx's own time from the play key to its new title (ms):",
          " ".join("%.0f" % own for own, _ in sorted(retitles)))
    print("the watcher's from that title to the event (ms):", " ".join("%.0f" % after for _, after in sorted(retitles)))
    return latencies


def report(kind, latencies, goal="worst <= 250 ms"):
    latencies.sort()
    print(kind, "latencies (ms):", " ".join("%.0f" % v for v in latencies))
    p90 = latencies[min(len(latencies) - 1, int(round(0.9 * (len(latencies) - 1))))]
    print("%s: median %.0f ms, 90th percentile %.0f ms, worst %.0f ms over %d changes (goal: %s)"
          % (kind, statistics.median(latencies), p90, latencies[-1], len(latencies), goal))


def main():
    kind, tunewright = sys.argv[1], sys.argv[2]
    if kind == "mixxx-real":
        report(kind, real_mixxx(tunewright), "the watcher's part, from the title to the event, worst <= 250 ms")
        return
    with tempfile.TemporaryDirectory() as folder:
        player = Mpv(folder) if kind == "mpv" else MixxxWindow(folder)
        titles = ["Track %02d" % i for i in range(CHANGES + 1)]
        tracks = [player.track(t) for t in titles]
        watch = Watch(tunewright, folder)
        latencies = []
        try:
            player.play(tracks[0])
            watch.wait_for(titles[0], timeout=20)
            for title, track in zip(titles[1:], tracks[1:]):
                time.sleep(random.uniform(0.3, 1.8))
                start = time.monotonic()
                player.play(track)
                latencies.append((watch.wait_for(title) - start) * 1000)
        finally:
            watch.stop()
            player.stop()
    report(kind, latencies)


main()
