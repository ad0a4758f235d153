#!/usr/bin/env bash
# The console at scale: tarvelion-sim with DEVICES chassis (65535) on a free loopback port and
# the real main window (offscreen, every chassis with a power rule) against it, alternating with
# a baseline of 8 chassis, ROUNDS times (3). Prints each figure's median over the rounds and the
# ratio against the baseline.
#
# With LAYOUTS (e.g. "1x65535 4x16384 16x4096": sites x chassis per site) the window runs several
# sites instead, one simulator per site on its own free loopback port (the first site is [sys], the
# others [site.sN] sections of the console's sys.ini); the layouts alternate in every round and the
# first layout is the baseline. Besides the whole fleet's figures each site's list to all shown is
# kept, and the slowest site's is reported.
#
#   bench/console/run.sh [build-dir]     (default: build-bench; targets tarvelion-sim tarvelion-console-scale)
# Environment: DEVICES (65535), ROUNDS (3), STEADY_FROM (25 s after the console starts), STEADY (60 s:
# a minute always holds one write of the readings history), RULES (same: every chassis holds the same
# rule; distinct: each chassis its own nominal current, so no two rules share their tables), LAYOUTS
# (unset: one site, 8 chassis as the baseline against DEVICES).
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

# The median of one figure over the rounds' files.
med() {
  local key=$1
  shift
  sed -n "s/^$key: //p" "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v b="$1" -v s="$2" 'BEGIN { if (b > 0 && s != "-") printf "%.2f", s / b; else print "-" }'; }

sims=()
stop_sims() {
  local p
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${sims[@]}"; do wait "$p" 2>/dev/null || true; done
  sims=()
}

run_layout() {  # layout (sites x chassis per site), output file
  local n=${1%x*} per=${1#*x} dir="$work/$1.sims" i port ports=()
  mkdir -p "$dir"
  for ((i = 0; i < n; i++)); do
    "$sim" --port 0 --devices "$per" --card-every 0 >"$dir/sim$i.log" 2>&1 &
    sims+=($!)
  done
  for ((i = 0; i < n; i++)); do
    port=$(sim_port_of "$dir/sim$i.log") || { echo "simulator $i did not start" >&2; exit 1; }
    ports+=("$port")
  done
  : >"$dir/sites"
  for ((i = 1; i < n; i++)); do echo "${ports[$i]} $per" >>"$dir/sites"; done
  QT_QPA_PLATFORM=offscreen "$console" --port "${ports[0]}" --devices "$per" --sites-file "$dir/sites" \
    --steady-from "$steady_from" --steady-for "$steady" >"$2" 2>"$2.err" || { cat "$2.err" >&2; exit 1; }
  stop_sims
  # The slowest site's list to all shown (the one site's own figure for a single site).
  local key=site[0-9]*_list_to_all_shown_s
  grep -q "^site" "$2" || key=list_to_all_shown_s
  sed -n "s/^$key: //p" "$2" | sort -g | tail -1 | sed 's/^/slowest_site_list_to_all_shown_s: /' >>"$2"
  sed 's/^/    /' "$2"
}

if [[ -n ${LAYOUTS:-} ]]; then
  trap 'stop_sims; bench_cleanup' EXIT
  read -ra layouts <<<"$LAYOUTS"
  mkdir "$work/res"
  echo "== rules: $RULES; layouts: ${layouts[*]}; steady from $steady_from s for $steady s"
  for r in $(seq "$rounds"); do
    for l in "${layouts[@]}"; do
      echo "== round $r: $l (load $(cut -d' ' -f1-3 /proc/loadavg))"
      run_layout "$l" "$work/res/$l.$r.txt"
    done
  done
  base=${layouts[0]}
  echo "== medians of $rounds rounds (ratio: against $base)"
  printf '%-34s' figure
  for l in "${layouts[@]}"; do printf ' %10s %6s' "$l" ratio; done
  echo
  for k in list_to_all_shown_s slowest_site_list_to_all_shown_s steady_cpu_percent_median steady_peak_rss_mib \
    filter_keystroke_ms_median rss_after_init_mib process_peak_rss_hwm_mib; do
    b=$(med "$k" "$work/res/$base".*.txt)
    printf '%-34s' "$k"
    for l in "${layouts[@]}"; do
      s=$(med "$k" "$work/res/$l".*.txt)
      printf ' %10s %6s' "$s" "$(ratio "$b" "$s")"
    done
    echo
  done
  for l in "${layouts[@]}"; do
    ((${l%x*} > 1)) || continue
    printf '%s each site list_to_all_shown_s (median):' "$l"
    for ((i = 0; i < ${l%x*}; i++)); do printf ' %s' "$(med "site${i}_list_to_all_shown_s" "$work/res/$l".*.txt)"; done
    echo
  done
  echo "targets (console): list to all shown <= 6 s, steady CPU <= 10 % of one core, steady RSS <= 250 MiB,"
  echo "  each within 10 % of the one-site baseline"
  echo "load at the end (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

echo "== rules: $RULES"
for r in $(seq "$rounds"); do
  echo "== round $r: 8 chassis"
  run_one 8 "$work/base.$r"
  echo "== round $r: $devices chassis"
  run_one "$devices" "$work/scale.$r"
done

echo "== medians of $rounds rounds"
printf '%-32s %12s %12s %8s\n' figure 8 "$devices" ratio
for k in list_to_all_shown_s steady_cpu_percent_median steady_peak_rss_mib filter_keystroke_ms_median \
  rss_after_init_mib process_peak_rss_hwm_mib; do
  b=$(med "$k" "$work"/base.*)
  s=$(med "$k" "$work"/scale.*)
  printf '%-32s %12s %12s %8s\n' "$k" "$b" "$s" "$(ratio "$b" "$s")"
done
echo "targets (console): list to all shown <= 6 s, steady CPU <= 10 % of one core, steady RSS <= 250 MiB,"
echo "  filter keystroke <= 50 ms"
echo "load during the run (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
