// Records as the native side sends them.

export function settings(overrides = {}) {
  return {
    version: 8,
    tinkerApiKey: 'tk-stored',
    openaiApiKey: '',
    aiModel: 'thinkingmachines/Inkling-Small',
    recommendationCount: 10,
    bpmTolerance: 10.0,
    autoSuggestTracks: true,
    theme: 'dark',
    themeChosen: true,
    window: { x: 120, y: 80, width: 507, height: 651 },
    preferLibrary: false,
    ...overrides
  };
}

export function appState(overrides = {}) {
  return { aiAvailable: true, essentiaAvailable: true, provider: 'Tinker recommendations ready', ...overrides };
}

export const appInfo = { version: '1.0.0', buildDate: '18.12.2026' };

export function track(overrides = {}) {
  return {
    song: 'Strobe', artist: 'deadmau5', album: 'For Lack of a Better Name', bpm: 128, key: '8A',
    genre: 'Progressive House', energy: 0, other: 'Verified by rekordbox deck metadata', confidence: 100,
    ...overrides
  };
}

const picks = [
  ['Opus', 'Eric Prydz', 126, '8A', 96, 'Same key and a patient build; blends under the Strobe breakdown.'],
  ['Ghosts \'n\' Stuff', 'deadmau5', 128, '9A', 91, 'One step up the wheel with the same tempo, lifts the energy.'],
  ['Cola', 'CamelPhat & Elderbrook', 124, '8B', 88, 'Relative major; a warmer groove for the next phase.'],
  ['Innerbloom', 'RÜFÜS DU SOL', 122, '7A', 84, 'Slower and deep; good when the room needs air.'],
  ['Breathe', 'Jeremy Olander', 125, '8A', 81, 'Progressive roller in key with a long intro.'],
  ['Language', 'Porter Robinson', 128, '10A', 73, 'Euphoric, two steps away; mix on the drums only.'],
  ['Sun & Moon', 'Above & Beyond', 128, '3A', 66, 'A crowd-pleaser; key clash, so cut rather than blend.'],
  ['Pjanoo', 'Eric Prydz', 126, '8B', 62, 'Piano house classic; bright relative major.'],
  ['Arcadia', 'Lane 8', 122, '6A', 55, 'Melodic and soft; only if the floor thins out.'],
  ['Satisfaction', 'Benny Benassi', 130, '11B', 41, 'Hard left turn; high energy, distant key.']
];

export function recommendations(count = 10) {
  return picks.slice(0, count).map(([song, artist, bpm, key, score, explanation], i) => ({
    song, artist, album: '', bpm, key, genre: i % 3 === 0 ? 'Progressive House' : 'House',
    energy: 80 - i * 5, compatibilityScore: score, explanation, library: null
  }));
}

export function visionResult(overrides = {}) {
  return {
    currentTrack: track(),
    recommendations: recommendations(10),
    source: 'rekordbox Deck Metadata + Tinker',
    notice: 'Detected through rekordbox deck metadata and analyzed with Essentia.',
    ...overrides
  };
}

export function updateInfo(overrides = {}) {
  return {
    current: '1.0.0', latest: '1.2.0', updateAvailable: true,
    downloadUrl: 'https://downloads.example.test/tunewright-1.2.0.tar.gz',
    releaseNotesUrl: 'https://downloads.example.test/notes/1.2.0', offline: false,
    ...overrides
  };
}
