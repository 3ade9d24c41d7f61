#!/usr/bin/python3
"""CPU of the window from a track change through to its suggestions, as it runs
for a DJ: a window standing in for Mixxx changes its title, the window's
watcher sees the new track, records 15 s of the sound server's monitor with
ffmpeg (a beat plays into the test session's null sink meanwhile), analyses it
with tunewright-analyzer and asks a loopback stand-in for the AI provider,
which answers at once with ten picks. Counted: the app with every process
below it (WebKit's web and network processes; ffmpeg and the analyser, which
the app reaps) and the X server, over the TRACK_SECONDS (default 25) seconds after
the change. Beside it, the same count for a minimal WebKitGTK window (the
floor) and for that window turning one CSS spinner (what an animation costs).
Also the start-up: the first START_SECONDS (default 25) after launch, with a
track on air from the start (so its suggestions are part of it).
Goal: the track change <= 3 % of one core.
  Usage: bench/window_track_change.py [BUILD_DIR]
(TUNEWRIGHT_RESOURCES picks another page; it runs itself inside
scripts/with-test-session.sh, keeping the process table so the X server counts.)"""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

from page_probe import Probe

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
SECONDS = float(os.environ.get("TRACK_SECONDS", "25"))
START_SECONDS = float(os.environ.get("START_SECONDS", "25"))
HZ = os.sysconf("SC_CLK_TCK")
TRACK = {"song": "Midnight Drive", "artist": "Bench Artist", "album": "", "bpm": 124, "key": "8A",
         "genre": "House", "energy": 6, "other": "", "confidence": 90}


