#!/usr/bin/python3
"""Writes the analyser benchmark's dance-music clips as MIDI, from clips.tsv.

Usage: make_music.py CLIPS.tsv FOLDER
Writes FOLDER/ID.mid for every row of CLIPS.tsv (id, part, genre, bpm, tonic,
scale, seed, options). Each clip is a small arrangement in its genre: a GM
drum kit, bass, chords, a lead, at the genre's own tempo, in the labelled key.
Options, comma-separated: intro (the first bars without drums), swing (the
off-beat sixteenths late, or the off-beat eighths in hip-hop), drift (the
tempo rises or falls 2 % across the clip), detune (every part 20-35 cents off
A = 440 Hz), noise and mp3 (applied to the audio by the benchmark, not here),
beatless (held chords only, no drums: a clip with no tempo).
Standard library only; the same MIDI for the same row every run.
"""
import csv
import os
import random
import struct
import sys

# The MIDI writer's variable-length numbers, shared with the analyser's clip maker.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "Analyzer"))
from make_labelled_clips import varlen  # noqa: E402

TONICS = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
TICKS = 480  # per quarter note
STEP = TICKS // 4  # one sixteenth
SECONDS = 16  # a little more than the 15 s the benchmark keeps
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]

# Chord degrees per bar (0 = tonic). Each starts on the tonic and returns to it.
PROGRESSIONS = {
    "major": [[0, 4, 5, 3], [0, 3, 4, 0], [0, 5, 3, 4], [0, 3, 0, 4], [0, 1, 4, 0]],
    "minor": [[0, 5, 2, 6], [0, 3, 4, 0], [0, 6, 5, 6], [0, 3, 5, 4], [0, 0, 3, 4]],
}

