#!/usr/bin/python3
"""Writes short dance-music MIDI clips of known tempo and key, and their labels.

Usage: make_labelled_clips.py FOLDER GROUPS
Writes FOLDER/set-G.mid for G in 0..GROUPS-1 (so that GROUPS renderers can run
at once) and FOLDER/labels.tsv: the set file, the clip's start in it in
seconds, its tempo, tonic and scale. Each clip sounds for 15 seconds and has
SLOT seconds to itself. Standard library only; the same clips every run.
"""
import os
import random
import struct
import sys

TONICS = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
# Ten major and ten minor keys, tempi across the DJ range.
CLIPS = [
    (85, "C", "major"), (90, "G", "major"), (95, "D", "major"), (100, "A", "major"),
    (105, "E", "major"), (110, "F", "major"), (115, "Bb", "major"), (120, "Eb", "major"),
    (124, "Ab", "major"), (126, "B", "major"),
    (128, "A", "minor"), (130, "E", "minor"), (132, "D", "minor"), (135, "G", "minor"),
    (138, "C", "minor"), (140, "F", "minor"), (150, "B", "minor"), (160, "F#", "minor"),
    (170, "C#", "minor"), (175, "Bb", "minor"),
]
SECONDS = 15
SLOT = 16
TICKS = 480  # per quarter note; a slot at B beats per minute is SLOT * B * TICKS / 60 = 128 * B ticks


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def clip(bpm, tonic, scale, seed, start, events):
    rng = random.Random(seed)
    root = 48 + TONICS.index(tonic)  # the octave below middle C
    steps = [0, 2, 4, 5, 7, 9, 11] if scale == "major" else [0, 2, 3, 5, 7, 8, 10]
    # Degrees of the bars' chords: I IV V I, or i iv v i.
    progression = [0, 3, 4, 0]
    events.append((start, -1, b"\xff\x51\x03" + struct.pack(">I", round(60_000_000 / bpm))[1:]))

    def note(tick, length, channel, pitch, velocity):
        events.append((start + tick, 1, bytes([0x90 | channel, pitch, velocity])))
        events.append((start + tick + length, 0, bytes([0x80 | channel, pitch, 0])))

    def degree(d):
        return root + steps[d % 7] + 12 * (d // 7)

    beats = int(SECONDS * bpm / 60)
    for beat in range(beats):
        tick = beat * TICKS
        bar, inBar = divmod(beat, 4)
        chord = progression[bar % len(progression)]
        note(tick, TICKS // 4, 9, 36, 112)  # kick on every beat
        if inBar in (1, 3):
            note(tick, TICKS // 4, 9, 38, 96)  # snare on two and four
        for half in (0, TICKS // 2):
            note(tick + half + TICKS // 4, TICKS // 8, 9, 42, 70)  # off-beat hats
        note(tick + TICKS // 2, TICKS // 2 - 20, 1, degree(chord) - 12, 100)  # off-beat bass
        if inBar == 0:
            for third in (0, 2, 4):
                note(tick, 4 * TICKS - 30, 0, degree(chord + third) + 12, 72)
        # An arpeggio of the chord's tones, a little varied from clip to clip.
        for sixteenth in range(4):
            if rng.random() < 0.6:
                third = rng.choice((0, 2, 4, 7))
                note(tick + sixteenth * TICKS // 4, TICKS // 4, 2, degree(chord + third) + 24, 60)



def midi(events):
    track = bytearray()
    for channel, program in ((0, 89), (1, 38), (2, 80)):  # warm pad, synth bass, square lead
        track += b"\x00" + bytes([0xC0 | channel, program])
    now = 0
    for tick, _, data in sorted(events):
        track += varlen(tick - now) + data
        now = tick
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(track)) + track


def main():
    folder, groups = sys.argv[1], int(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "labels.tsv"), "w") as labels:
        for group in range(groups):
            name = "set-%d.mid" % group
            events, start = [], 0
            for number in range(group, len(CLIPS), groups):
                bpm, tonic, scale = CLIPS[number]
                clip(bpm, tonic, scale, number, start, events)
                labels.write("%s\t%d\t%d\t%s\t%s\n" % (name, SLOT * (number // groups), bpm, tonic, scale))
                start += 128 * bpm
            with open(os.path.join(folder, name), "wb") as out:
                out.write(midi(events))


if __name__ == "__main__":
    main()
