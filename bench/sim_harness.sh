# Sourced by the bench scripts that drive tarvelion-sim on loopback: the build folder, a scratch
# folder removed on exit (with the simulator), and a simulator started on a free port.
#
#   bench_init "$@" exe...   first argument: build folder (default build-bench); then the programs
#                            under its bin/ the script needs. Sets build, sim, work.
#   start_sim args...        starts the simulator (--port 0 and args); sets sim_pid and sim_port
#   stop_sim                 stops it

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

stop_sim() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}
