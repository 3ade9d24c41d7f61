#!/usr/bin/python3
"""Writes distinct generated tracks as MIDI files, for the fingerprint tests and benchmark.

Usage: make_tracks.py FOLDER COUNT SECONDS [FIRST]
Writes FOLDER/track-N.mid for N in FIRST..FIRST+COUNT-1 and FOLDER/tracks.tsv
(file, artist, title, genre, tempo). Each track has its own genre, tempo, key,
chord progression, instruments, melody and drum pattern, chosen from its number,
so the same number always gives the same track. Standard library only.
"""
import os
import random
import struct
import sys

# The MIDI writer's variable-length numbers, shared with the analyser's clip maker.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Analyzer"))
from make_labelled_clips import varlen  # noqa: E402

TICKS = 480
# genre: tempo range, drum pattern (kick, snare, hat steps of 16), programs (bass, chords, lead)
GENRES = {
    "house": ((120, 128), "x...x...x...x...", "....x.......x...", "..x...x...x...x.", (38, 4, 81)),
    "techno": ((125, 135), "x...x...x...x...", "................", "x.x.x.x.x.x.x.x.", (39, 89, 84)),
    "trance": ((136, 140), "x...x...x...x...", "....x.......x...", "..x...x...x...x.", (38, 50, 81)),
    "drum and bass": ((170, 176), "x.........x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", (33, 90, 82)),
    "hip-hop": ((85, 95), "x......x..x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", (34, 0, 11)),
    "disco": ((110, 120), "x...x...x...x...", "....x.......x...", "x.x.x.x.x.x.x.x.", (36, 48, 61)),
    "downtempo": ((90, 105), "x.......x.x.....", "....x.......x...", "..x...x...x...x.", (32, 88, 73)),
    "ambient": ((70, 80), "................", "................", "................", (95, 91, 52)),
}
SCALES = {"major": [0, 2, 4, 5, 7, 9, 11], "minor": [0, 2, 3, 5, 7, 8, 10]}
PROGRESSIONS = [[0, 3, 4, 0], [0, 5, 3, 4], [0, 4, 5, 3], [5, 3, 0, 4], [0, 6, 5, 4], [0, 2, 3, 4]]
WORDS = ["Night", "Drive", "Echo", "Velvet", "Signal", "Harbour", "Neon", "Orbit", "Silk", "Ember",
         "Tide", "Static", "Glass", "Summit", "Pulse", "Amber", "Mirage", "Cobalt", "Lantern", "Rush"]




def track(number, seconds):
    rng = random.Random(7919 * number + 17)
    genre = list(GENRES)[number % len(GENRES)]
    (low, high), kicks, snares, hats, programs = GENRES[genre]
    bpm = rng.randint(low, high)
    scale = rng.choice(list(SCALES))
    root = 40 + rng.randrange(12)
    steps = SCALES[scale]
    progression = rng.choice(PROGRESSIONS)
    bars_per_chord = rng.choice([1, 2])
    events = [(0, -1, b"\xff\x51\x03" + struct.pack(">I", round(60_000_000 / bpm))[1:])]
    for channel, program in enumerate(programs):
        program = (program + rng.randrange(3)) % 128
        events.append((0, -1, bytes([0xC0 | channel, program])))

    def note(tick, length, channel, pitch, velocity):
        events.append((tick, 1, bytes([0x90 | channel, pitch, velocity])))
        events.append((tick + length, 0, bytes([0x80 | channel, pitch, 0])))

    def degree(d):
        return root + steps[d % 7] + 12 * (d // 7)

    bars = int(seconds * bpm / 240) + 1
    # Every eight-bar phrase has a melody and chords of its own, so no two
    # stretches of a track sound alike (as in a real arrangement).
    phrases = bars // 8 + 1
    motifs = [[rng.randrange(0, 8) for _ in range(8)] for _ in range(phrases)]
    rhythms = [[rng.choice([1, 1, 2, 2, 4]) for _ in range(8)] for _ in range(phrases)]
    progressions = [progression] + [rng.choice(PROGRESSIONS) for _ in range(phrases - 1)]
    step = TICKS // 4
    for bar in range(bars):
        start = bar * 4 * TICKS
        phrase = bar // 8
        motif, rhythm = motifs[phrase], rhythms[phrase]
        chord = progressions[phrase][(bar // bars_per_chord) % len(progression)]
        for s in range(16):
            tick = start + s * step
            if kicks[s] == "x":
                note(tick, step, 9, 36, 110)
            if snares[s] == "x":
                note(tick, step, 9, 38, 96)
            if hats[s] == "x":
                note(tick, step // 2, 9, 42, 70)
        for b in range(4):  # bass
            note(start + b * TICKS, TICKS // 2, 0, degree(chord), 100)
        for d in (0, 2, 4):  # chord held over the bar
            note(start, 4 * TICKS - 10, 1, degree(chord + d) + 12, 70)
        if bar % 8 >= 2 or phrase % 2:  # the lead comes and goes
            tick = start
            for i in range(8):
                length = rhythm[i] * step
                if tick + length > start + 4 * TICKS:
                    break
                note(tick, length, 2, degree(chord + motif[(i + bar) % 8]) + 24, 90)
                tick += length
    events.sort(key=lambda e: (e[0], e[1]))
    body, last = bytearray(), 0
    for tick, _, data in events:
        body += varlen(tick - last) + data
        last = tick
    body += b"\x00\xff\x2f\x00"
    artist = f"{rng.choice(WORDS)} {rng.choice(WORDS)}"
    title = f"{rng.choice(WORDS)} {rng.choice(WORDS)} {number}"
    return genre, bpm, artist, title, bytes(body)


def main():
    folder, count, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    first = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "tracks.tsv"), "w") as labels:
        for number in range(first, first + count):
            genre, bpm, artist, title, body = track(number, seconds)
            name = f"track-{number}.mid"
            with open(os.path.join(folder, name), "wb") as out:
                out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS))
                out.write(b"MTrk" + struct.pack(">I", len(body)) + body)
            labels.write(f"{name}\t{artist}\t{title}\t{genre}\t{bpm}\n")


if __name__ == "__main__":
    main()