def ticks(pid):
    """utime + stime of a process and of the children it has reaped."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(") ", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None
    return sum(int(v) for v in fields[11:15])


def family(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                ppid = int(stat.read().rsplit(") ", 1)[1].split()[1])
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def name(pid):
    try:
        with open("/proc/%d/comm" % pid) as comm:
            return comm.read().strip()
    except FileNotFoundError:
        return "?"


class Count:
    """CPU of a process tree and the X server between start() and stop(). A
    process gone meanwhile was reaped by its parent, whose own count then
    holds it whole: so the sum at the end less the sum at the start."""

    def __init__(self, root, xserver):
        self.root, self.xserver, self.names = root, xserver, {}

    def sample(self):
        found = {}
        for pid in family(self.root) + [self.xserver]:
            count = ticks(pid)
            if count is not None:
                found[pid] = count
                self.names.setdefault(pid, name(pid))
        return found

    def start(self):
        self.before, self.began = self.sample(), time.monotonic()

    def stop(self):
        self.after, self.wall = self.sample(), time.monotonic() - self.began
        self.cpu = (sum(self.after.values()) - sum(self.before.values())) / HZ
        return self

    def percent(self):
        return 100 * self.cpu / self.wall

    def lines(self):
        for pid in sorted(self.after):
            print("    %-8d %-18s %6.2f s" % (pid, self.names[pid], (self.after[pid] - self.before.get(pid, 0)) / HZ))


class StandInProvider(http.server.BaseHTTPRequestHandler):
    """Answers every request as the Tinker Messages API would, with ten picks."""
    asked = []

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        StandInProvider.asked.append(time.monotonic())
        picks = [{"song": "Pick %d" % i, "artist": "Artist %d" % i, "album": "", "bpm": 124 + i % 3,
                  "key": ["8A", "9A", "7A", "8B", "3B"][i % 5], "genre": "House", "energy": 6,
                  "compatibilityScore": 95 - i * 4, "explanation": "Keeps the groove, a step round the wheel.",
                  "library": None} for i in range(1, 11)]
        analysis = {"playbackDetected": True, "playbackEvidence": "the deck plays", "currentTrack": TRACK,
                    "recommendations": picks}
        body = json.dumps({"id": "msg_1", "content": [{"type": "tool_use", "name": "submit_dj_analysis",
                                                       "input": analysis}]}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def play(mixxx, track):
    mixxx.stdin.write("%s - %s | Mixxx\n" % (track["artist"], track["song"]))
    mixxx.stdin.flush()


def started(command, **options):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, **options)
    if process.stdout.readline().strip() != "ready":
        raise RuntimeError(command[1] + " did not start")
    return process


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()


def minimal_window(xserver, spin):
    window = started(["/usr/bin/python3", os.path.join(HERE, "minimal_webkit_window.py")] + (["--spin"] if spin else []))
    try:
        time.sleep(3)
        count = Count(window.pid, xserver)
        count.start()
        time.sleep(SECONDS)
        return count.stop()
    finally:
        stop(window)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("TUNEWRIGHT_BUILD_DIR", "build")
    xserver = os.environ.get("TUNEWRIGHT_TEST_XSERVER_PID")
    if not xserver:
        os.environ["TUNEWRIGHT_TEST_SESSION_PROCESSES"] = "shared"
        os.execv(os.path.join(SOURCE, "scripts", "with-test-session.sh"),
                 ["with-test-session.sh", os.path.abspath(__file__), os.path.abspath(build)])
    xserver = int(xserver)
    app = os.path.join(build, "src", "tunewright-probed")
    if not os.access(app, os.X_OK):
        sys.exit("no %s: build first (scripts/build.sh)" % app)

    provider = http.server.ThreadingHTTPServer(("127.0.0.1", 0), StandInProvider)
    threading.Thread(target=provider.serve_forever, daemon=True).start()
    beat = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                             "aevalsrc='0.7*sin(2*PI*55*t)*exp(-18*mod(t,60/124))+0.15*sin(2*PI*440*t)':s=44100:c=stereo",
                             "-f", "pulse", "bench beat"], stdin=subprocess.DEVNULL)
    mixxx = started(["/usr/bin/python3", os.path.join(HERE, "mixxx_stand_in.py")])
    play(mixxx, {"artist": TRACK["artist"], "song": "Warm Up"})
    with tempfile.TemporaryDirectory() as work:
        for folder in ("home", "config/Tunewright", "probe"):
            os.makedirs(os.path.join(work, folder))
        with open(os.path.join(work, "config/Tunewright/config.json"), "w") as config:
            json.dump({"aiModel": "thinkingmachines/Inkling-Small", "autoSuggestTracks": True, "bpmTolerance": 10.0,
                       "openaiApiKey": "", "recommendationCount": 10, "theme": "dark", "themeChosen": True,
                       "tinkerApiKey": "tk-bench", "version": 8,
                       "window": {"x": -1, "y": -1, "width": 461, "height": 592}}, config)
        env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   TUNEWRIGHT_TEST_PROBE_DIR=os.path.join(work, "probe"), NO_AT_BRIDGE="1",
                   TUNEWRIGHT_TINKER_URL="http://127.0.0.1:%d/v1/messages" % provider.server_address[1])
        log = open(os.path.join(work, "app.log"), "w")
        launched = time.monotonic()
        window = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            startup = Count(window.pid, xserver)
            startup.start()
            probe = Probe(os.path.join(work, "probe"))
            probe.run("await window.tunewright.call('GetAppInfo'); return 1;")
            first_reply = time.monotonic() - launched
            time.sleep(max(0.0, START_SECONDS - first_reply))
            startup.stop()
            # When the new track's list is filled (after the old one went stale),
            # noted by the page itself: nothing polls it.
            probe.run("""window.__benchShown = 0;
              const list = document.getElementById('recommendations');
              let stale = false;
              new MutationObserver(() => {
                if (list.classList.contains('stale')) stale = true;
                else if (stale && !window.__benchShown && list.children.length) window.__benchShown = Date.now();
              }).observe(list, { childList: true, attributes: true });
              return Date.now();""")
            change = Count(window.pid, xserver)
            change.start()
            changed_at = time.time() * 1000
            play(mixxx, TRACK)
            time.sleep(SECONDS)
            change.stop()
            shown = probe.run("""return { shown: window.__benchShown,
              rows: document.querySelectorAll('#recommendations .rec').length,
              notice: document.getElementById('notice').textContent,
              alerts: [...document.querySelectorAll('#alerts .alert-text')].map((n) => n.textContent) };""")
        finally:
            stop(window)
            log.close()
        floor = minimal_window(xserver, spin=False)
        spinning = minimal_window(xserver, spin=True)
        if not shown["rows"]:
            with open(os.path.join(work, "app.log")) as text:
                sys.stderr.write(text.read())
    stop(mixxx)
    stop(beat)
    provider.shutdown()

    print("start-up with a track on air, first %.0f s (page answered after %.1f s): %.2f s CPU = %.1f %% of one core"
          % (startup.wall, first_reply, startup.cpu, startup.percent()))
    startup.lines()
    latency = (shown["shown"] - changed_at) / 1000 if shown["shown"] else float("nan")
    print("track change: %d suggestions shown %.1f s after it (%s%s); asked the provider %d time(s)"
          % (shown["rows"], latency, shown["notice"], "; alerts: " + " | ".join(shown["alerts"]) if shown["alerts"] else "",
             len(StandInProvider.asked)))
    print("track change, %.0f s after it: %.2f s CPU = %.2f %% of one core (goal <= 3 %%)"
          % (change.wall, change.cpu, change.percent()))
    change.lines()
    print("minimal WebKitGTK window, %.0f s: %.2f s CPU = %.2f %% of one core" % (floor.wall, floor.cpu, floor.percent()))
    floor.lines()
    print("minimal WebKitGTK window turning one CSS spinner, %.0f s: %.2f s CPU = %.2f %% of one core"
          % (spinning.wall, spinning.cpu, spinning.percent()))
    spinning.lines()
    sys.exit(0 if shown["rows"] and change.percent() <= 3 else 1)


main()
