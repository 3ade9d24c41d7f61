#!/usr/bin/python3
"""tunewright-analyzer beside Essentia on a labelled set of dance-music clips.

Usage: bench/analyser_accuracy.py [--analyzer PATH] [--jobs N] [--keep DIR] [--no-essentia] [--verbose]

Writes the clips of bench/analyser_set/clips.tsv as MIDI (make_music.py),
renders them with fluidsynth and the GM soundfont, keeps 15 s of each, adds
pink noise and an MP3 round trip where the clip asks for them, then analyses
every clip with tunewright-analyzer and with essentia.js (bench/essentia, run
`npm ci` there once) and prints one table per part of the set: keys exact,
the MIREX weighted key score, tempo ACC1 (within 4 %) and ACC2 (also at
x2, x1/2, x3, x1/3), beatless clips given no tempo, and CPU seconds per clip.
The audio lives in a temporary folder only.
"""
import argparse
import concurrent.futures
import csv
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SET = os.path.join(HERE, "analyser_set")
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
PITCH = {"C": 0, "C#": 1, "Db": 1, "D": 2, "D#": 3, "Eb": 3, "E": 4, "F": 5, "F#": 6, "Gb": 6, "G": 7, "G#": 8,
         "Ab": 8, "A": 9, "A#": 10, "Bb": 10, "B": 11}
SECONDS = 15


def run(command, **kwargs):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (command[0], done.stderr.strip()))
    return done.stdout


def render(clip, folder):
    """The clip's 15 s as 16-bit stereo 44.1 kHz WAV, noise and MP3 as its options say."""
    base = os.path.join(folder, clip["id"])
    options = clip["options"].split(",")
    run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-r", "44100", "-O", "s16", "-T", "wav", "-F",
         base + ".raw.wav", SOUNDFONT, base + ".mid"])
    source = ["-i", base + ".raw.wav"]
    if "noise" in options:
        # Pink noise about 25-30 dB under the music, seeded by the clip.
        seed = int(clip["seed"])
        source += ["-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=44100:amplitude=%.3f:seed=%d" %
                   (0.02 + 0.01 * (seed % 3), seed)]
        mix = ["-filter_complex", "[0:a][1:a]amix=inputs=2:duration=first:normalize=0,aformat=channel_layouts=stereo"]
    else:
        mix = []
    common = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    if "mp3" in options:
        run(common + source + mix + ["-t", str(SECONDS), "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a",
                                     "128k", base + ".mp3"])
        run(common + ["-i", base + ".mp3", "-t", str(SECONDS), "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le",
                      base + ".wav"])
    else:
        run(common + source + mix + ["-t", str(SECONDS), "-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le",
                                     base + ".wav"])
    for leftover in (".raw.wav", ".mp3"):
        if os.path.exists(base + leftover):
            os.remove(base + leftover)
    return base + ".wav"


