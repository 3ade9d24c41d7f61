/*
 * The Tunewright page: what is on air, what to play next, readiness, settings
 * and About, and the bubble shown while the window is compact.
 */
(function () {
  'use strict';

  var dom = window.TunewrightDom;
  var camelot = window.TunewrightCamelot;
  var el = dom.el;
  var byId = dom.byId;
  var setText = dom.setText;

  var THEMES = ['light', 'dark', 'red-light', 'red', 'orange-light', 'orange'];
  var COUNTS = [3, 5, 7, 10];
  var SUGGEST_TIMEOUT_MS = 180000;
  var CANCELLED = 'Suggestions cancelled';
  var providerSettings = window.TunewrightProviderSettings;
  var MAX_ALERTS = 3;
  var EXPAND_TOP_PICK_HEIGHT = 760;
  var LICENCE_URL = 'https://www.gnu.org/licenses/gpl-3.0.html';
  var DASH = '\u2014';

  var state = {
    settings: null,      // the whole AppConfig as GetSettings gave it
    track: null,         // TrackMetadata on air, or null
    result: null,        // the last VisionResult
    resultStale: false,  // the result belongs to a track that is no longer on air
    appState: null,
    autoPending: false,  // a track changed and automatic suggestions are on their way
    suggesting: false,
    suggestStarted: 0,
    view: 'main',
    compact: false,
    desktopDark: false,  // the desktop prefers dark (followed until a theme is picked)
    appearanceAsked: false
  };

  var bridge = window.tunewright;

  function call(method, args, options) {
    if (!bridge) return Promise.reject(new Error('Tunewright is not connected to its window.'));
    return bridge.call(method, args || [], options);
  }

  function text(value) {
    return typeof value === 'string' ? value.trim() : '';
  }

  function number(value) {
    return typeof value === 'number' && isFinite(value) ? value : 0;
  }

  function formatBpm(bpm) {
    return dom.bpmText(bpm) || DASH;
  }

  /* ---------- errors and rejections: one place ---------- */

  /* An alert about the track (a failed suggestion, an analysis error, a source
     that is not found) goes once a track comes on air; others stay until
     dismissed. */
  function showAlert(message, aboutTrack) {
    var box = byId('alerts');
    var content = text(message) || 'Something went wrong.';
    var first = box.firstElementChild;
    if (first && first.dataset.message === content) {
      var count = Number(first.dataset.count || '1') + 1;
      first.dataset.count = String(count);
      setText(first.querySelector('.alert-count'), '\u00d7' + count);
      if (!aboutTrack) delete first.dataset.aboutTrack;
      return;
    }
    var dismiss = el('button', { className: 'alert-dismiss', attrs: { type: 'button', title: 'Dismiss', 'aria-label': 'Dismiss' } }, '\u00d7');
    var item = el('div', { className: 'alert', dataset: { message: content, count: 1 } },
      el('span', { className: 'alert-icon', attrs: { 'aria-hidden': 'true' } }, '!'),
      el('span', { className: 'alert-text' }, content),
      el('span', { className: 'alert-count' }),
      dismiss);
    if (aboutTrack) item.dataset.aboutTrack = 'true';
    dismiss.addEventListener('click', function () { item.remove(); });
    box.insertBefore(item, box.firstChild);
    while (box.children.length > MAX_ALERTS) box.removeChild(box.lastElementChild);
  }

  function clearTrackAlerts() {
    document.querySelectorAll('#alerts .alert[data-about-track]').forEach(function (item) { item.remove(); });
  }

  function errorMessage(error) {
    return error && typeof error.message === 'string' ? error.message : String(error);
  }

  var toastTimer = 0;
  var autoPendingTimer = 0;
  function showToast(message) {
    var toast = byId('toast');
    if (!toast) {
      toast = el('div', { className: 'toast', attrs: { id: 'toast', role: 'status' } });
      document.body.appendChild(toast);
    }
    setText(toast, message);
    toast.classList.add('visible');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { toast.classList.remove('visible'); }, 2200);
  }

  /* ---------- theme and title-bar inset ---------- */

  function applyTheme(theme) {
    var name = THEMES.indexOf(theme) >= 0 ? theme : 'light';
    document.documentElement.dataset.theme = name;
  }

  /* A record that says no theme was picked follows the desktop; one without the field keeps its theme. */
  function followsDesktop(config) {
    return !!config && config.themeChosen === false;
  }

  function effectiveTheme(config) {
    if (!config) return 'light';
    if (followsDesktop(config)) return state.desktopDark ? 'dark' : 'light';
    return config.theme;
  }

  function onAppearance(appearance) {
    if (!appearance || typeof appearance !== 'object') return;
    state.desktopDark = appearance.prefersDark === true;
    if (!followsDesktop(state.settings)) return;
    if (state.view !== 'settings') {
      applyTheme(effectiveTheme(state.settings));
    } else if (!touched.has('theme')) {
      checkTheme(effectiveTheme(state.settings));
      applyTheme(effectiveTheme(state.settings));
    }
  }

  function askAppearance() {
    if (state.appearanceAsked) return Promise.resolve();
    state.appearanceAsked = true;
    return call('GetAppearance').then(onAppearance, function () {
      /* A native side without it: the browser's own idea of the desktop. */
      onAppearance({ prefersDark: !!(window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches) });
    });
  }

  /* ---------- now playing ---------- */

  /* The wheel (and any other picture of the state) draws from here. */
  function announceRendered() {
    document.dispatchEvent(new CustomEvent('tunewright:page-rendered', {
      detail: { track: state.track, result: state.resultStale ? null : state.result }
    }));
  }

  function renderTrack() {
    var card = byId('now-playing');
    var track = state.track;
    card.dataset.state = track ? 'playing' : state.result && state.resultStale ? 'stopped' : 'idle';
    setStatusText(track ? 'On air' : state.resultStale ? 'Track stopped' : 'Waiting for a track');
    var shown = {
      seen: track ? text(track.other) : '',
      title: track ? text(track.song) || 'Untitled' : 'Nothing playing yet',
      artist: track ? text(track.artist) || 'Unknown artist' : 'Start a track in your DJ software',
      bpm: track ? formatBpm(track.bpm) : DASH,
      key: track ? text(track.key) : '',
      genre: track ? text(track.genre) : '',
      album: track ? text(track.album) : ''
    };
    // Cut texts can be read whole in their tooltips.
    ['seen', 'title', 'artist', 'genre', 'album'].forEach(function (field) {
      var node = byId('np-' + field);
      setText(node, shown[field]);
      node.title = track ? shown[field] : '';
    });
    setText(byId('np-bpm'), shown.bpm);
    renderKeyChip(byId('np-key'), shown.key);
    nameFacts(track ? shown.bpm : '', shown.key);
    /* Hidden by the page, not by a selector on the spans' contents, which
       WebKitGTK did not always match again when the texts changed. */
    byId('np-meta').hidden = shown.genre === '' && shown.album === '';
    renderBubble();
    announceRendered();
  }

  /* The status is shown in capitals; its name keeps the words as they are. */
  function setStatusText(words) {
    setText(byId('np-status'), words);
    byId('np-status').setAttribute('aria-label', words);
  }

  /* What a screen reader says for each figure: "124 BPM", "key 8A". */
  function bpmName(bpm) {
    return bpm && bpm !== DASH ? bpm + ' BPM' : 'BPM unknown';
  }

  function keyName(key) {
    var parsed = camelot.parse(key);
    return parsed ? 'key ' + parsed.number + parsed.letter : key ? 'key ' + key : 'key unknown';
  }

  function nameFacts(bpm, key) {
    byId('np-bpm-fact').setAttribute('aria-label', bpmName(bpm));
    byId('np-key-fact').setAttribute('aria-label', keyName(key));
  }

  function renderKeyChip(node, key) {
    var parsed = camelot.parse(key);
    setText(node, key || DASH);
    if (parsed) {
      node.dataset.key = parsed.number + parsed.letter;
      node.dataset.wheel = String(parsed.number);
    } else {
      delete node.dataset.key;
      delete node.dataset.wheel;
    }
  }

  /* ---------- recommendations ---------- */

  function bpmDelta(recBpm) {
    var current = state.track ? number(state.track.bpm) : 0;
    var bpm = number(recBpm);
    if (current <= 0 || bpm <= 0) return null;
    return bpm - current;
  }

  function deltaName(delta) {
    if (Math.abs(delta) < 0.05) return 'the tempo of the track on air';
    return formatDelta(delta).replace(/^[+\u2212]/, '') + ' BPM ' + (delta > 0 ? 'faster' : 'slower') + ' than the track on air';
  }

  function formatDelta(delta) {
    if (Math.abs(delta) < 0.05) return '\u00b10';
    var rounded = Math.abs(delta - Math.round(delta)) < 0.05 ? String(Math.round(Math.abs(delta))) : Math.abs(delta).toFixed(1);
    return (delta > 0 ? '+' : '\u2212') + rounded;
  }

  function scoreTier(score) {
    if (score >= 80) return 'high';
    if (score >= 60) return 'mid';
    return 'low';
  }

  function recommendationRow(rec, index) {
    var score = Math.max(0, Math.min(100, Math.round(number(rec.compatibilityScore))));
    var energy = Math.max(0, Math.min(100, Math.round(number(rec.energy))));
    var key = text(rec.key);
    var currentKey = state.track ? camelot.parse(text(state.track.key)) : null;
    var keyChip = el('span', { className: 'key-chip rec-key', attrs: { role: 'img' } });
    renderKeyChip(keyChip, key);
    // The fit is told by the chip's shape (filled, dashed outline, plain), not by
    // its colour alone, and by its name, not by its description alone.
    var fit;
    if (!currentKey || !camelot.parse(key)) {
      fit = 'unknown';
      keyChip.title = 'Harmonic fit unknown: the playing track has no key';
    } else if (camelot.compatible(camelot.parse(key), currentKey)) {
      fit = 'mixes';
      keyChip.classList.add('mixes');
      keyChip.title = 'Mixes harmonically with ' + text(state.track.key);
    } else {
      fit = 'clashes';
      keyChip.title = 'Does not mix harmonically with ' + text(state.track.key);
    }
    keyChip.dataset.fit = fit;
    keyChip.setAttribute('aria-label', keyName(key) + {
      mixes: ', mixes with the track on air',
      clashes: ', clashes with the track on air',
      unknown: currentKey ? '' : ', no key on air to compare'
    }[fit]);

    var delta = bpmDelta(rec.bpm);
    var tolerance = state.settings ? number(state.settings.bpmTolerance) : 0;
    var deltaNode = delta === null
      ? el('span', { className: 'rec-delta tabular', attrs: { 'aria-hidden': 'true' } }, 'BPM')
      : el('span', { className: 'rec-delta tabular', attrs: { role: 'img', 'aria-label': deltaName(delta) } }, formatDelta(delta));
    if (delta !== null && tolerance > 0 && Math.abs(delta) > tolerance) deltaNode.classList.add('outside');

    var bar = el('span', { className: 'score-fill' });
    bar.style.setProperty('--score', String(score / 100));

    var facts = [];
    if (text(rec.genre)) facts.push(text(rec.genre));
    if (text(rec.album)) facts.push(text(rec.album));
    facts.push('Energy ' + energy);

    var library = rec.library && typeof rec.library === 'object' ? rec.library : null;
    var mark = null;
    var libraryLine = null;
    if (library) {
      /* The library's own tempo and key, beside what the row shows. */
      var known = [];
      if (number(library.bpm) > 0) known.push(formatBpm(library.bpm) + ' BPM');
      if (text(library.key)) known.push(text(library.key));
      if (number(library.rating) > 0) known.push('rated ' + Math.round(number(library.rating)) + '/5');
      mark = el('span', { className: 'rec-library-mark', attrs: { title: text(library.location) } }, 'In your library');
      libraryLine = el('p', { className: 'rec-library' },
        'In your library' + (known.length ? ': ' + known.join(' \u00b7 ') : ''));
    }

    var row = el('li', { className: 'rec' + (library ? ' in-library' : ''), dataset: { tier: scoreTier(score) }, attrs: { tabindex: '0' } },
      el('span', { className: 'rec-rank tabular', attrs: { 'aria-hidden': 'true' } }, String(index + 1)),
      el('span', { className: 'rec-title-cell' },
        el('span', { className: 'rec-title', attrs: { title: text(rec.song) } }, text(rec.song) || 'Untitled'), mark),
      el('span', { className: 'rec-bpm tabular', attrs: { role: 'img', 'aria-label': bpmName(formatBpm(rec.bpm)) } }, formatBpm(rec.bpm)),
      keyChip,
      el('span', { className: 'rec-artist', attrs: { title: text(rec.artist) } }, text(rec.artist) || 'Unknown artist'),
      el('span', { className: 'rec-score', attrs: { title: 'Compatibility ' + score + ' of 100', role: 'img', 'aria-label': 'compatibility ' + score + ' of 100' } },
        el('span', { className: 'score-track' }, bar),
        el('span', { className: 'score-value tabular' }, String(score))),
      deltaNode,
      el('div', { className: 'rec-more' },
        el('p', { className: 'rec-facts' }, facts.join(' \u00b7 ')),
        libraryLine,
        el('p', { className: 'rec-explanation' }, text(rec.explanation))));
    // The top pick opens with its reasons where the window leaves room for more rows beside them.
    if (index === 0 && window.innerHeight >= EXPAND_TOP_PICK_HEIGHT) row.classList.add('expanded');
    row.title = text(rec.explanation);
    row.addEventListener('click', function () { row.classList.toggle('expanded'); });
    row.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        row.classList.toggle('expanded');
      }
    });
    return row;
  }

  function renderRecommendations() {
    var list = byId('recommendations');
    var result = state.result;
    dom.clear(list);
    var recs = result && Array.isArray(result.recommendations) ? result.recommendations : [];
    recs.forEach(function (rec, index) {
      if (rec && typeof rec === 'object') list.appendChild(recommendationRow(rec, index));
    });
    list.classList.toggle('stale', state.resultStale);
    // One-line texts cut at the window's edge can be read whole in their tooltips.
    setText(byId('source-label'), result ? text(result.source) : '');
    byId('source-label').title = result ? text(result.source) : '';
    var notice = result ? text(result.notice) : '';
    if (result && state.resultStale && result.currentTrack && text(result.currentTrack.song)) {
      notice = 'For the previous track, ' + text(result.currentTrack.song) + '. ' + notice;
    }
    setText(byId('notice'), notice);
    byId('notice').title = notice;
    byId('notice').hidden = notice === '';
    byId('notice').classList.toggle('about-previous', !!(result && state.resultStale));

    var empty = byId('recs-empty');
    empty.hidden = list.children.length > 0;
    byId('key-legend').hidden = list.children.length === 0;
    if (!empty.hidden) renderEmptyHint();
    renderSuggestButton();
    announceRendered();
  }

  function renderEmptyHint() {
    var title = 'No suggestions yet';
    var hint = 'Press Suggest next tracks while a track is playing.';
    if (state.autoPending || state.suggesting) {
      title = 'Finding matches\u2026';
      hint = state.appState && state.appState.essentiaAvailable
        ? 'Listening to the track, then asking for matches.'
        : 'Suggestions for this track are on their way.';
    } else if (state.appState && state.appState.aiAvailable === false && state.appState.libraryAvailable === true) {
      title = 'Library picks need no key';
      hint = 'Press Suggest next tracks while a track is playing.';
    } else if (state.appState && state.appState.aiAvailable === false) {
      title = 'Add an API key to get suggestions';
      hint = 'Open Settings and enter the key for your model\u2019s provider.';
    } else if (state.result) {
      title = 'No tracks came back';
      hint = 'Try again, or widen the BPM tolerance in Settings.';
    }
    setText(byId('recs-empty-title'), title);
    setText(byId('recs-empty-hint'), hint);
    if (window.TunewrightWelcome) window.TunewrightWelcome.render(state.appState, !state.result && !state.suggesting && !state.autoPending);
  }

  function setResult(result) {
    if (!result || typeof result !== 'object') return;
    state.result = result;
    state.resultStale = false;
    state.autoPending = false;
    if (result.currentTrack && typeof result.currentTrack === 'object' && text(result.currentTrack.song)) {
      state.track = result.currentTrack;
    }
    renderTrack();
    renderRecommendations();
  }

  /* ---------- suggest button ---------- */

  var progressTimer = 0;

  function renderSuggestButton() {
    var button = byId('btn-suggest');
    var busy = state.suggesting;
    button.disabled = busy;
    button.classList.toggle('busy', busy || state.autoPending);
    button.setAttribute('aria-busy', busy ? 'true' : 'false');
    var label = 'Suggest next tracks';
    if (busy) {
      var seconds = Math.floor((Date.now() - state.suggestStarted) / 1000);
      label = 'Finding matches\u2026' + (seconds >= 2 ? ' ' + seconds + ' s' : '');
    } else if (state.autoPending) {
      label = 'Matching this track\u2026';
    } else if (state.result && !state.resultStale) {
      label = 'Suggest again';
    }
    setText(byId('suggest-label'), label);
    byId('btn-cancel-suggest').hidden = !(busy || state.autoPending);
    if (!byId('recs-empty').hidden) renderEmptyHint();
  }

  /* A slow model can be given up on: the run ends natively and nothing of it arrives. */
  function cancelSuggestions() {
    call('CancelSuggestions').catch(function (error) { showAlert(errorMessage(error)); });
    if (state.autoPending) {
      state.autoPending = false;
      clearTimeout(autoPendingTimer);
      renderRecommendations();
    }
  }

  /* A local model may take its whole wait, set in the settings. */
  function suggestTimeoutMs() {
    return providerSettings ? providerSettings.suggestTimeoutMs(state.settings, SUGGEST_TIMEOUT_MS) : SUGGEST_TIMEOUT_MS;
  }

  function suggest() {
    if (state.suggesting) return;
    var button = byId('btn-suggest');
    // The button is disabled while it works: focus waits on the view, then comes back.
    var hadFocus = document.activeElement === button;
    state.suggesting = true;
    state.suggestStarted = Date.now();
    renderSuggestButton();
    if (hadFocus) byId('view-main').focus({ preventScroll: true });
    clearInterval(progressTimer);
    progressTimer = setInterval(renderSuggestButton, 1000);
    call('SuggestTracks', [], { timeoutMs: suggestTimeoutMs() })
      .then(setResult, function (error) {
        if (errorMessage(error) === CANCELLED) showToast(CANCELLED); else showAlert(errorMessage(error), true);
      })
      .then(function () {
        state.suggesting = false;
        clearInterval(progressTimer);
        renderSuggestButton();
        var active = document.activeElement;
        if (hadFocus && (!active || active === document.body || active === byId('view-main'))) button.focus();
      });
  }

  /* ---------- readiness ---------- */

  function setStatus(node, ok, label) {
    node.dataset.ok = ok;
    setText(node.querySelector('.status-text'), label);
  }

  /* What the status bar says when no recording can run, by what is missing
     first: the short text and its tooltip. */
  var ANALYSIS_MISSING = {
    ffmpeg: ['Audio analysis needs ffmpeg', 'Install ffmpeg to record what plays and measure its BPM and key.'],
    analyzer: ['Audio analysis needs an analyzer', 'Install tunewright-analyzer beside tunewright to measure BPM and key from the audio.'],
    soundServer: ['Audio analysis needs a sound server', 'No sound server answers, so what plays cannot be recorded.'],
    '': ['No audio analysis', 'Audio analysis needs ffmpeg, tunewright-analyzer beside tunewright and a sound server.']
  };

  function renderState() {
    var appState = state.appState;
    if (!appState) return;
    var provider = text(appState.provider) || (appState.aiAvailable ? 'Recommendations ready' : 'API key required');
    setStatus(byId('status-provider'), appState.aiAvailable || appState.libraryAvailable === true ? 'yes' : 'no', provider);
    var analysisOff = !!state.settings && state.settings.audioAnalysis === 'off';
    var need = text(appState.audioAnalysisMissing);
    var missing = ANALYSIS_MISSING[Object.prototype.hasOwnProperty.call(ANALYSIS_MISSING, need) ? need : ''];
    setStatus(byId('status-essentia'), appState.essentiaAvailable && !analysisOff ? 'yes' : 'off',
      analysisOff ? 'Audio analysis off' : appState.essentiaAvailable ? 'Audio analysis on' : missing[0]);
    byId('status-essentia').title = analysisOff
      ? 'Tempo and key from the audio are switched off in the settings.'
      : appState.essentiaAvailable
        ? 'An audio analyzer measures BPM, key and loudness from the playing audio.'
        : missing[1];
    if (!byId('recs-empty').hidden) renderEmptyHint();
  }

  function refreshState() {
    return call('GetState').then(function (appState) {
      if (appState && typeof appState === 'object') {
        state.appState = appState;
        renderState();
      }
    }, function (error) { showAlert(errorMessage(error)); });
  }

  /* ---------- bubble ---------- */

  function renderBubble() {
    var track = state.track;
    var key = track ? text(track.key) : '';
    var bpm = track ? formatBpm(track.bpm) : DASH;
    var bubble = byId('bubble');
    var showFacts = !!track && (key !== '' || bpm !== DASH);
    bubble.dataset.content = showFacts ? 'track' : 'mark';
    renderKeyChip(byId('bubble-key'), key);
    setText(byId('bubble-bpm'), bpm === DASH ? '' : bpm);
    // Artist first, as everywhere else; a part the track lacks leaves no dash behind.
    var named = track ? [text(track.artist), text(track.song)].filter(Boolean).join(' \u2014 ') : '';
    bubble.title = named || 'Tunewright';
    var parsed = camelot.parse(key);
    if (parsed) bubble.dataset.wheel = String(parsed.number);
    else delete bubble.dataset.wheel;
  }

  function setCompact(on) {
    state.compact = on === true;
    document.documentElement.classList.toggle('compact', state.compact);
    byId('bubble').hidden = !state.compact;
    byId('app').hidden = state.compact;
    renderBubble();
    repaintWhenSettled();
  }

  /* While the window becomes the bubble it passes through a size short of the
     bubble's (the window manager's title bar coming off); WebKitGTK can keep
     the frame painted at that size, and as the bubble itself does not change,
     nothing paints the rest. So once the size and the mode have settled, the whole page
     is painted again (the outline lies outside the window: nothing shows). */
  var repaintTimer = 0;
  function repaintWhenSettled() {
    clearTimeout(repaintTimer);
    repaintTimer = setTimeout(function () { document.body.classList.toggle('repainted'); }, 250);
  }

  /* Native code normally catches every press on the bubble itself; where it does
     not, a click brings the window back and a press-and-move is a drag. */
  function wireBubble() {
    var bubble = byId('bubble');
    var start = null;
    bubble.addEventListener('mousedown', function (event) {
      start = { x: event.screenX, y: event.screenY };
      call('StartCompactDrag').catch(function () {});
    });
    bubble.addEventListener('mouseup', function (event) {
      if (!start) return;
      var moved = Math.abs(event.screenX - start.x) + Math.abs(event.screenY - start.y) > 0;
      start = null;
      call('EndCompactDrag').catch(function () {});
      if (!moved) call('RestoreWindow').catch(function (error) { showAlert(errorMessage(error)); });
    });
  }

  /* ---------- views ---------- */

  function showView(name) {
    state.view = name;
    byId('view-main').hidden = name !== 'main';
    byId('actionbar').hidden = name !== 'main';
    byId('view-settings').hidden = name !== 'settings';
    byId('view-about').hidden = name !== 'about';
    byId('btn-back').hidden = name === 'main';
    byId('btn-settings').classList.toggle('active', name === 'settings');
    byId('btn-about').classList.toggle('active', name === 'about');
    document.documentElement.dataset.view = name;
  }

  /* ---------- settings ---------- */

  var form = null;
  var touched = new Set();

  function providerName(model) {
    return String(model || '').trim().toLowerCase().indexOf('gpt-') === 0 ? 'OpenAI' : 'Tinker';
  }

  function renderModelHint() {
    var model = byId('set-model').value;
    setText(byId('set-model-hint'), providerSettings ? providerSettings.modelHint(model)
      : 'Uses ' + providerName(model) + '. Names beginning with gpt- go to OpenAI.');
  }

  function renderToleranceValue() {
    var value = Number(byId('set-tolerance').value);
    if (!touched.has('bpmTolerance') && state.settings) value = number(state.settings.bpmTolerance);
    setText(byId('set-tolerance-value'), '\u00b1' + (Number.isInteger(value) ? value : value.toFixed(1)) + ' BPM');
  }

  function fillSettings(config) {
    touched.clear();
    byId('set-model').value = typeof config.aiModel === 'string' ? config.aiModel : '';
    byId('set-openai').value = typeof config.openaiApiKey === 'string' ? config.openaiApiKey : '';
    byId('set-tinker').value = typeof config.tinkerApiKey === 'string' ? config.tinkerApiKey : '';
    var count = COUNTS.indexOf(config.recommendationCount) >= 0 ? config.recommendationCount : 10;
    form.querySelectorAll('input[name="recommendationCount"]').forEach(function (input) {
      input.checked = Number(input.value) === count;
    });
    var tolerance = number(config.bpmTolerance);
    byId('set-tolerance').value = String(Math.min(30, Math.max(1, tolerance || 10)));
    byId('set-auto').checked = config.autoSuggestTracks === true;
    byId('set-library').checked = config.preferLibrary === true;
    byId('set-listen').checked = config.listenForTracks === true;
    byId('set-audio-analysis').value = ['always', 'off'].indexOf(config.audioAnalysis) >= 0 ? config.audioAnalysis : 'auto';
    byId('set-autostart').checked = config.startWithDesktop === true;
    checkTheme(effectiveTheme(config));
    byId('theme-follows-desktop').hidden = !followsDesktop(config);
    if (window.TunewrightStreamSettings) window.TunewrightStreamSettings.fill(config);
    if (window.TunewrightListenSettings) window.TunewrightListenSettings.fill(config);
    if (window.TunewrightNotificationSettings) window.TunewrightNotificationSettings.fill(config);
    if (providerSettings) providerSettings.fill(config);
    renderModelHint();
    renderToleranceValue();
  }

  function checkTheme(name) {
    var theme = THEMES.indexOf(name) >= 0 ? name : 'light';
    form.querySelectorAll('input[name="theme"]').forEach(function (input) { input.checked = input.value === theme; });
  }

  /* The whole AppConfig goes back: what GetSettings gave, with the edited fields replaced. */
  function collectSettings() {
    var config = JSON.parse(JSON.stringify(state.settings));
    config.aiModel = byId('set-model').value;
    config.openaiApiKey = byId('set-openai').value;
    config.tinkerApiKey = byId('set-tinker').value;
    var count = form.querySelector('input[name="recommendationCount"]:checked');
    if (count) config.recommendationCount = Number(count.value);
    if (touched.has('bpmTolerance')) config.bpmTolerance = Number(byId('set-tolerance').value);
    config.autoSuggestTracks = byId('set-auto').checked;
    /* A record from before the library choice gets it only when it is switched on. */
    if (typeof config.preferLibrary === 'boolean' || byId('set-library').checked) {
      config.preferLibrary = byId('set-library').checked;
    }
    /* A record from before listening gets it only when it is switched on. */
    if (typeof config.listenForTracks === 'boolean' || byId('set-listen').checked) {
      config.listenForTracks = byId('set-listen').checked;
    }
    /* Likewise the audio analysis: a record from before it gets it only when it is changed. */
    if (typeof config.audioAnalysis === 'string' || byId('set-audio-analysis').value !== 'auto') {
      config.audioAnalysis = byId('set-audio-analysis').value;
    }
    /* Whether the desktop's autostart entry is there: only a native side that tells goes back with it. */
    if (typeof config.startWithDesktop === 'boolean' || byId('set-autostart').checked) {
      config.startWithDesktop = byId('set-autostart').checked;
    }
    /* Touching a theme picks it for good; untouched, a record that follows the desktop keeps its stored theme. */
    var theme = form.querySelector('input[name="theme"]:checked');
    if (theme && (touched.has('theme') || !followsDesktop(config))) config.theme = theme.value;
    if (touched.has('theme')) config.themeChosen = true;
    if (window.TunewrightStreamSettings) window.TunewrightStreamSettings.collect(config);
    if (window.TunewrightListenSettings) window.TunewrightListenSettings.collect(config);
    if (window.TunewrightNotificationSettings) window.TunewrightNotificationSettings.collect(config);
    if (providerSettings) providerSettings.collect(config);
    return config;
  }

  function openSettings() {
    if (!state.settings) {
      loadSettings().then(function () { if (state.settings) openSettings(); });
      return;
    }
    fillSettings(state.settings);
    showView('settings');
    /* Read again: the autostart entry may have gone with the desktop's own tools meanwhile. */
    loadSettings().then(function () {
      if (state.view === 'settings' && state.settings) refillUntouched(state.settings);
    });
  }

  function closeSettings() {
    applyTheme(effectiveTheme(state.settings));
    showView('main');
  }

  var saving = false;
  function saveSettings(event) {
    event.preventDefault();
    if (saving || !state.settings) return;
    var config = collectSettings();
    saving = true;
    byId('btn-settings-save').disabled = true;
    call('SaveSettings', [config]).then(function () {
      state.settings = config;
      applyTheme(effectiveTheme(config));
      showView('main');
      showToast('Settings saved');
      return Promise.all([
        loadSettings(),
        call('StartAutoDetection').catch(function (error) { showAlert(errorMessage(error)); }),
        refreshState()
      ]);
    }, function (error) {
      showAlert(errorMessage(error));
    }).then(function () {
      saving = false;
      byId('btn-settings-save').disabled = false;
      renderRecommendations();
    });
  }

  /* Saved from outside while the window is open (tunewright config set): the
     page takes the new record. An open form keeps what the user has edited and
     shows the rest as it is saved now, so saving the form keeps that change. */
  function onSettingsChanged() {
    return loadSettings().then(function () {
      if (state.view === 'settings' && state.settings) refillUntouched(state.settings);
      renderRecommendations();
      return refreshState();
    });
  }

  function refillUntouched(config) {
    var edited = [];
    Array.prototype.forEach.call(form.elements, function (input) {
      if (input.name && touched.has(input.name)) edited.push({ input: input, value: input.value, checked: input.checked });
    });
    var names = new Set(touched);
    fillSettings(config);
    edited.forEach(function (item) {
      item.input.value = item.value;
      item.input.checked = item.checked;
    });
    names.forEach(function (name) { touched.add(name); });
    if (!touched.has('theme')) applyTheme(effectiveTheme(config));
    renderModelHint();
    renderToleranceValue();
  }

  function loadSettings() {
    return call('GetSettings').then(function (config) {
      if (!config || typeof config !== 'object') return;
      state.settings = config;
      /* The desktop's preference is asked once, before the first theme that follows it is shown. */
      var asked = followsDesktop(config) ? askAppearance() : Promise.resolve();
      return asked.then(function () {
        if (state.view !== 'settings') applyTheme(effectiveTheme(state.settings));
      });
    }, function (error) { showAlert(errorMessage(error)); });
  }

  /* ---------- about and updates ---------- */

  var updateLinks = { download: '', notes: '' };

  function openURL(url) {
    var value = text(url);
    if (!/^https?:\/\//i.test(value)) return;
    call('BrowserOpenURL', [value]).catch(function (error) { showAlert(errorMessage(error)); });
  }

  function loadAppInfo() {
    return call('GetAppInfo').then(function (info) {
      if (!info || typeof info !== 'object') return;
      setText(byId('about-version'), text(info.version) || DASH);
      setText(byId('about-build'), text(info.buildDate) || DASH);
    }, function (error) { showAlert(errorMessage(error)); });
  }

  var checkingUpdate = false;
  function checkForUpdate() {
    if (checkingUpdate) return;
    checkingUpdate = true;
    var button = byId('btn-update');
    button.disabled = true;
    setText(button, 'Checking\u2026');
    byId('btn-download').hidden = true;
    byId('btn-release-notes').hidden = true;
    setText(byId('update-result'), '');
    call('CheckForUpdate').then(renderUpdate, function (error) {
      showAlert(errorMessage(error));
    }).then(function () {
      checkingUpdate = false;
      button.disabled = false;
      setText(button, 'Check for updates');
    });
  }

  function renderUpdate(info) {
    if (!info || typeof info !== 'object') return;
    var result = byId('update-result');
    var current = text(info.current);
    var latest = text(info.latest);
    updateLinks.download = text(info.downloadUrl);
    updateLinks.notes = text(info.releaseNotesUrl);
    result.dataset.kind = 'info';
    if (info.updateAvailable === true) {
      result.dataset.kind = 'update';
      setText(result, 'Tunewright ' + latest + ' is available. You have ' + (current || 'an older version') + '.');
      byId('btn-download').hidden = !/^https?:\/\//i.test(updateLinks.download);
      byId('btn-release-notes').hidden = !/^https?:\/\//i.test(updateLinks.notes);
    } else if (info.offline === true) {
      setText(result, 'The update server could not be reached. Check the connection and try again.');
    } else if (latest === '') {
      setText(result, 'The latest version could not be read right now.');
    } else {
      setText(result, 'You have the latest version' + (current ? ' (' + current + ')' : '') + '.');
    }
  }

  function openAbout() {
    loadAppInfo();
    showView('about');
  }

  /* ---------- events ---------- */

  /* Two records name the same track: title and artist, without case or outer blanks. */
  function sameTrack(a, b) {
    var name = function (t) { return text(t.song).toLowerCase() + '\u0000' + text(t.artist).toLowerCase(); };
    return !!a && !!b && typeof a === 'object' && typeof b === 'object' && name(a) === name(b);
  }

  function onTrackChanged(track) {
    if (!track || typeof track !== 'object') return;
    state.track = track;
    clearTrackAlerts();
    // The same track seen again (after a pause, say) keeps its suggestions as its own.
    if (state.result) state.resultStale = !sameTrack(state.result.currentTrack, track);
    state.autoPending = !!(state.settings && state.settings.autoSuggestTracks === true &&
      state.appState && state.appState.aiAvailable === true);
    // The spinner never turns for ever: a result that never comes ends the wait.
    clearTimeout(autoPendingTimer);
    if (state.autoPending) autoPendingTimer = setTimeout(endAutoPending, suggestTimeoutMs());
    renderTrack();
    renderRecommendations();
  }

  /* The same track, better known (its tempo and key found): shown anew, its
     suggestions and alerts kept. */
  function onTrackUpdated(track) {
    if (!track || typeof track !== 'object') return;
    if (state.track && !sameTrack(state.track, track)) return onTrackChanged(track);
    state.track = track;
    renderTrack();
  }

  function endAutoPending() {
    if (!state.autoPending) return;
    state.autoPending = false;
    renderRecommendations();
  }

  function onSuggestionsReady(result) {
    setResult(result);
  }

  function onAnalysisError(message) {
    state.autoPending = false;
    showAlert(typeof message === 'string' ? message : errorMessage(message), true);
    renderRecommendations();
  }

  function onTrackStopped() {
    state.track = null;
    state.autoPending = false;
    if (state.result) state.resultStale = true;
    renderTrack();
    renderRecommendations();
  }

  /* ---------- keyboard ---------- */

  /* The controls Tab stops at, in reading order: a radio group is one stop (its
     checked radio, else its first). */
  function tabbable() {
    var candidates = document.querySelectorAll('button, summary, a[href], input, select, textarea, [tabindex]');
    var groups = {};
    return Array.prototype.filter.call(candidates, function (node) {
      if (node.tabIndex < 0 || node.disabled || node.getClientRects().length === 0) return false;
      if (node.type !== 'radio' || !node.name) return true;
      if (groups[node.name]) return false;
      var checked = document.querySelector('input[type="radio"][name="' + node.name + '"]:checked');
      if (checked && checked !== node) return false;
      groups[node.name] = true;
      return true;
    });
  }

  // Tab past the last control (or Shift+Tab before the first) wraps around
  // instead of leaving the page, so the keyboard never loses the window. Every
  // other step is the browser's own, also the first after a click (it goes on
  // from where the click was).
  function keepTabInPage(event) {
    var nodes = tabbable();
    if (!nodes.length) return;
    var active = document.activeElement;
    if (!active || active === document.body) return;
    var first = nodes[0];
    var last = nodes[nodes.length - 1];
    var atEdge = event.shiftKey ? active === first || first.contains(active) : active === last || last.contains(active);
    if (!atEdge) return;
    event.preventDefault();
    (event.shiftKey ? last : first).focus({ focusVisible: true });
  }

  /* ---------- start ---------- */

  function wire() {
    form = byId('settings-form');
    byId('btn-suggest').addEventListener('click', suggest);
    byId('btn-cancel-suggest').addEventListener('click', cancelSuggestions);
    if (providerSettings) providerSettings.init({ call: call, draft: collectSettings });
    byId('btn-settings').addEventListener('click', function () {
      if (state.view === 'settings') closeSettings(); else openSettings();
    });
    byId('btn-about').addEventListener('click', function () {
      if (state.view === 'about') showView('main'); else { applyTheme(effectiveTheme(state.settings)); openAbout(); }
    });
    byId('btn-back').addEventListener('click', closeSettings);
    byId('btn-compact').addEventListener('click', function () {
      call('WindowMinimise').catch(function (error) { showAlert(errorMessage(error)); });
    });
    byId('btn-settings-cancel').addEventListener('click', closeSettings);
    form.addEventListener('submit', saveSettings);
    form.addEventListener('input', function (event) {
      if (event.target && event.target.name) touched.add(event.target.name);
      if (event.target === byId('set-model') || event.target === byId('set-provider')) renderModelHint();
      if (event.target === byId('set-tolerance')) renderToleranceValue();
      if (event.target && event.target.name === 'theme') applyTheme(event.target.value);
    });
    form.addEventListener('change', function (event) {
      if (event.target && event.target.name === 'theme') applyTheme(event.target.value);
    });
    /* A click on the theme already shown (the desktop's) picks it too, though nothing changes. */
    form.addEventListener('click', function (event) {
      if (event.target && event.target.name === 'theme') touched.add('theme');
    });
    byId('btn-update').addEventListener('click', checkForUpdate);
    byId('btn-download').addEventListener('click', function () { openURL(updateLinks.download); });
    byId('btn-release-notes').addEventListener('click', function () { openURL(updateLinks.notes); });
    byId('btn-quit').addEventListener('click', function () { call('Quit').catch(function () {}); });
    byId('btn-licence').addEventListener('click', function () { openURL(LICENCE_URL); });
    wireBubble();
    window.addEventListener('resize', repaintWhenSettled);
    document.addEventListener('keydown', function (event) {
      if (event.key === 'Escape' && state.view !== 'main') closeSettings();
      // WebKitGTK names Shift+Tab's key "Unidentified" (X's ISO_Left_Tab); its code is still Tab.
      var tab = event.key === 'Tab' || event.code === 'Tab';
      if (tab && !event.ctrlKey && !event.altKey && !event.metaKey) keepTabInPage(event);
      if (state.compact || !(event.ctrlKey || event.metaKey) || event.altKey) return;
      if (event.key === 'Enter' && state.view === 'main') {
        event.preventDefault();
        suggest();
      } else if (event.key === ',') {
        event.preventDefault();
        if (state.view === 'settings') closeSettings(); else openSettings();
      }
    });
  }

  function subscribe() {
    bridge.on('tunewright:track-changed', onTrackChanged);
    bridge.on('tunewright:track-updated', onTrackUpdated);
    bridge.on('tunewright:state-changed', refreshState);
    bridge.on('tunewright:suggestions-ready', onSuggestionsReady);
    bridge.on('tunewright:analysis-error', onAnalysisError);
    bridge.on('tunewright:track-stopped', onTrackStopped);
    bridge.on('tunewright:compact-mode', function (on) { setCompact(on === true); });
    bridge.on('tunewright:show-about', function () { if (!state.compact) openAbout(); });
    bridge.on('tunewright:settings-changed', onSettingsChanged);
    bridge.on('tunewright:appearance-changed', onAppearance);
  }

  function start() {
    wire();
    showView('main');
    renderTrack();
    renderRecommendations();
    if (!bridge) {
      showAlert('Tunewright is not connected to its window.');
      return;
    }
    subscribe();
    loadSettings().then(function () {
      renderRecommendations();
    });
    refreshState();
    loadAppInfo();
    call('StartAutoDetection').catch(function (error) { showAlert(errorMessage(error)); });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
