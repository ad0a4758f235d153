#!/usr/bin/env bash
# Scale benchmark: tarvelion-sim with 65,535 chassis on a free loopback port and the
# headless client (application object + registry) against it.
#
#   bench/scale/run.sh [build-dir]      (default: build-bench, a Release build with benchmarks)
#
# Reports: seconds from the device list to all devices initialised, client CPU % and RSS
# over a window of steady polling (every chassis has a power rule, so every chassis is
# queried once per 3 s period), the simulator's own CPU, and a storm in which STORM chassis
# change a port each second for STORM_FOR seconds: rows logged against changes made, and
# each row's latency from its change to its commit in SysLOG. A baseline run with 8
# chassis is measured first, in the same invocation, so the figures can be read as ratios.
# Environment: DEVICES (65535), SETTLE (15 s before the steady window), STEADY (60),
# STORM (1000 chassis/s), STORM_FOR (20), BASELINE_STEADY (60), RULES (same: every chassis of a
# port type has the same rule; distinct: every chassis its own nominal current, so no two rules
# hold the same settings or limits -- the worst case for the rules' memory). A steady window of a minute
# always holds one of the readings history's once-a-minute writes, so its peak RSS and mean CPU
# include that write (its median CPU is a typical second).
set -euo pipefail

source "$(dirname "$0")/../sim_harness.sh"
bench_init "${1:-}" tarvelion-scale-client
client=$build/bin/tarvelion-scale-client

devices=${DEVICES:-65535}
settle=${SETTLE:-15}
steady=${STEADY:-60}
storm=${STORM:-1000}
storm_for=${STORM_FOR:-20}
baseline_steady=${BASELINE_STEADY:-60}
export RULES=${RULES:-same}  # read by the client

sim_cpu_seconds() {
  awk -v tck="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) / tck }' "/proc/$sim_pid/stat"
}

# One run: simulator and client; the simulator's CPU over the client's steady window is appended.
# Arguments: devices, steady seconds, then simulator options.
run_one() {
  local n=$1 secs=$2 out=$3
  shift 3
  start_sim --devices "$n" --card-every 0 "$@"
  "$client" --port "$sim_port" --devices "$n" --steady-from "$settle" --steady-for "$secs" "${client_storm[@]}" \
    | tee "$out" &
  local client_pid=$!
  sleep "$settle"
  local c0 c1
  c0=$(sim_cpu_seconds)
  sleep "$secs"
  c1=$(sim_cpu_seconds)
  echo "simulator_steady_cpu_percent: $(awk -v a="$c0" -v b="$c1" -v s="$secs" 'BEGIN { printf "%.2f", 100 * (b - a) / s }')" \
    | tee -a "$out.sim"
  wait "$client_pid"
  cat "$out.sim" >>"$out"
  stop_sim
}

# Baseline: the same client against 8 chassis, steady polling, no storm.
echo "== rules: $RULES"
echo "== baseline: 8 chassis"
client_storm=()
run_one 8 "$baseline_steady" "$work/baseline.txt"

# The scale run. The storm starts after the steady window (times from the simulator's start).
storm_at=$((settle + steady + 3))
echo "== scale: $devices chassis, storm of $storm chassis/s from t=$storm_at s for $storm_for s"
client_storm=(--storm-from "$storm_at" --storm-for "$storm_for" --storm-at "$storm_at" --storm-span "$storm_for"
  --storm-rate "$storm")
run_one "$devices" "$steady" "$work/scale.txt" --storm "$storm" --storm-at "$storm_at" --storm-for "$storm_for"

val() { sed -n "s/^$2: //p" "$1" | head -1; }
echo "== summary"
printf '%-40s %12s %12s %8s\n' figure baseline scale ratio
for k in list_to_all_initialised_s connect_to_all_initialised_s steady_cpu_percent_median steady_cpu_percent_mean \
  rules_heap_mib steady_peak_rss_mib steady_poc_values_per_s_mean simulator_steady_cpu_percent process_peak_rss_hwm_mib; do
  b=$(val "$work/baseline.txt" "$k")
  s=$(val "$work/scale.txt" "$k")
  printf '%-40s %12s %12s %8s\n' "$k" "$b" "$s" "$(awk -v b="$b" -v s="$s" 'BEGIN { if (b > 0) printf "%.2f", s / b; else print "-" }')"
done
for k in storm_status_changed_per_s_mean storm_notifications_per_s_mean storm_cpu_percent_median storm_rows_expected \
  storm_rows_logged storm_rows_in_syslog storm_row_latency_s_p50 storm_row_latency_s_p99 storm_row_latency_s_max \
  storm_last_row_after_storm_end_s; do
  printf '%-40s %12s %12s\n' "$k" "-" "$(val "$work/scale.txt" "$k")"
done
echo "targets (headless): list to all initialised <= 4 s, steady CPU <= 5 % of one core, steady RSS <= 100 MiB,"
echo "  storm rows: every one logged, p99 latency <= 1 s"
echo "load during the run (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
