#!/usr/bin/env bash
# Scale benchmark: tarvelion-sim with 5,000 chassis on a free loopback port and the
# headless client (application object + registry) against it.
#
#   bench/scale/run.sh [build-dir]      (default: build-bench, a Release build with benchmarks)
#
# Reports: seconds from connect to all devices initialised, client CPU % and RSS over
# 60 s of steady polling, and notifications per second during a storm in which 1,000
# chassis change a port each second. A baseline run with the default 8 chassis is
# measured first, in the same invocation, so the figures can be read as ratios.
# Environment: DEVICES (5000), STEADY (60), STORM (1000 chassis/s), STORM_FOR (10).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
sim=$build/bin/tarvelion-sim
client=$build/bin/tarvelion-scale-client
for exe in "$sim" "$client"; do
  [[ -x $exe ]] || { echo "missing $exe: build the targets tarvelion-sim and tarvelion-scale-client" >&2; exit 1; }
done

devices=${DEVICES:-5000}
steady=${STEADY:-60}
storm=${STORM:-1000}
storm_for=${STORM_FOR:-10}
work=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the simulator on a free port (it prints the port it picked); sets sim_pid and sim_port.
start_sim() {
  "$sim" --port 0 "$@" >"$work/sim.log" 2>&1 &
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

sim_cpu_seconds() {
  awk -v tck="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) / tck }' "/proc/$sim_pid/stat"
}

stop_sim() {
  kill "$sim_pid" && wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# Baseline: the same client against the default 8 chassis, 20 s of steady polling, no storm.
echo "== baseline: 8 chassis"
start_sim --devices 8 --card-every 0
"$client" --port "$sim_port" --devices 8 --steady-from 5 --steady-for 20 | tee "$work/baseline.txt"
stop_sim

# The scale run. The storm starts after the steady window (times from the simulator's start).
steady_from=10
storm_at=$((steady_from + steady + 5))
echo "== scale: $devices chassis, storm of $storm chassis/s from t=$storm_at s for $((storm_for + 5)) s"
start_sim --devices "$devices" --card-every 0 --storm "$storm" --storm-at "$storm_at" --storm-for "$((storm_for + 5))"
sim_cpu0=$(sim_cpu_seconds)
"$client" --port "$sim_port" --devices "$devices" --steady-from "$steady_from" --steady-for "$steady" \
  --storm-from "$((storm_at + 2))" --storm-for "$storm_for" | tee "$work/scale.txt"
sim_cpu1=$(sim_cpu_seconds)
echo "simulator_cpu_seconds: $(awk -v a="$sim_cpu0" -v b="$sim_cpu1" 'BEGIN { printf "%.1f", b - a }')"
stop_sim

val() { sed -n "s/^$2: //p" "$1" | head -1; }
echo "== summary"
printf '%-40s %12s %12s %8s\n' figure baseline scale ratio
for k in connect_to_all_initialised_s steady_cpu_percent_median steady_cpu_percent_mean steady_peak_rss_mib steady_poc_values_per_s_mean process_peak_rss_hwm_mib; do
  b=$(val "$work/baseline.txt" "$k")
  s=$(val "$work/scale.txt" "$k")
  printf '%-40s %12s %12s %8s\n' "$k" "$b" "$s" "$(awk -v b="$b" -v s="$s" 'BEGIN { if (b > 0) printf "%.2f", s / b; else print "-" }')"
done
for k in storm_status_changed_per_s_mean storm_status_changed_per_s_median storm_notifications_per_s_mean storm_notifications_per_s_median storm_cpu_percent_median; do
  printf '%-40s %12s %12s\n' "$k" "-" "$(val "$work/scale.txt" "$k")"
done
echo "targets: all initialised <= 5 s, steady CPU < 10 % of one core, RSS < 100 MiB"
