// Essentia (essentia.js, WASM) on the analyser benchmark's clips, as the stick
// ours is measured against: KeyExtractor with the bgate and edma profiles and
// RhythmExtractor2013, each with its defaults. Usage: node essentia_stick.js
// CLIP.wav...; one JSON line per clip on standard output, with the CPU seconds
// each extractor took (one thread runs the WASM).
"use strict";

const fs = require("fs");
const { EssentiaWASM, Essentia } = require("essentia.js");

// A 16-bit PCM WAV (what the benchmark writes) mixed down to mono.
function readMono(path) {
  const bytes = fs.readFileSync(path);
  let at = 12, channels = 0, rate = 0;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString("ascii", at, at + 4), size = bytes.readUInt32LE(at + 4);
    if (id === "fmt ") {
      channels = bytes.readUInt16LE(at + 10);
      rate = bytes.readUInt32LE(at + 12);
      if (bytes.readUInt16LE(at + 22) !== 16) throw new Error(path + ": not 16-bit PCM");
    } else if (id === "data") {
      const frames = Math.floor(Math.min(size, bytes.length - at - 8) / (2 * channels));
      const mono = new Float32Array(frames);
      for (let i = 0; i < frames; ++i) {
        let sum = 0;
        for (let c = 0; c < channels; ++c) sum += bytes.readInt16LE(at + 8 + 2 * (i * channels + c));
        mono[i] = sum / channels / 32768;
      }
      return { mono, rate };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(path + ": no audio");
}

function cpuSeconds(work) {
  const before = process.cpuUsage();
  const result = work();
  const used = process.cpuUsage(before);
  return [result, (used.user + used.system) / 1e6];
}

const essentia = new Essentia(EssentiaWASM);
for (const path of process.argv.slice(2)) {
  const { mono, rate } = readMono(path);
  if (rate !== 44100) throw new Error(path + ": not 44.1 kHz");
  const signal = essentia.arrayToVector(mono);
  const line = { file: path };
  for (const profile of ["bgate", "edma"]) {
    const [key, seconds] = cpuSeconds(() =>
      essentia.KeyExtractor(signal, true, 4096, 4096, 12, 3500, 60, 25, 0.2, profile, 44100));
    line[profile] = { key: key.key, scale: key.scale, strength: key.strength, seconds };
  }
  const [rhythm, seconds] = cpuSeconds(() => essentia.RhythmExtractor2013(signal, 208, "multifeature", 40));
  line.rhythm = { bpm: rhythm.bpm, confidence: rhythm.confidence, seconds };
  for (const vector of [rhythm.ticks, rhythm.estimates, rhythm.bpmIntervals]) if (vector && vector.delete) vector.delete();
  signal.delete();
  process.stdout.write(JSON.stringify(line) + "\n");
}
