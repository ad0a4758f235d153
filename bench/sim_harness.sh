# Sourced by the bench scripts that drive tarvelion-sim on loopback: the build folder, a scratch
# folder removed on exit (with the simulator), and a simulator started on a free port.
#
#   bench_init "$@" exe...   first argument: build folder (default build-bench); then the programs
#                            under its bin/ the script needs. Sets build, sim, work.
#   start_sim args...        starts the simulator (--port 0 and args); sets sim_pid and sim_port
#   stop_sim                 stops it
#   sim_port_of LOG          prints the port a simulator started with --port 0 (its output in LOG)
#                            listens on, once it says so (10 s at most; fails otherwise)

bench_init() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build=${1:-$root/build-bench}
  case $build in /*) ;; *) build=$root/$build ;; esac
  shift || true
  local exe
  for exe in tarvelion-sim "$@"; do
    [[ -x $build/bin/$exe ]] || { echo "missing $build/bin/$exe: build the targets tarvelion-sim $*" >&2; exit 1; }
  done
  sim=$build/bin/tarvelion-sim
  work=$(mktemp -d)
  sim_pid=
  trap bench_cleanup EXIT
}

bench_cleanup() {
  stop_sim
  rm -rf "$work"
}

sim_port_of() {
  local port
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1" 2>/dev/null | head -1 || true)
    [[ -n $port ]] && { echo "$port"; return 0; }
    sleep 0.05
  done
  return 1
}

start_sim() {
  "$sim" --port 0 "$@" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  sim_port=$(sim_port_of "$work/sim.log") && return 0
  echo "the simulator did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
}

stop_sim() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}
