#!/usr/bin/env bash
# The console at scale: tarvelion-sim with DEVICES chassis (65535) on a free loopback port and
# the real main window (offscreen, every chassis with a power rule) against it, alternating with
# a baseline of 8 chassis, ROUNDS times (3). Prints each figure's median over the rounds and the
# ratio against the baseline.
#
#   bench/console/run.sh [build-dir]     (default: build-bench; targets tarvelion-sim tarvelion-console-scale)
# Environment: DEVICES (65535), ROUNDS (3), STEADY_FROM (25 s after the console starts), STEADY (60 s:
# a minute always holds one write of the readings history), RULES (same: every chassis holds the same
# rule; distinct: each chassis its own nominal current, so no two rules share their tables).
set -euo pipefail

source "$(dirname "$0")/../sim_harness.sh"
bench_init "${1:-}" tarvelion-console-scale
console=$build/bin/tarvelion-console-scale

devices=${DEVICES:-65535}
rounds=${ROUNDS:-3}
steady_from=${STEADY_FROM:-25}
steady=${STEADY:-60}
export RULES=${RULES:-same}  # read by the console program

run_one() {  # devices, output file
  start_sim --devices "$1" --card-every 0
  QT_QPA_PLATFORM=offscreen "$console" --port "$sim_port" --devices "$1" --steady-from "$steady_from" \
    --steady-for "$steady" >"$2" 2>"$2.err"
  stop_sim
  sed 's/^/    /' "$2"
}

echo "== rules: $RULES"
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