# Drum patterns: sixteenth steps of one bar (16 steps) for each GM drum note.
# 36 kick, 35 acoustic kick, 38 snare, 40 electric snare, 39 clap, 42 closed
# hat, 46 open hat, 51 ride, 54 tambourine, 37 side stick.
GENRES = {
    "house": dict(kits=[0, 24, 25], kick=[0, 4, 8, 12], snare=[], clap=[4, 12], hats=[2, 6, 10, 14],
                  hatNote=46, extra=[(42, [0, 4, 8, 12])], bass="offbeat", chords="stabs",
                  programs=dict(chords=[4, 16, 0], bass=[38, 39, 33], lead=[80, 81, 62], pad=[89, 88, 91])),
    "techno": dict(kits=[24, 25, 16], kick=[0, 4, 8, 12], snare=[], clap=[4, 12], hats=list(range(0, 16)),
                   hatNote=42, extra=[(46, [2, 6, 10, 14])], bass="rolling", chords="stabs",
                   programs=dict(chords=[81, 87, 62], bass=[38, 39, 87], lead=[81, 84, 80], pad=[95, 89, 90])),
    "trance": dict(kits=[24, 0, 25], kick=[0, 4, 8, 12], snare=[], clap=[4, 12], hats=[2, 6, 10, 14],
                   hatNote=46, extra=[(42, list(range(0, 16)))], bass="rolling", chords="pad",
                   programs=dict(chords=[81, 90, 50], bass=[38, 81, 39], lead=[81, 80, 84], pad=[89, 90, 50])),
    "dnb": dict(kits=[0, 16, 8], kick=[0, 10], snare=[4, 12], clap=[], hats=[0, 2, 4, 6, 8, 10, 12, 14],
                hatNote=42, extra=[(51, [2, 6, 10, 14]), (38, [7, 15])], bass="long", chords="pad",
                programs=dict(chords=[89, 4, 50], bass=[38, 39, 87], lead=[80, 73, 81], pad=[89, 91, 95])),
    # Half time: the snare on the third beat of a 140 bar.
    "dubstep": dict(kits=[25, 16, 24], kick=[0, 14], snare=[8], clap=[8],
                    hats=[[0, 2, 4, 6, 8, 10, 12, 14], [0, 4, 8, 12], [2, 6, 10, 14], [0, 3, 6, 10, 12]],
                    hatNote=42, extra=[], bass="wobble", chords="pad",
                    programs=dict(chords=[89, 95, 50], bass=[38, 87, 39], lead=[81, 80, 84], pad=[89, 95, 91])),
    "hiphop": dict(kits=[0, 8, 25], kick=[0, 7, 10], snare=[4, 12], clap=[],
                   hats=[[0, 2, 4, 6, 8, 10, 12, 14], list(range(16)), [0, 2, 4, 6, 8, 10, 11, 12, 14]],
                   hatNote=42, extra=[(42, [15])], bass="syncopated", chords="piano", swing="eighths",
                   programs=dict(chords=[4, 0, 5], bass=[33, 32, 38], lead=[11, 73, 4], pad=[89, 48, 52])),
    "downtempo": dict(kits=[8, 0, 25], kick=[0, 10], snare=[4, 12], clap=[], hats=[0, 2, 4, 6, 8, 10, 12, 14],
                      hatNote=42, extra=[(54, [4, 12])], bass="syncopated", chords="piano",
                      programs=dict(chords=[4, 5, 0], bass=[33, 32, 35], lead=[73, 11, 4], pad=[89, 48, 91])),
    "garage": dict(kits=[24, 0, 25], kick=[0, 10], snare=[4, 12], clap=[4, 12], hats=[2, 6, 10, 14, 3, 11],
                   hatNote=42, extra=[(37, [7, 15])], bass="syncopated", chords="stabs",
                   programs=dict(chords=[4, 16, 89], bass=[38, 39, 33], lead=[80, 4, 81], pad=[89, 91, 88])),
    "breakbeat": dict(kits=[0, 16, 24], kick=[0, 6, 10], snare=[4, 12], clap=[], hats=[0, 2, 4, 6, 8, 10, 12, 14],
                      hatNote=42, extra=[(46, [14])], bass="offbeat", chords="stabs",
                      programs=dict(chords=[81, 4, 62], bass=[38, 39, 87], lead=[80, 81, 84], pad=[89, 95, 90])),
    "disco": dict(kits=[0, 8, 24], kick=[0, 4, 8, 12], snare=[4, 12], clap=[], hats=[2, 6, 10, 14],
                  hatNote=46, extra=[(42, [0, 4, 8, 12])], bass="octaves", chords="piano",
                  programs=dict(chords=[4, 0, 16], bass=[33, 38, 36], lead=[48, 61, 73], pad=[48, 49, 89])),
    "ambient": dict(kits=[0], kick=[], snare=[], clap=[], hats=[], hatNote=42, extra=[], bass="held",
                    chords="pad", programs=dict(chords=[89, 91, 48], bass=[89, 48, 52], lead=[91, 89, 52],
                                                pad=[89, 91, 95])),
}




