#!/usr/bin/python3
"""A night, compressed: the window and `tunewright serve` side by side (each
with its own settings, set list and text file, and its local server on), an
MPRIS stand-in player changing track every few seconds, a loopback stand-in
for the AI provider answering each change with ten picks, a client on each
program's /events, and a beat playing into a sound server of its own (tracks
come without tempo or key, so each one starts a recording of its monitor).
Every --long-every-th track stays on air long enough for the set list.

Sampled from start to end, over every process of both programs and below
them: summed RSS and PSS, open descriptors, threads, processes (recordings
and analyses apart; zombies counted). Reported at start, after the warm-up
and at the end, beside the bound: memory within 10 % of the warm-up's,
descriptors and threads flat, no zombie.

Then the faults of a night, each checked as recovered without a restart (the
next track is announced on /events, in the text file and in the set list,
suggestions come, the process counts are back to the warm-up's):
  the sound server restarted during a recording (a new recording starts and
  its analysis arrives); the AI endpoint gone, then back (suggestions from it
  again); the player killed while calls to it are in flight; both programs
  with all their processes stopped (SIGSTOP) for --stop-seconds, then
  continued.

  bench/soak.py [--build build] [--changes 30] [--interval 3-6] [--stop-seconds 60]
The night of the README: --changes 200. It runs itself inside
scripts/with-test-session.sh (an X server, a bus, a process table of its own)."""
import argparse
import http.server
import json
import os
import random
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from page_probe import Probe

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"  # Debian's, with GObject and dbus-python
PLAYER_NAME = "soakplayer"
TRANSIENT = ("ffmpeg", "tunewright-anal")  # a recording and an analysis, which come and go with tracks
ARTIST = "Soak Artist"


# ---------------------------------------------------------------- processes

