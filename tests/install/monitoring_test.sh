#!/usr/bin/env bash
# The shipped Prometheus rules and Grafana dashboard against the real thing:
# promtool checks and unit-tests the rules, parses every dashboard query, and
# every metric either of them asks for must be in a real scrape of the built
# console, run headless against its simulator on 127.0.0.1.
# Exit 77 (skipped) without promtool, sqlite3 or python3.
set -euo pipefail
src=$1
build=$2
for tool in promtool sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
prom=$src/packaging/prometheus
names="python3 $src/tests/install/promql_names.py"
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tarvelion-monitoring-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# --- the files on their own
$names self-test || fail "the query reader's own cases"
promtool check rules "$prom/tarvelion-rules.yml" || fail "promtool check rules"
(cd "$prom" && promtool test rules tarvelion-rules.test.yml) || fail "promtool test rules"
$names queries "$prom/tarvelion-rules.yml" "$prom/tarvelion-dashboard.json" "$scratch/dashboard-queries.yml"
promtool check rules "$scratch/dashboard-queries.yml" >/dev/null || {
  promtool check rules "$scratch/dashboard-queries.yml"
  fail "a dashboard query does not parse"
}

# --- a real scrape. The simulator picks its own free port and names it on its first line.
data=$scratch/data
mkdir -p "$data"
"$build/bin/tarvelion-sim" --port 0 --devices 3 --seed 5 >"$scratch/sim.log" 2>&1 &
pids+=($!)
wait_for() {  # seconds, description, command...: polls the command until it succeeds
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what within the deadline"
    sleep 0.2
  done
}
sim_port() { grep -oE '127\.0\.0\.1:[0-9]+' "$scratch/sim.log" | head -1 | cut -d: -f2; }
has_sim_port() { [ -n "$(sim_port)" ]; }
wait_for 20 "simulator port" has_sim_port
simport=$(sim_port)

# A first start creates the database; then it is pointed at the simulator, and a
# power-alarm rule on chassis 1 makes the console query its PoC readings.
start_console() {
  (cd "$data" && exec "$build/bin/tarvelion" --headless 2>>"$scratch/console.log") &
  console=$!
  pids+=("$console")
}
stop_console() {
  kill -TERM "$console"
  local rc=0
  wait "$console" || rc=$?
  [ "$rc" -eq 0 ] || fail "console exit code $rc: $(tail -5 "$scratch/console.log")"
}
start_console
wait_for 30 "database" test -s "$data/SysDb.dat"
wait_for 30 "start-up" grep -q "running headless" "$scratch/console.log"
stop_console
sqlite3 "$data/SysDb.dat" "update SysTb set portnum=$simport, querytime=1;
  insert into LOGrule (Id, devid, curvlaue_1, curpre_1) values (1, 1, 350, 20);"
metricsport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[sys]\nServerIP=127.0.0.1\n[metrics]\nport=%s\n' "$metricsport" >"$data/sys.ini"
start_console
scrape() {
  python3 - "http://127.0.0.1:$metricsport/metrics" "$scratch/scrape.txt" 2>/dev/null <<'PY'
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=5) as r:
    open(sys.argv[2], "wb").write(r.read())
PY
}
# Every family has samples once chassis are online and chassis 1 has sent a PoC reading.
has_everything() {
  scrape && grep -q '^tarvelion_poc_current_amperes{' "$scratch/scrape.txt" \
    && grep -q '^tarvelion_device_online{.*} 1$' "$scratch/scrape.txt" \
    && grep -q '^tarvelion_server_link_up{site="main"} 1$' "$scratch/scrape.txt"
}
wait_for 60 "complete scrape (console: $(tail -3 "$scratch/console.log" | tr '\n' ' '))" has_everything
stop_console

$names compare "$prom/tarvelion-rules.yml" "$prom/tarvelion-dashboard.json" "$scratch/scrape.txt" \
  || fail "the rules or the dashboard ask for metrics the console does not expose"
echo "ok: rules and dashboard checked against a scrape of $(grep -c '^[a-z]' "$scratch/scrape.txt") samples"
