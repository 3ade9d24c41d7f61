#!/usr/bin/env bash
# A detection pass with nothing running beside 300 extra sleeping processes,
# measured in one run beside its floor (bench_pass_floor: one read of /proc's
# names and one D-Bus ListNames). Medians of five repetitions; the goals are
# pass <= 2 x floor and pass <= 5 ms.   Usage: bench/pass_vs_floor.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-${TUNEWRIGHT_BUILD_DIR:-build}}
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec scripts/with-test-session.sh "$0" "$build_dir"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
  "$build_dir/bench/$1" --benchmark_filter="$2" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$work/$1.json" 2>/dev/null
}
run bench_pass_floor 'BM_PassFloor/300'
run bench_detection 'BM_DetectionPass/300|BM_DetectionPassByPgrep/300'
/usr/bin/python3 - "$work" <<'PY'
import json, sys, os
medians = {}
for name in ("bench_pass_floor", "bench_detection"):
    for b in json.load(open(os.path.join(sys.argv[1], name + ".json")))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"].split("/")[0]] = b
floor, snapshot, pgrep = (medians[k] for k in ("BM_PassFloor", "BM_DetectionPass", "BM_DetectionPassByPgrep"))
def line(label, b):
    children = b.get("children_cpu_ms", 0)
    print(f"{label:34} {b['real_time']:8.2f} ms wall  {b['cpu_time'] + children:8.2f} ms CPU with children"
          f"  ({int(b['processes'])} processes)")
line("floor (one /proc read + ListNames)", floor)
line("pass (one process snapshot)", snapshot)
line("pass asking pgrep per name", pgrep)
ratio = snapshot["real_time"] / floor["real_time"]
ok = ratio <= 2 and snapshot["real_time"] <= 5
print(f"pass / floor = {ratio:.2f} (goal <= 2, pass <= 5 ms): {'met' if ok else 'NOT met'}")
PY
