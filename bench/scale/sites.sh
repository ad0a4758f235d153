#!/usr/bin/env bash
# Sites benchmark: the real service (tarvelion --headless) watching one simulator per site on
# loopback, for several layouts of the same fleet; the first layout (one site) is the baseline.
#
#   bench/scale/sites.sh [build-dir]      (default: build-bench; needs tarvelion and tarvelion-sim)
#
# For each layout: sites x chassis per site simulators, a data folder with [site.sN] sections, the
# readings history sampling every chassis every SAMPLE seconds (the PoC query load of a rule on
# every chassis), and [metrics] on a free port. Reported: seconds from the service's start to every
# chassis of every site on line (scraped once a second), then CPU % (mean over the window, from
# /proc), RSS (the median of one sample a second) and peak RSS over STEADY seconds after SETTLE,
# with no scrape in the window. Then, with the last site's simulator stopped, the PoC readings the
# other sites' chassis took per second (every new tarvelion_poc_reading_timestamp_seconds counted,
# see reads_per_s.py), against the same with every server up.
# Environment: LAYOUTS ("1x65535 4x16384 16x4096"), SAMPLE (3), SETTLE (20), STEADY (60), RATE_FOR (20:
# seconds of scrapes for each poll-rate figure), DOWN_AFTER (20: seconds from stopping the last
# server to its figure).
set -euo pipefail

source "$(dirname "$0")/../sim_harness.sh"
bench_init "${1:-}" tarvelion
tarvelion=$build/bin/tarvelion
layouts=${LAYOUTS:-"1x65535 4x16384 16x4096"}
sample=${SAMPLE:-3}
settle=${SETTLE:-20}
steady=${STEADY:-60}
rate_for=${RATE_FOR:-20}
down_after=${DOWN_AFTER:-${RATE:-20}}

sims=()
ports=()
svc_pid=
cleanup_layout() {
  [[ -n $svc_pid ]] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null || true
  svc_pid=
  local p
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${sims[@]}"; do wait "$p" 2>/dev/null || true; done
  sims=()
  ports=()
}
trap 'cleanup_layout; bench_cleanup' EXIT
# Its own runtime folder: the one-copy-per-user guard must not meet a console the user runs.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

cpu_seconds() { awk -v tck="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) / tck }' "/proc/$1/stat"; }
rss_mib() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
scrape() { curl -s --compressed --max-time 30 "http://127.0.0.1:$metrics_port/metrics"; }
# The PoC readings a second of the chassis of the sites other than the last, counted over RATE_FOR
# seconds of back-to-back scrapes (reads_per_s.py says how): the figure, then the chassis counted,
# the window in whole seconds and the longest gap between two rendered bodies.
others_read_per_s() {
  python3 "$(dirname "$0")/reads_per_s.py" "$metrics_port" "s$1" "$rate_for"
}

run_layout() {
  local n=${1%x*} per=${1#*x} dir="$work/$1"
  mkdir -p "$dir"
  local i
  for ((i = 0; i < n; i++)); do
    "$sim" --port 0 --devices "$per" --card-every 0 >"$dir/sim$i.log" 2>&1 &
    sims+=($!)
  done
  for ((i = 0; i < n; i++)); do
    local port
    port=$(sim_port_of "$dir/sim$i.log") || { echo "simulator $i did not start" >&2; exit 1; }
    ports+=("$port")
  done
  # The database first (the first site's port is SysTb.portnum), then the sites and feeds.
  (cd "$dir" && exec "$tarvelion" --headless >"$dir/first.log" 2>&1) &
  local first=$!
  for _ in $(seq 200); do
    grep -q "running headless" "$dir/first.log" 2>/dev/null && break
    sleep 0.05
  done
  kill "$first" && wait "$first" || true
  python3 - "$dir/SysDb.dat" "${ports[0]}" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1]); db.execute("UPDATE SysTb SET portnum = ?", (int(sys.argv[2]),)); db.commit()
PY
  {
    printf '[sys]\nServerIP=127.0.0.1\n[metrics]\nport=0\n[trend]\nSampleSeconds=%s\n' "$sample"
    for ((i = 1; i < n; i++)); do printf '[site.s%d]\nServerIP=127.0.0.1\nPort=%s\n' "$i" "${ports[$i]}"; done
  } >"$dir/sys.ini"
  local total=$((n * per)) t0 t1
  t0=$(date +%s.%N)
  (cd "$dir" && exec "$tarvelion" --headless >"$dir/svc.log" 2>&1) &
  svc_pid=$!
  metrics_port=
  for _ in $(seq 200); do
    # Not there yet when the service's shell has not made the file: asked again (set -e and pipefail
    # would otherwise end the whole run on the first try).
    metrics_port=$(sed -n 's/.*metrics: listening on [0-9.]*:\([0-9]*\).*/\1/p' "$dir/svc.log" 2>/dev/null | head -1 || true)
    [[ -n $metrics_port ]] && break
    sleep 0.05
  done
  [[ -n $metrics_port ]] || { echo "the service did not start:" >&2; cat "$dir/svc.log" >&2; exit 1; }
  local online=0
  for _ in $(seq 600); do
    online=$(scrape | grep -c '^tarvelion_device_online{.*} 1$' || true)
    [[ $online -ge $total ]] && break
    sleep 1
  done
  t1=$(date +%s.%N)
  [[ $online -ge $total ]] || { echo "only $online of $total chassis on line" >&2; exit 1; }
  local up
  up=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  sleep "$settle"
  local c0 c1 peak=0 r samples=()
  c0=$(cpu_seconds "$svc_pid")
  for ((i = 0; i < steady; i++)); do
    sleep 1
    r=$(rss_mib "$svc_pid")
    samples+=("$r")
    peak=$(awk -v a="$peak" -v b="$r" 'BEGIN { print (b > a ? b : a) }')
  done
  # The resident set most of the window (the median second), beside its peak (a minute's write
  # of the readings history falls in every window).
  local median
  median=$(printf '%s\n' "${samples[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  c1=$(cpu_seconds "$svc_pid")
  local cpu
  cpu=$(awk -v a="$c0" -v b="$c1" -v s="$steady" 'BEGIN { printf "%.2f", 100 * (b - a) / s }')
  local rate_up="-" rate_down="-"
  if ((n > 1)); then
    # The other sites' poll rate with every server up, then with the last site's server stopped.
    local up_line down_line
    up_line=$(others_read_per_s "$((n - 1))")
    kill "${sims[$((n - 1))]}" 2>/dev/null || true
    sleep "$down_after"  # past the stopped site's silence limit
    down_line=$(others_read_per_s "$((n - 1))")
    rate_up=${up_line%% *}
    rate_down=${down_line%% *}
    echo "$1 others read/s, chassis, window s, longest gap s: up $up_line; last down $down_line" >>"$work/rates.txt"
  fi
  printf '%-14s %8s %16s %12s %14s %14s %18s %18s\n' "$1" "$total" "$up" "$cpu" "$median" "$peak" "$rate_up" \
    "$rate_down" |
    tee -a "$work/summary.txt"
  cleanup_layout
}

printf '%-14s %8s %16s %12s %14s %14s %18s %18s\n' layout chassis start_to_online_s cpu_percent rss_mib \
  peak_rss_mib others_chassis_read_per_s others_with_last_down | tee "$work/summary.txt"
for layout in $layouts; do run_layout "$layout"; done
echo "baseline: the first layout; targets (headless): within 10 % of it, <= 4 s, <= 5 %, <= 100 MiB"
[[ -f $work/rates.txt ]] && cat "$work/rates.txt"
echo "load during the run (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
