#!/usr/bin/env bash
# Runs a command inside a private desktop session made for tests: an Xvfb
# display with openbox, a session D-Bus, and a sound server (PulseAudio or
# PipeWire) with a null sink as the default output. Everything started here
# ends with the command.
#
# The bus, the sound server and the command get a process table of their own
# (a PID namespace), so process probes see only this session's processes and
# two checkouts' suites never see each other's stand-ins; the bus then reports
# the same process ids the tests see. The display stays outside: Xvfb's lock
# files name process ids, which a private table would misread as stale.
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  shift
  runtime=$XDG_RUNTIME_DIR
  pids=()
  cleanup_inside() {
    # One that answered at the start and no longer does went away meanwhile.
    if [ -n "${SOUND_ANSWERED:-}" ] && ! pactl info >/dev/null 2>&1; then
      sound_server_silent pulse.log pipewire.log pipewire-pulse.log wireplumber.log
    fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "${PULSE_STARTED:-}" ] && pulseaudio --kill 2>/dev/null || true
  }
  trap cleanup_inside EXIT

  # A sound server with a null sink "tw" as the default output, from whichever
  # is installed: PulseAudio, else PipeWire with its PulseAudio service (a GNOME
  # desktop has that one; TUNEWRIGHT_TEST_SOUND_SERVER=pipewire picks it where
  # both are installed). Clients speak the PulseAudio protocol either way.
  # The suites that need sound then fail with "no sound server": the log,
  # gone with the session, is the only clue why.
  sound_server_silent() {
    echo "with-test-session: the sound server does not answer; its log ends:" >&2
    (cd "$runtime" && tail -n 5 "$@") >&2 2>/dev/null || true
  }

  start_sound_server() {
    local server=${TUNEWRIGHT_TEST_SOUND_SERVER:-}
    if [ -z "$server" ]; then
      if command -v pulseaudio >/dev/null 2>&1; then
        server=pulseaudio
      elif command -v pipewire >/dev/null 2>&1 && command -v pipewire-pulse >/dev/null 2>&1; then
        server=pipewire
      else
        echo "with-test-session: no sound server (pulseaudio, or pipewire with pipewire-pulse);" \
             "scripts/setup-tests.sh installs one" >&2
        return 0
      fi
    fi
    case $server in
      pulseaudio)
        pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
          --load="module-null-sink sink_name=tw" --load="module-native-protocol-unix" \
          --log-target=file:"$runtime/pulse.log" >/dev/null 2>&1 || { sound_server_silent pulse.log; return 0; }
        PULSE_STARTED=1
        ;;
      pipewire)
        # The session manager links streams to the sink; without it nothing records.
        pipewire >"$runtime/pipewire.log" 2>&1 &
        pids+=($!)
        wireplumber >"$runtime/wireplumber.log" 2>&1 &
        pids+=($!)
        pipewire-pulse >"$runtime/pipewire-pulse.log" 2>&1 &
        pids+=($!)
        ;;
      *)
        echo "with-test-session: unknown TUNEWRIGHT_TEST_SOUND_SERVER '$server'" >&2
        return 0
        ;;
    esac
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    if pactl info >/dev/null 2>&1; then
      SOUND_ANSWERED=1
    else
      sound_server_silent pulse.log pipewire.log pipewire-pulse.log wireplumber.log
    fi
    if [ "$server" = pipewire ]; then
      pactl load-module module-null-sink sink_name=tw >/dev/null 2>&1 || true
    fi
    pactl set-default-sink tw >/dev/null 2>&1 || true
  }

  # A private session bus; its complaints go to its log, not the test output.
  # It starts on demand only the services the tests use from the machine: the
  # accessibility bus and the settings store. Any other (the desktop's portal,
  # say, where one is installed) would answer in place of a test's stand-in.
  mkdir -p "$runtime/bus-services"
  for service in org.a11y.Bus ca.desrt.dconf; do
    for folder in /usr/local/share/dbus-1/services /usr/share/dbus-1/services; do
      if [ -f "$folder/$service.service" ]; then
        ln -sf "$folder/$service.service" "$runtime/bus-services/$service.service"
        break
      fi
    done
  done
  cat >"$runtime/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=$runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$runtime/bus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$runtime/bus.conf" --nofork --nopidfile --print-address=3 3>"$runtime/bus-address" \
    >"$runtime/dbus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$runtime/bus-address" ] && break; sleep 0.05; done
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$runtime/bus-address")
  export DBUS_SESSION_BUS_ADDRESS

  start_sound_server
  "$@"
  exit
fi

runtime=$(mktemp -d /tmp/tunewright-session-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$runtime"
}
trap cleanup EXIT

# Services the bus starts (the accessibility bus among them) keep their
# sockets in this session's runtime folder, not in a folder shared by all.
export XDG_RUNTIME_DIR="$runtime"
chmod 700 "$runtime"

# Xvfb picks a free display number itself and tells it once it listens, so two
# sessions starting at once never share a display.
Xvfb -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp 4>"$runtime/display" >"$runtime/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$runtime/display" ] && break; sleep 0.05; done
if [ ! -s "$runtime/display" ]; then
  cat "$runtime/xvfb.log" >&2
  echo "with-test-session: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$runtime/display")"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$runtime/openbox.log" 2>&1 &
pids+=($!)
# Windows mapped before the window manager runs are never managed: wait until
# openbox announces itself on the root window.
# A loaded machine may take a while; without it every window test would fail
# for a reason none of them names, so say it here.
wm_ready=
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && wm_ready=1 && break
  sleep 0.05
done
if [ -z "$wm_ready" ]; then
  cat "$runtime/openbox.log" >&2
  echo "with-test-session: the window manager (openbox) did not start" >&2
  exit 1
fi

# TUNEWRIGHT_TEST_SESSION_PROCESSES=shared keeps the machine's process table,
# for benchmarks that count the X server's CPU: its process id is then in
# TUNEWRIGHT_TEST_XSERVER_PID.
status=0
if [ "${TUNEWRIGHT_TEST_SESSION_PROCESSES:-}" = shared ]; then
  TUNEWRIGHT_TEST_XSERVER_PID=${pids[0]} "$0" --inside "$@" || status=$?
elif unshare --fork --pid --mount-proc --kill-child true 2>/dev/null; then
  unshare --fork --pid --mount-proc --kill-child "$0" --inside "$@" || status=$?
else
  echo "with-test-session: no private process table (unshare needs root); running without" >&2
  "$0" --inside "$@" || status=$?
fi

# Window tests that failed together often mean the display or its window
# manager went away: say so, with its log.
for name in Xvfb openbox; do
  pid=${pids[0]} log=xvfb.log
  [ "$name" = openbox ] && pid=${pids[1]} log=openbox.log
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "with-test-session: $name ended during the run; its log:" >&2
    cat "$runtime/$log" >&2
  fi
done
exit "$status"