def stat_of(pid):
    """(name, state, parent) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            text = stat.read()
    except OSError:
        return None
    rest = text[text.rindex(")") + 2:].split()
    return text[text.index("(") + 1:text.rindex(")")], rest[0], int(rest[1])


def process_table():
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            found = stat_of(int(entry))
            if found:
                table[int(entry)] = found
    return table


def tree(root, table):
    below = {}
    for pid, (_, _, parent) in table.items():
        below.setdefault(parent, []).append(pid)
    found, todo = [], [root] if root in table else []
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(below.get(pid, []))
    return found


def status_field(pid, field):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kb(pid):
    """PSS, and its anonymous part: the rest is shared library pages, whose
    share moves with every other process of the machine that maps them."""
    found = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                if line.startswith(("Pss:", "Pss_Anon:")):
                    found[line.split(":")[0]] = int(line.split()[1])
    except OSError:
        pass
    return found.get("Pss", 0), found.get("Pss_Anon", 0)


def descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0


class Sample:
    """One look at a program's processes: the lasting ones (the program, its
    WebKit processes) summed, recordings and analyses counted apart."""

    def __init__(self, root, table):
        self.at = time.monotonic()
        self.rss = self.pss = self.anon = self.fds = self.threads = self.processes = self.transient = 0
        self.zombies, self.parts = [], {}
        self.all_rss = self.all_pss = 0
        for pid in tree(root, table):
            name, state, _ = table[pid]
            if state == "Z":
                self.zombies.append((pid, name))
                continue
            rss, (pss, anon) = status_field(pid, "VmRSS"), pss_kb(pid)
            self.all_rss += rss
            self.all_pss += pss
            if pid != root and name.startswith(TRANSIENT):
                self.transient += 1
                continue
            fds, threads = descriptors(pid), status_field(pid, "Threads")
            self.parts[name] = tuple(a + b for a, b in zip(self.parts.get(name, (0, 0, 0, 0, 0)),
                                                           (pss, rss, fds, threads, anon)))
            self.rss += rss
            self.pss += pss
            self.anon += anon
            self.fds += fds
            self.threads += threads
            self.processes += 1


class Sampler:
    """Samples every program once a second from start to end, on a thread of its own."""

    def __init__(self, programs):
        self.programs, self.samples, self.lock = programs, [], threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def now(self):
        table = process_table()
        return {name: Sample(program.process.pid, table) for name, program in self.programs.items()}

    def run(self):
        while self.running:
            taken = self.now()
            with self.lock:
                self.samples.append(taken)
            time.sleep(1)

    def stop(self):
        self.running = False
        self.thread.join()

    def lasting_zombies(self):
        """Zombies seen in three samples in a row (a child not reaped for two seconds)."""
        with self.lock:
            samples = list(self.samples)
        runs, lasting = {}, set()
        for taken in samples:
            now = {(name, pid, comm) for name, sample in taken.items() for pid, comm in sample.zombies}
            runs = {zombie: runs.get(zombie, 0) + 1 for zombie in now}
            lasting |= {zombie for zombie, count in runs.items() if count >= 3}
        return sorted(lasting), sum(1 for taken in samples for s in taken.values() if s.zombies)

    def most(self, field):
        with self.lock:
            return max(max(getattr(s, field) for s in taken.values()) for taken in self.samples)


def total(taken, field):
    return sum(getattr(sample, field) for sample in taken.values())


def stop_tree(root, how):
    """Sends `how` to every process of a program (its WebKit, recording and analysis processes too)."""
    pids = tree(root, process_table())
    for pid in pids:
        try:
            os.kill(pid, how)
        except ProcessLookupError:
            pass
    return len(pids)


# ---------------------------------------------------------------- stand-ins

def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Provider:
    """The AI provider on a loopback port (Tinker's Messages API), ten picks
    for every question; it can go (the port then refuses) and come back on
    the same port."""

    def __init__(self):
        self.port, self.asked, self.server = free_port(), [], None
        self.on_air = ""  # the track the night played last, which the answer names
        self.start()

    def start(self):
        provider = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or "{}")
                provider.asked.append((time.monotonic(), json.dumps(body)))
                picks = [{"song": "Pick %d" % i, "artist": "Picked Artist %d" % i, "album": "", "bpm": 124 + i % 3,
                          "key": ["8A", "9A", "7A", "8B", "3B"][i % 5], "genre": "House", "energy": 6,
                          "compatibilityScore": 95 - i * 4, "explanation": "Keeps the groove.", "library": None}
                         for i in range(1, 11)]
                analysis = {"playbackDetected": True, "playbackEvidence": "the deck plays",
                            "currentTrack": {"song": provider.on_air, "artist": ARTIST, "album": "", "bpm": 124,
                                             "key": "8A", "genre": "House", "energy": 6, "other": "", "confidence": 90},
                            "recommendations": picks}
                reply = json.dumps({"id": "msg_1", "content": [
                    {"type": "tool_use", "name": "submit_dj_analysis", "input": analysis}]}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def go(self):
        self.server.shutdown()
        self.server.server_close()
        self.server = None

    def url(self):
        return "http://127.0.0.1:%d/v1/messages" % self.port


class SoundServer:
    """A PulseAudio of this run's own (not the session's), a null sink as its
    output and a 124 BPM beat playing into it; killed and started again only here."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder)
        self.socket = os.path.join(folder, "native")
        self.env = dict(os.environ, PULSE_RUNTIME_PATH=folder, PULSE_SERVER="unix:" + self.socket)
        self.daemon = self.beat = None
        self.start()

    def start(self):
        self.daemon = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
             "--load=module-null-sink sink_name=soak", "--load=module-native-protocol-unix socket=" + self.socket,
             "--log-target=file:" + os.path.join(self.folder, "pulse.log")],
            # Off the bus: the session's own sound server holds its name there.
            env=dict(self.env, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent", DISPLAY=""),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("the sound server did not start")
        self.beat = subprocess.Popen(
            ["ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
             "aevalsrc='0.7*sin(2*PI*55*t)*exp(-18*mod(t,60/124))+0.15*sin(2*PI*440*t)':s=44100:c=stereo",
             "-f", "pulse", "soak beat"], env=self.env, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        for process in (self.beat, self.daemon):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class Player:
    """The MPRIS stand-in (bench/mpris_stand_in.py)."""

    def __init__(self):
        self.process = subprocess.Popen([PYTHON, os.path.join(HERE, "mpris_stand_in.py"), PLAYER_NAME],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the MPRIS stand-in did not start")
        self.calls = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            if line.startswith("called "):
                self.calls.append(line.split()[1])

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def play(self, title):
        self.send("play %s\t%s" % (ARTIST, title))

    def stop(self):
        self.process.kill()
        self.process.wait()


class Events:
    """A client on a program's /events, reading on a thread of its own; it
    connects again when the stream ends (counted)."""

    def __init__(self, port):
        self.port, self.events, self.reconnects = port, [], -1
        self.changed = threading.Condition()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                # Longer than a stop of the programs: a stream that is merely quiet is kept.
                with socket.create_connection(("127.0.0.1", self.port), timeout=300) as connection:
                    connection.sendall(("GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % self.port).encode())
                    stream = connection.makefile("rb")
                    self.reconnects += 1
                    name, data = None, []
                    for raw in stream:
                        line = raw.decode("utf-8", "replace").rstrip("\r\n")
                        if line.startswith("event: "):
                            name = line[7:]
                        elif line.startswith("data: "):
                            data.append(line[6:])
                        elif not line and name:
                            with self.changed:
                                self.events.append((time.monotonic(), name, json.loads("\n".join(data) or "null")))
                                self.changed.notify_all()
                            name, data = None, []
            except OSError:
                pass
            time.sleep(0.5)

    def mark(self):
        with self.changed:
            return len(self.events)

    def wait(self, since, test, timeout):
        """The first event from index `since` on that passes `test`, or None after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for event in self.events[since:]:
                    if test(event[1], event[2]):
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def names(self, since):
        with self.changed:
            return [name for _, name, _ in self.events[since:]]


def mixxx_library(home, titles):
    """A Mixxx library (the columns the reader takes, as Mixxx 2.3 names them) holding `titles`."""
    os.makedirs(os.path.join(home, ".mixxx"))
    with sqlite3.connect(os.path.join(home, ".mixxx", "mixxxdb.sqlite")) as db:
        db.executescript("""
            CREATE TABLE library (id INTEGER PRIMARY KEY AUTOINCREMENT, artist TEXT, title TEXT, album TEXT,
              genre TEXT, location INTEGER, bpm FLOAT, mixxx_deleted INTEGER, rating INTEGER DEFAULT 0,
              timesplayed INTEGER DEFAULT 0, key TEXT DEFAULT '', key_id INTEGER DEFAULT 0);
            CREATE TABLE track_locations (id INTEGER PRIMARY KEY AUTOINCREMENT, location TEXT UNIQUE,
              fs_deleted INTEGER);
            CREATE TABLE Playlists (id INTEGER PRIMARY KEY, name TEXT, position INTEGER,
              hidden INTEGER DEFAULT 0 NOT NULL);
            CREATE TABLE PlaylistTracks (id INTEGER PRIMARY KEY, playlist_id INTEGER, track_id INTEGER,
              position INTEGER, pl_datetime_added);
            INSERT INTO Playlists (id, name, position, hidden) VALUES (2, 'Set log', 1, 2);""")
        keys = ["8A", "9A", "7A", "8B", "3B", "10A"]
        for n, title in enumerate(titles):
            db.execute("INSERT INTO track_locations (location, fs_deleted) VALUES (?, 0)",
                       (os.path.join(home, "Music", title + ".flac"),))
            db.execute("INSERT INTO library (artist, title, album, genre, location, bpm, mixxx_deleted, key) "
                       "VALUES (?, ?, 'Soak', 'House', ?, ?, 0, ?)", (ARTIST, title, n + 1, 120 + n % 10,
                                                                     keys[n % len(keys)]))


def announced(title):
    return lambda name, payload: name == "tunewright:track-changed" and (payload or {}).get("song") == title


def updated(title):
    return lambda name, payload: (name == "tunewright:track-updated" and (payload or {}).get("song") == title
                                  and (payload or {}).get("bpm"))


def short_title(n):
    return "Soak Track %04d" % n


def long_title(n):
    return "Soak Long %04d" % n


def suggested(name, payload):
    return name == "tunewright:suggestions-ready"


def provider_picks(name, payload):
    return suggested(name, payload) and "Picked Artist 1" in json.dumps(payload)


class Program:
    """The window or `serve`, with a home, settings, set list and text file of its own."""

    def __init__(self, name, command, tunewright, work, provider, sound, display, probe=False):
        self.name, self.tunewright = name, tunewright
        self.folder = os.path.join(work, name)
        self.port = free_port()
        self.text_file = os.path.join(self.folder, "now-playing.txt")
        self.env = dict(sound.env, HOME=os.path.join(self.folder, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                        XDG_DATA_HOME=os.path.join(self.folder, "data"),
                        XDG_CACHE_HOME=os.path.join(self.folder, "cache"),
                        TINKER_API_KEY="tk-soak", TUNEWRIGHT_TINKER_URL=provider.url(), NO_AT_BRIDGE="1")
        self.env.pop("PULSE_RUNTIME_PATH")
        self.env.pop("OPENAI_API_KEY", None)
        self.env.pop("ESSENTIA_EXTRACTOR", None)
        if not display:
            self.env["DISPLAY"] = ""
        self.probe = None
        if probe:
            self.env["TUNEWRIGHT_TEST_PROBE_DIR"] = os.path.join(self.folder, "probe")
            os.makedirs(self.env["TUNEWRIGHT_TEST_PROBE_DIR"])
            self.probe = Probe(self.env["TUNEWRIGHT_TEST_PROBE_DIR"])
        # The short tracks are the DJ's, with tempo and key; the long ones are recorded and analysed.
        mixxx_library(self.env["HOME"], [short_title(n) for n in range(1, 10000)])
        settings = [("aiModel", "thinkingmachines/Inkling-Small"), ("autoSuggestTracks", "on"),
                    ("themeChosen", "on"), ("stream.textFileEnabled", "on"), ("stream.textFilePath", self.text_file),
                    ("stream.serverEnabled", "on"), ("stream.serverPort", str(self.port))]
        for key, value in settings:
            subprocess.run([tunewright, "config", "set", key, value], env=self.env, check=True,
                           stdout=subprocess.DEVNULL)
        self.log = open(os.path.join(self.folder, "log"), "w")
        command = [part.replace("PORT", str(self.port)) for part in command]
        self.process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 60
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError(name + " did not open its local server")
                time.sleep(0.2)
        self.events = Events(self.port)

    def elements(self):
        """How many elements the page holds (the window only)."""
        return self.probe.run("return document.getElementsByTagName('*').length;") if self.probe else 0

    def text(self):
        try:
            with open(self.text_file) as text:
                return text.read()
        except OSError:
            return None

    def set_list(self):
        found = subprocess.run([self.tunewright, "setlist", "--format", "json"], env=self.env, capture_output=True,
                               text=True)
        try:
            return [track.get("title") for night in json.loads(found.stdout)["nights"] for track in night["tracks"]]
        except (ValueError, KeyError):
            return []

    def recordings(self):
        table = process_table()
        return sum(1 for pid in tree(self.process.pid, table) if table[pid][0] == "ffmpeg" and table[pid][1] != "Z")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


# ---------------------------------------------------------------- the night

class Night:
    def __init__(self, options, programs, player, provider, sound, sampler):
        self.options, self.programs, self.player = options, programs, player
        self.provider, self.sound, self.sampler = provider, sound, sampler
        self.count = 0
        self.missed = {name: [] for name in programs}        # changes not announced in time
        self.unsuggested = {name: [] for name in programs}   # changes without suggestions
        self.wrong_text = {name: [] for name in programs}
        self.expected_rows = []
        self.latencies = []
        self.points = []       # (index, the lasting processes' samples) taken just before each change
        self.elements = []     # the page's elements then
        self.faults = []
        self.normal = None     # the warm-up's process counts

    def interval(self):
        low, _, high = self.options.interval.partition("-")
        return random.uniform(float(low), float(high or low))

    def change(self, long=False, analysed=None, stay=None):
        """The next track: played, waited for on every /events, its text file
        looked at; suggestions checked before the next change. A long track
        (one the programs record and analyse, unless told otherwise) stays
        for the set list."""
        self.count += 1
        title = long_title(self.count) if (long if analysed is None else analysed) else short_title(self.count)
        self.provider.on_air = title
        marks = {name: program.events.mark() for name, program in self.programs.items()}
        asked = len(self.provider.asked)
        played = time.monotonic()
        self.player.play(title)
        heard = {}
        for name, program in self.programs.items():
            event = program.events.wait(marks[name], announced(title), 15)
            if event is None:
                self.missed[name].append(title)
            else:
                heard[name] = event[0]
                self.latencies.append((event[0] - played) * 1000)
        for name, program in self.programs.items():
            deadline = time.monotonic() + 2
            while program.text() != "%s - %s" % (ARTIST, title) and time.monotonic() < deadline:
                time.sleep(0.05)
            if program.text() != "%s - %s" % (ARTIST, title):
                self.wrong_text[name].append(title)
        stay = stay or (self.options.long_seconds if long else self.interval())
        time.sleep(max(0.0, played + stay - time.monotonic()))
        for name, program in self.programs.items():
            # A track that is being recorded is suggested for once its analysis is in.
            if name in heard and (long or title == short_title(self.count)) and program.events.wait(
                    marks[name], suggested, 0) is None:
                self.unsuggested[name].append(title)
        if long:
            self.expected_rows.append(title)
        self.points.append((self.count, self.sampler.now()))
        self.elements.append(self.programs["window"].elements())
        return title, marks, asked

    def counts(self):
        """Lasting processes of each program, and its recordings."""
        taken = self.sampler.now()
        return {name: (sample.processes, sample.transient, len(sample.zombies)) for name, sample in taken.items()}

    def recovered(self, fault, title, marks, asked, extra=None):
        """Whether the track after a fault was announced, suggested (by the
        provider itself), in the text file and the set list, with the
        process counts as at the warm-up."""
        checks = {}
        for name, program in self.programs.items():
            checks[name + ": announced on /events"] = program.events.wait(marks[name], announced(title), 0) is not None
            checks[name + ": suggestions from the provider"] = (
                program.events.wait(marks[name], provider_picks, 0) is not None)
            checks[name + ": text file"] = title not in self.wrong_text[name]
            checks[name + ": set list"] = title in program.set_list()
        checks["the provider asked again"] = len(self.provider.asked) > asked
        now = self.counts()
        for name, (processes, transient, zombies) in now.items():
            checks[name + ": %d processes as at the warm-up, %d recording(s), no zombie" % (processes, transient)] = (
                processes == self.normal[name][0] and transient <= 2 and zombies == 0)
        checks.update(extra or {})
        self.faults.append((fault, checks))

    def sound_restart(self):
        """The sound server ends during a recording and starts again."""
        self.change(analysed=True, stay=3)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not all(p.recordings() for p in self.programs.values()):
            time.sleep(0.1)
        recording = {name: program.recordings() for name, program in self.programs.items()}
        self.sound.stop()
        time.sleep(2)
        self.sound.start()
        time.sleep(1)
        title, marks, asked = self.change(long=True)
        extra = {name + ": was recording when the sound server went": count > 0 for name, count in recording.items()}
        for name, program in self.programs.items():
            # A 15 s recording and its analysis: the beat's tempo arrives as an update.
            extra[name + ": a new recording analysed (track-updated with a BPM)"] = (
                program.events.wait(marks[name], updated(title), 0) is not None)
        self.recovered("the sound server restarted during a recording", title, marks, asked, extra)

    def ai_gone(self):
        """The provider's port refuses for one track, then answers again."""
        self.provider.go()
        gone_title, gone_marks, _ = self.change()
        extra = {}
        for name, program in self.programs.items():
            extra[name + ": the track while the provider was gone announced"] = (
                program.events.wait(gone_marks[name], announced(gone_title), 0) is not None)
        self.provider.start()
        title, marks, asked = self.change(long=True)
        self.recovered("the AI endpoint gone, then back", title, marks, asked, extra)

    def player_killed(self):
        """The player stops answering; once the programs' reads of it are in
        flight it is killed, and a new one plays the next track."""
        self.player.send("hold")
        self.count += 1
        self.player.play(short_title(self.count))  # heard by no one: its reads are held
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and len(set(self.player.calls)) < len(self.programs):
            time.sleep(0.05)
        in_flight = len(set(self.player.calls))
        self.player.stop()
        time.sleep(2)
        self.player = Player()
        title, marks, asked = self.change(long=True)
        self.recovered("the player killed mid-call", title, marks, asked,
                       {"calls in flight when killed: %d of %d programs" % (in_flight, len(self.programs)):
                        in_flight == len(self.programs)})

    def stopped(self):
        """Both programs, every process of theirs, stopped and continued (a suspended laptop)."""
        connected = {name: program.events.reconnects for name, program in self.programs.items()}
        stopped = sum(stop_tree(program.process.pid, signal.SIGSTOP) for program in self.programs.values())
        time.sleep(self.options.stop_seconds)
        for program in self.programs.values():
            stop_tree(program.process.pid, signal.SIGCONT)
        time.sleep(2)
        title, marks, asked = self.change(long=True)
        self.recovered("all %d processes stopped for %.0f s (SIGSTOP), then continued"
                       % (stopped, self.options.stop_seconds), title, marks, asked,
                       {name + ": its /events stream carried on": program.events.reconnects == connected[name]
                        for name, program in self.programs.items()})

    def run(self):
        options = self.options
        warm = max(3, options.changes // 10)
        faults = {int(options.changes * share): fault for share, fault in
                  ((0.3, self.sound_restart), (0.45, self.ai_gone), (0.6, self.player_killed),
                   (0.75, self.stopped))}
        self.start = self.sampler.now()
        planned = 0
        while self.count < options.changes:
            planned += 1
            if planned in faults and not options.no_faults:
                faults[planned]()
                continue
            self.change(long=planned % options.long_every == 0)
            if self.normal is None and self.count >= warm:
                self.normal = self.counts()
                self.warm_index = len(self.points)
            if self.count % 10 == 0:
                print("  %d of %d track changes" % (self.count, options.changes), flush=True)
        time.sleep(2)
        self.end = self.sampler.now()


def window_of(points):
    """Medians over a run of the samples taken before a change, summed over the programs."""
    fields = ("rss", "pss", "anon", "fds", "threads", "processes", "transient")
    return {field: statistics.median(total(taken, field) for _, taken in points) for field in fields}


def report(night, programs, sampler):
    points = night.points
    span = max(3, len(points) // 10)
    warm = points[night.warm_index:night.warm_index + span]
    end = points[-span:]
    start = {f: total(night.start, f) for f in ("rss", "pss", "anon", "fds", "threads", "processes", "transient")}
    after_warm, at_end = window_of(warm), window_of(end)
    print()
    print("%d track changes (%d long enough for the set list), %s s apart; the figures at start, after the "
          "warm-up (the median of the %d changes after change %d) and at the end (the last %d), summed over both "
          "programs' lasting processes (recordings and analyses apart):"
          % (night.count, len(night.expected_rows), night.options.interval, span, points[night.warm_index][0], span))
    failures = []

    def row(label, field, scale, bound, limit):
        growth = at_end[field] - after_warm[field]
        relative = 100 * growth / after_warm[field] if after_warm[field] else 0
        ok = limit(at_end[field], max(total(taken, field) for _, taken in warm), relative)
        if not ok:
            failures.append(label)
        print("  %-34s %9.1f %9.1f %9.1f   %+8.1f (%+.1f %%)  %s %s" % (
            label, start[field] / scale, after_warm[field] / scale, at_end[field] / scale, growth / scale, relative,
            bound, "ok" if ok else "EXCEEDED"))

    print("  %-34s %9s %9s %9s   %-19s %s" % ("", "start", "warm-up", "end", "growth", "bound"))
    # Flat: the end's median no higher than the most the warm-up's changes saw.
    row("summed RSS (MB)", "rss", 1024, "within 10 %", lambda end, most, r: r <= 10)
    row("summed PSS (MB)", "pss", 1024, "within 10 %", lambda end, most, r: r <= 10)
    row("  of it anonymous (MB)", "anon", 1024, "within 10 %", lambda end, most, r: r <= 10)
    row("open descriptors", "fds", 1, "flat", lambda end, most, r: end <= most)
    row("threads", "threads", 1, "flat", lambda end, most, r: end <= most)
    row("lasting processes", "processes", 1, "flat", lambda end, most, r: end <= most)
    print("  %-34s %9.1f %9.1f %9.1f" % ("recordings and analyses alive", start["transient"],
                                          after_warm["transient"], at_end["transient"]))
    if programs["window"].probe:
        print("  %-34s %9d %9d %9d" % ("the page's elements", night.elements[0], night.elements[night.warm_index],
                                       night.elements[-1]))
    lasting, seen = sampler.lasting_zombies()
    print("  zombies: %d lasting (unreaped for 2 s or more)%s; samples with one just exited: %d"
          % (len(lasting), " " + str(lasting) if lasting else "", seen))
    if lasting:
        failures.append("zombies")
    with sampler.lock:
        samples = list(sampler.samples)
    print("  over the %d samples (1 s apart): summed PSS with recordings %.0f–%.0f MB, descriptors %d–%d, "
          "threads %d–%d, processes with recordings %d–%d"
          % (len(samples), min(total(t, "all_pss") for t in samples) / 1024,
             max(total(t, "all_pss") for t in samples) / 1024, min(total(t, "fds") for t in samples),
             max(total(t, "fds") for t in samples), min(total(t, "threads") for t in samples),
             max(total(t, "threads") for t in samples), min(total(t, "processes") + total(t, "transient")
                                                           for t in samples),
             max(total(t, "processes") + total(t, "transient") for t in samples)))
    for name in programs:
        s, w, e = night.start[name], warm[0][1][name], night.end[name]
        print("  %-7s start / warm-up / end: PSS %.0f / %.0f / %.0f MB, RSS %.0f / %.0f / %.0f MB, descriptors "
              "%d / %d / %d, threads %d / %d / %d, processes %d / %d / %d"
              % (name, s.pss / 1024, w.pss / 1024, e.pss / 1024, s.rss / 1024, w.rss / 1024, e.rss / 1024,
                 s.fds, w.fds, e.fds, s.threads, w.threads, e.threads, s.processes, w.processes, e.processes))
        for part in sorted(night.end[name].parts):
            before, after = w.parts.get(part, (0, 0, 0, 0, 0)), night.end[name].parts[part]
            print("    %-16s PSS %.0f -> %.0f MB (anonymous %.0f -> %.0f), RSS %.0f -> %.0f MB, descriptors %d -> %d, "
                  "threads %d -> %d" % (part, before[0] / 1024, after[0] / 1024, before[4] / 1024, after[4] / 1024,
                                        before[1] / 1024, after[1] / 1024, before[2], after[2], before[3], after[3]))
    latencies = sorted(night.latencies)
    print("  announced on /events: %s; median %.0f ms, worst %.0f ms after the player's change"
          % (", ".join("%s %d of %d" % (name, night.count - len(night.missed[name]) - night.skipped, night.count -
                                        night.skipped) for name in programs),
             statistics.median(latencies), latencies[-1]))
    for label, misses in (("not announced", night.missed), ("without suggestions", night.unsuggested),
                          ("text file not showing the track", night.wrong_text)):
        for name, titles in misses.items():
            if titles:
                print("  %s, %s: %d (%s)" % (name, label, len(titles), ", ".join(titles[:8])))
    print("  the provider was asked %d times; the /events clients connected again %s"
          % (len(night.provider.asked), ", ".join("%s %d" % (name, program.events.reconnects)
                                                  for name, program in programs.items())))
    for name, program in programs.items():
        rows = program.set_list()
        absent = [title for title in night.expected_rows if title not in rows]
        print("  %s's set list: %d rows, %d of the %d long tracks%s" % (
            name, len(rows), len(night.expected_rows) - len(absent), len(night.expected_rows),
            " (missing " + ", ".join(absent) + ")" if absent else ""))
        if absent:
            failures.append(name + "'s set list")
    for name in programs:
        if night.missed[name] or night.unsuggested[name] or night.wrong_text[name]:
            failures.append(name + "'s track changes")
    print()
    for fault, checks in night.faults:
        ok = all(checks.values())
        print("fault: %s: %s" % (fault, "recovered" if ok else "NOT RECOVERED"))
        for check, passed in checks.items():
            print("    %-4s %s" % ("ok" if passed else "FAIL", check))
        if not ok:
            failures.append(fault)
    for name, program in programs.items():
        if program.process.poll() is not None:
            failures.append(name + " ended (%s)" % program.process.returncode)
    print()
    print("soak: " + ("within every bound, every fault recovered" if not failures else
                      "FAILED: " + "; ".join(failures)))
    return not failures


def write_samples(path, sampler):
    """Seconds from the first sample, then per program and process name: PSS
    and RSS (kB), descriptors, threads, anonymous PSS (kB)."""
    names = sorted({(program, part) for taken in sampler.samples for program, sample in taken.items()
                    for part in sample.parts})
    first = min(sample.at for sample in sampler.samples[0].values())
    with open(path, "w") as out:
        out.write("seconds," + ",".join("%s %s %s" % (program, part, what) for program, part in names
                                        for what in ("pss", "rss", "fds", "threads", "anon"))
                  + ",recordings,zombies\n")
        for taken in sampler.samples:
            at = min(sample.at for sample in taken.values()) - first
            cells = []
            for program, part in names:
                cells.extend(str(v) for v in taken[program].parts.get(part, (0, 0, 0, 0, 0)))
            out.write("%.1f,%s,%d,%d\n" % (at, ",".join(cells), total(taken, "transient"),
                                          sum(len(s.zombies) for s in taken.values())))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("TUNEWRIGHT_BUILD_DIR", "build"))
    parser.add_argument("--changes", type=int, default=30, help="track changes in the night (default 30)")
    parser.add_argument("--interval", default="3-6", help="seconds between changes, LOW-HIGH (default 3-6)")
    parser.add_argument("--long-every", type=int, default=20, help="every Nth track stays for the set list")
    parser.add_argument("--long-seconds", type=float, default=36, help="how long those stay (default 36)")
    parser.add_argument("--stop-seconds", type=float, default=60, help="how long the programs stay stopped")
    parser.add_argument("--no-faults", action="store_true", help="a night without faults")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (logs, set lists)")
    parser.add_argument("--samples", help="write every sample (1 s apart) to this CSV file")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    if os.environ.get("TUNEWRIGHT_SOAK_SESSION") != "1":
        os.environ["TUNEWRIGHT_SOAK_SESSION"] = "1"
        os.execv(os.path.join(SOURCE, "scripts", "with-test-session.sh"),
                 ["with-test-session.sh", PYTHON, os.path.abspath(__file__)] + sys.argv[1:])
    tunewright = os.path.join(build, "src", "tunewright")
    # The window built with its page probe (a build with tests), else without: then the page is not counted.
    window = os.path.join(build, "src", "tunewright-probed")
    probed = os.access(window, os.X_OK)
    if not probed:
        window = os.path.join(build, "src", "tunewright-window")
    for program in (tunewright, window):
        if not os.access(program, os.X_OK):
            sys.exit("no %s: build first (scripts/build.sh)" % program)

    work = tempfile.mkdtemp(prefix="tunewright-soak-")
    sound = SoundServer(os.path.join(work, "sound"))
    provider = Provider()
    player = Player()
    player.play("Soak Warm Up")
    programs = {}
    sampler = None
    try:
        programs["window"] = Program("window", [window], tunewright, work, provider, sound, display=True,
                                     probe=probed)
        programs["serve"] = Program("serve", [tunewright, "serve", "--port", "PORT"], tunewright, work, provider,
                                    sound, display=False)
        for name, program in programs.items():
            if program.events.wait(0, announced("Soak Warm Up"), 60) is None:
                raise RuntimeError(name + " never announced the first track")
        time.sleep(5)
        sampler = Sampler(programs)
        night = Night(options, programs, player, provider, sound, sampler)
        night.skipped = 0
        print("soak: %d track changes %s s apart, the window and serve; work folder %s" % (
            options.changes, options.interval, work), flush=True)
        night.run()
        night.skipped = 1 if not options.no_faults else 0  # the player's held track
        sampler.stop()
        if options.samples:
            write_samples(options.samples, sampler)
        ok = report(night, programs, sampler)
    finally:
        for program in programs.values():
            program.stop()
        night_player = locals().get("night")
        (night_player.player if night_player else player).stop()
        sound.stop()
        if not options.keep:
            subprocess.run(["rm", "-rf", work])
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
