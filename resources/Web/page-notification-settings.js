/*
 * The Notifications settings (the desktop tells of a new track, and of its
 * suggestions): filled from and written back into the "notifications" part of
 * the settings record. A record without that part gets one only when a switch
 * is turned on.
 */
(function () {
  'use strict';

  var SWITCHES = { trackChanged: 'set-notify-track', suggestionsReady: 'set-notify-suggestions' };

  function byId(id) {
    return document.getElementById(id);
  }

  function current(config) {
    return config && config.notifications && typeof config.notifications === 'object' ? config.notifications : {};
  }

  function fill(config) {
    var notifications = current(config);
    Object.keys(SWITCHES).forEach(function (name) {
      byId(SWITCHES[name]).checked = notifications[name] === true;
    });
  }

  /* Writes the switches into `config` (a copy of the record). */
  function collect(config) {
    var edited = {};
    Object.keys(SWITCHES).forEach(function (name) { edited[name] = byId(SWITCHES[name]).checked; });
    var anyOn = Object.keys(edited).some(function (name) { return edited[name]; });
    if (config.notifications && typeof config.notifications === 'object') {
      Object.keys(edited).forEach(function (name) { config.notifications[name] = edited[name]; });
    } else if (anyOn) {
      config.notifications = edited;
    }
    return config;
  }

  window.TunewrightNotificationSettings = Object.freeze({ fill: fill, collect: collect });
})();
