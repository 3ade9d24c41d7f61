# Sourced: page_probe PROBE_DIR NAME BODY runs BODY in the page of a window
# started with TUNEWRIGHT_TEST_PROBE_DIR=PROBE_DIR, as the body of an async
# function, asked again until the page has loaded and its bridge is there.
# Returns 1 when the page never answered (about a minute).
page_probe() {
  local folder=$1 name=$2 body=$3 attempt
  for attempt in $(seq 1 300); do
    printf '%s' "if (document.readyState === 'loading' || !window.tunewright) throw new Error('not yet'); $body" \
      >"$folder/$name-$attempt.tmp"
    mv "$folder/$name-$attempt.tmp" "$folder/$name-$attempt.js"
    for _ in $(seq 1 100); do
      [ -f "$folder/$name-$attempt.json" ] && return 0
      [ -f "$folder/$name-$attempt.error" ] && break
      sleep 0.02
    done
  done
  return 1
}
