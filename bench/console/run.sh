#!/usr/bin/env bash
# The console at scale: tarvelion-sim with DEVICES chassis (65535) on a free loopback port and
# the real main window (offscreen, every chassis with a power rule) against it, alternating with
# a baseline of 8 chassis, ROUNDS times (3). Prints each figure's median over the rounds and the
# ratio against the baseline.
#
#   bench/console/run.sh [build-dir]     (default: build-bench; targets tarvelion-sim tarvelion-console-scale)
# Environment: DEVICES (65535), ROUNDS (3), STEADY_FROM (25 s after the console starts), STEADY (20 s).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
sim=$build/bin/tarvelion-sim
console=$build/bin/tarvelion-console-scale
for exe in "$sim" "$console"; do
  [[ -x $exe ]] || { echo "missing $exe: build the targets tarvelion-sim and tarvelion-console-scale" >&2; exit 1; }
done

devices=${DEVICES:-65535}
rounds=${ROUNDS:-3}
steady_from=${STEADY_FROM:-25}
steady=${STEADY:-20}
work=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_sim() {
  "$sim" --port 0 --devices "$1" --card-every 0 >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    sim_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.log" | head -1)
    [[ -n $sim_port ]] && return 0
    sleep 0.05
  done
  echo "the simulator did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
}

run_one() {  # devices, output file
  start_sim "$1"
  QT_QPA_PLATFORM=offscreen "$console" --port "$sim_port" --devices "$1" --steady-from "$steady_from" \
    --steady-for "$steady" >"$2" 2>"$2.err"
  kill "$sim_pid" && wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  sed 's/^/    /' "$2"
}

for r in $(seq "$rounds"); do
  echo "== round $r: 8 chassis"
  run_one 8 "$work/base.$r"
  echo "== round $r: $devices chassis"
  run_one "$devices" "$work/scale.$r"
done

# The median of one figure over the rounds' files.
med() {
  local key=$1
  shift
  sed -n "s/^$key: //p" "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "== medians of $rounds rounds"
printf '%-32s %12s %12s %8s\n' figure 8 "$devices" ratio
for k in list_to_all_shown_s steady_cpu_percent_median steady_peak_rss_mib filter_keystroke_ms_median \
  rss_after_init_mib process_peak_rss_hwm_mib; do
  b=$(med "$k" "$work"/base.*)
  s=$(med "$k" "$work"/scale.*)
  printf '%-32s %12s %12s %8s\n' "$k" "$b" "$s" "$(awk -v b="$b" -v s="$s" 'BEGIN { if (b > 0) printf "%.2f", s / b; else print "-" }')"
done
echo "targets (console): list to all shown <= 6 s, steady CPU <= 10 % of one core, steady RSS <= 250 MiB,"
echo "  filter keystroke <= 50 ms"
echo "load during the run (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
