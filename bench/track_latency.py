#!/usr/bin/python3
"""Time from a player's track change to the "tunewright:track-changed" line of
`tunewright watch`, each change at a random moment so polling shows its spread.
  track_latency.py mpv   TUNEWRIGHT   mpv with mpv-mpris on the session bus
  track_latency.py mixxx TUNEWRIGHT   a window standing in for Mixxx whose title changes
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


def main():
    kind, tunewright = sys.argv[1], sys.argv[2]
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
    latencies.sort()
    print(kind, "latencies (ms):", " ".join("%.0f" % v for v in latencies))
    p90 = latencies[min(len(latencies) - 1, int(round(0.9 * (len(latencies) - 1))))]
    print("%s: median %.0f ms, 90th percentile %.0f ms, worst %.0f ms over %d changes (goal: worst <= 250 ms)"
          % (kind, statistics.median(latencies), p90, latencies[-1], len(latencies)))


main()