def ours(analyzer, wav, outputs):
    """tunewright-analyzer's bpm, key, scale and its CPU seconds (one process, one core)."""
    out = os.path.join(outputs, os.path.basename(wav) + ".json")
    process = subprocess.Popen([analyzer, wav, out], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("tunewright-analyzer failed on %s: %s" % (wav, process.stderr.read().decode()))
    with open(out) as f:
        features = json.load(f)
    key = features["tonal"]["key_edma"]
    return dict(bpm=features["rhythm"]["bpm"], key=key["key"], scale=key["scale"],
                seconds=usage.ru_utime + usage.ru_stime)


def essentia(wavs):
    stick = os.path.join(HERE, "essentia")
    if not os.path.isdir(os.path.join(stick, "node_modules", "essentia.js")):
        sys.exit("essentia.js is not installed: run `npm ci` in bench/essentia (or pass --no-essentia)")
    lines = run(["node", os.path.join(stick, "essentia_stick.js")] + wavs).splitlines()
    results = {}
    for line in lines:
        found = json.loads(line)
        for profile in ("bgate", "edma"):
            key = found[profile]
            results.setdefault(profile, {})[found["file"]] = dict(
                bpm=found["rhythm"]["bpm"], key=key["key"], scale=key["scale"],
                seconds=key["seconds"] + found["rhythm"]["seconds"])
    return results


def keyScore(clip, found):
    """MIREX: 1 exact, 0.5 a fifth above, 0.3 relative, 0.2 parallel."""
    if not found["key"] or found["key"] not in PITCH:
        return 0.0
    reference, estimate = PITCH[clip["tonic"]], PITCH[found["key"]]
    same = clip["scale"] == found["scale"]
    if same and reference == estimate:
        return 1.0
    if same and (estimate - reference) % 12 == 7:
        return 0.5
    if not same and clip["scale"] == "major" and (estimate - reference) % 12 == 9:
        return 0.3
    if not same and clip["scale"] == "minor" and (estimate - reference) % 12 == 3:
        return 0.3
    if not same and reference == estimate:
        return 0.2
    return 0.0


def tempoWithin(truth, bpm, factors):
    return bpm > 0 and any(abs(bpm / (truth * factor) - 1) <= 0.04 for factor in factors)


def score(clips, found):
    rhythmic = [clip for clip in clips if float(clip["bpm"]) > 0]
    beatless = [clip for clip in clips if float(clip["bpm"]) == 0]
    row = dict(
        exact=sum(keyScore(clip, found[clip["wav"]]) == 1 for clip in clips),
        mirex=sum(keyScore(clip, found[clip["wav"]]) for clip in clips) / len(clips),
        acc1=sum(tempoWithin(float(c["bpm"]), found[c["wav"]]["bpm"], [1]) for c in rhythmic),
        acc2=sum(tempoWithin(float(c["bpm"]), found[c["wav"]]["bpm"], [1, 2, 0.5, 3, 1 / 3]) for c in rhythmic),
        silent=sum(found[c["wav"]]["bpm"] == 0 for c in beatless),
        seconds=sum(found[c["wav"]]["seconds"] for c in clips) / len(clips))
    return row, len(clips), len(rhythmic), len(beatless)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--analyzer", default=os.path.join(HERE, "..", "build", "src", "tunewright-analyzer"))
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1), help="renders at once")
    parser.add_argument("--keep", help="render into DIR and keep it (renders already there are used again)")
    parser.add_argument("--no-essentia", action="store_true", help="only ours (quicker, while tuning)")
    parser.add_argument("--verbose", action="store_true", help="every clip's label and findings")
    args = parser.parse_args()

    with open(os.path.join(SET, "clips.tsv"), newline="") as table:
        clips = list(csv.DictReader((line for line in table if not line.startswith("#")), delimiter="\t"))
    folder = args.keep or tempfile.mkdtemp(prefix="tunewright-analyser-set-")
    os.makedirs(folder, exist_ok=True)
    try:
        started = time.monotonic()
        run([sys.executable, os.path.join(SET, "make_music.py"), os.path.join(SET, "clips.tsv"), folder])
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            pending = {}
            for clip in clips:
                wav = os.path.join(folder, clip["id"] + ".wav")
                if args.keep and os.path.exists(wav) and os.path.getmtime(wav) >= os.path.getmtime(wav[:-4] + ".mid"):
                    clip["wav"] = wav
                else:
                    pending[clip["id"]] = pool.submit(render, clip, folder)
            for clip in clips:
                if clip["id"] in pending:
                    clip["wav"] = pending[clip["id"]].result()
        rendered = time.monotonic() - started
        with tempfile.TemporaryDirectory(prefix="tunewright-analyser-out-") as outputs:
            analysers = {"ours": {clip["wav"]: ours(args.analyzer, clip["wav"], outputs) for clip in clips}}
        if not args.no_essentia:
            for profile, found in essentia([clip["wav"] for clip in clips]).items():
                analysers["Essentia " + profile] = found

        if args.verbose:
            for clip in clips:
                cells = ["%-5s %-2s %-5s %3s" % (clip["id"][:5], clip["tonic"], clip["scale"], clip["bpm"])]
                for found in analysers.values():
                    f = found[clip["wav"]]
                    cells.append("%6.1f %-2s %-5s %.1f" % (f["bpm"], f["key"], f["scale"], keyScore(clip, f)))
                print(" | ".join(cells), clip["genre"], clip["options"])
        print("%d clips of %d s rendered in %.0f s; CPU seconds per clip on one core" %
              (len(clips), SECONDS, rendered))
        for part in ("tuning", "heldout"):
            members = [clip for clip in clips if clip["part"] == part]
            if not members:
                continue
            print("\n%s part:" % part)
            print("| analyser | key exact | MIREX key score | tempo ACC1 | tempo ACC2 | no tempo when beatless |"
                  " s per clip |")
            print("|---|---|---|---|---|---|---|")
            for name, found in analysers.items():
                row, total, rhythmic, beatless = score(members, found)
                print("| %s | %d / %d | %.3f | %d / %d (%.0f %%) | %d / %d (%.0f %%) | %d / %d | %.3f |" % (
                    name, row["exact"], total, row["mirex"], row["acc1"], rhythmic, 100 * row["acc1"] / rhythmic,
                    row["acc2"], rhythmic, 100 * row["acc2"] / rhythmic, row["silent"], beatless, row["seconds"]))
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