class Clip:
    def __init__(self, row):
        self.id = row["id"]
        self.genre = GENRES[row["genre"]]
        self.bpm = float(row["bpm"]) or 60  # a beatless clip still needs a clock
        self.tonic = TONICS.index(row["tonic"])
        self.scale = row["scale"]
        self.options = set(filter(None, row["options"].split(",")))
        self.rng = random.Random(int(row["seed"]))
        self.events = []

    def note(self, tick, length, channel, pitch, velocity):
        tick = max(0, int(tick))
        velocity = max(1, min(127, int(velocity)))
        self.events.append((tick, 1, bytes([0x90 | channel, pitch, velocity])))
        self.events.append((tick + max(1, int(length)), 0, bytes([0x80 | channel, pitch, 0])))

    def degree(self, d, octave):
        steps = MAJOR if self.scale == "major" else MINOR
        return 12 * octave + self.tonic + steps[d % 7] + 12 * (d // 7)

    def swung(self, step):
        if self.genre.get("swing") == "eighths":  # the off-beat eighth late, towards a triplet
            return step * STEP + (2 * self.swing if step % 4 == 2 else self.swing if step % 2 else 0)
        return step * STEP + (self.swing if step % 2 else 0)

    def write(self, path):
        rng, genre = self.rng, self.genre
        beatless = "beatless" in self.options
        self.swing = int(STEP * rng.uniform(0.25, 0.4)) if "swing" in self.options else 0
        bars = int(SECONDS * self.bpm / 240) + 1
        intro = rng.choice([2, 4]) if "intro" in self.options else 0
        progression = rng.choice(PROGRESSIONS[self.scale])
        programs = {part: rng.choice(choices) for part, choices in genre["programs"].items()}
        kit = rng.choice(genre["kits"])
        self.hats = genre["hats"] if not genre["hats"] or isinstance(genre["hats"][0], int) else rng.choice(genre["hats"])
        channels = {"chords": 0, "bass": 1, "lead": 2, "pad": 3}
        setup = [(0, -2, bytes([0xC0 | channels[part], program])) for part, program in programs.items()]
        setup.append((0, -2, bytes([0xC9, kit])))
        if "detune" in self.options:
            # Every channel bent by 20-35 cents, as a pitch fader or an old master would.
            cents = rng.choice([-1, 1]) * rng.randint(20, 35)
            bend = 8192 + round(8192 * cents / 200)  # the GM bend range is two semitones
            for channel in (0, 1, 2, 3, 9):
                setup.append((0, -2, bytes([0xE0 | channel, bend & 0x7F, bend >> 7])))
        self.tempo(bars)
        bassOctave = 2 if self.tonic >= 4 else 3  # roots between 41 Hz (E1) and 78 Hz (Eb2)
        for bar in range(bars):
            start = bar * 16 * STEP
            chord = progression[bar % len(progression)]
            if beatless:
                self.heldBar(start, chord, bar)
                continue
            if bar >= intro:
                self.drums(start, bar)
            self.bass(start, chord, bassOctave)
            self.chords(start, chord, programs)
            if bar >= intro // 2:
                self.lead(start, chord)
        events = setup + self.events
        track = bytearray()
        now = 0
        for tick, _, data in sorted(events):
            track += varlen(tick - now) + data
            now = tick
        track += b"\x00\xff\x2f\x00"
        data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(track)) + track
        if os.path.exists(path):
            with open(path, "rb") as old:
                if old.read() == data:
                    return  # kept as it was, so a kept render of it stays current
        with open(path, "wb") as out:
            out.write(data)

    def tempo(self, bars):
        drift = self.rng.choice([-0.02, 0.02]) if "drift" in self.options else 0
        beats = bars * 4
        for beat in range(beats):
            # A linear ramp around the labelled tempo: its mean is the label.
            bpm = self.bpm * (1 + drift * (beat / max(1, beats - 1) - 0.5))
            self.events.append((beat * TICKS, -1, b"\xff\x51\x03" + struct.pack(">I", round(60_000_000 / bpm))[1:]))

    def drums(self, start, bar):
        rng, genre = self.rng, self.genre
        kick = rng.choice([35, 36])
        for step in genre["kick"]:
            self.note(start + self.swung(step), STEP, 9, kick, rng.randint(112, 127))
        for step in genre["snare"]:
            self.note(start + self.swung(step), STEP, 9, 38 if rng.random() < 0.7 else 40, rng.randint(100, 120))
        for step in genre["clap"]:
            self.note(start + self.swung(step), STEP, 9, 39, rng.randint(90, 110))
        for step in self.hats:
            accent = 85 if step % 4 == 2 else 65
            self.note(start + self.swung(step), STEP // 2, 9, genre["hatNote"], accent + rng.randint(-10, 10))
        for note, steps in genre["extra"]:
            for step in steps:
                if rng.random() < 0.8:
                    self.note(start + self.swung(step), STEP // 2, 9, note, rng.randint(50, 80))
        if bar % 4 == 3 and genre["snare"] and rng.random() < 0.5:  # a fill into the next phrase
            for step in (13, 14, 15):
                self.note(start + self.swung(step), STEP // 2, 9, 38, rng.randint(70, 100))

    def bass(self, start, chord, octave):
        rng, style = self.rng, self.genre["bass"]
        root = self.degree(chord, octave)
        velocity = rng.randint(95, 115)
        if style == "offbeat":
            for beat in range(4):
                self.note(start + self.swung(4 * beat + 2), 2 * STEP - 10, 1, root, velocity)
        elif style == "rolling":
            for step in range(16):
                if step % 4:
                    self.note(start + step * STEP, STEP - 10, 1, root, velocity - (0 if step % 4 == 2 else 15))
        elif style == "long":
            self.note(start, 12 * STEP, 1, root, velocity)
            self.note(start + 12 * STEP, 4 * STEP - 10, 1, self.degree(chord + 4, octave), velocity - 10)
        elif style == "wobble":
            for step in range(0, 16, 2):
                pitch = root if step < 8 or rng.random() < 0.7 else root + 12
                self.note(start + step * STEP, 2 * STEP - 20, 1, pitch, velocity - 20 * (step % 4 != 0))
        elif style == "syncopated":
            for step, length in ((0, 6), (7, 2), (10, 4), (14, 2)):
                pitch = root if step != 14 else self.degree(chord + 4, octave)
                self.note(start + self.swung(step), length * STEP - 20, 1, pitch, velocity)
        elif style == "octaves":
            for step in range(0, 16, 2):
                self.note(start + self.swung(step), STEP + 20, 1, root + (12 if step % 4 else 0), velocity)
        else:  # held
            self.note(start, 16 * STEP - 10, 1, root, velocity - 20)

    def triad(self, chord, octave):
        return [self.degree(chord + third, octave) for third in (0, 2, 4)]

    def chords(self, start, chord, programs):
        rng, style = self.rng, self.genre["chords"]
        notes = self.triad(chord, 4)
        if rng.random() < 0.5:
            notes.append(self.degree(chord + 6, 4))  # a seventh now and then
        if style == "stabs":
            for step in rng.choice([[2, 6, 10, 14], [3, 6, 10, 14], [0, 3, 6, 10, 12]]):
                for pitch in notes:
                    self.note(start + self.swung(step), STEP, 0, pitch, rng.randint(65, 85))
        elif style == "piano":
            for step, length in ((0, 6), (6, 4), (10, 6)):
                for pitch in notes:
                    self.note(start + self.swung(step), length * STEP - 20, 0, pitch, rng.randint(60, 80))
        for pitch in self.triad(chord, 3 if rng.random() < 0.5 else 4):
            self.note(start, 16 * STEP - 20, 3, pitch, rng.randint(45, 65))  # the pad under it all

    def lead(self, start, chord):
        rng = self.rng
        density = rng.uniform(0.3, 0.6)
        for step in range(16):
            if rng.random() > density:
                continue
            third = rng.choice([0, 2, 4, 7, 0, 4, 1, 5])  # mostly chord tones, some passing notes
            self.note(start + self.swung(step), STEP * rng.choice([1, 2]) - 10, 2, self.degree(chord + third, 5),
                      rng.randint(55, 80))

    def heldBar(self, start, chord, bar):
        # Chords held across the bar line, as an ambient pad: no attack on a grid.
        if bar % 2:
            return
        for pitch in self.triad(chord, 3) + self.triad(chord, 4):
            self.note(start + self.rng.randint(0, STEP), 32 * STEP - 10, 3, pitch, self.rng.randint(50, 70))
        self.note(start, 32 * STEP - 10, 1, self.degree(chord, 2), 60)


def main():
    clips, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    with open(clips, newline="") as table:
        for row in csv.DictReader((line for line in table if not line.startswith("#")), delimiter="\t"):
            Clip(row).write(os.path.join(folder, row["id"] + ".mid"))


if __name__ == "__main__":
    main()
