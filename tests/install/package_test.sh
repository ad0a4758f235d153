#!/usr/bin/env bash
# The installation as the desktop and a service manager see it: `cmake --install`
# layout, the menu entry validated, the Debian package built with cpack, unpacked
# into a scratch root (dpkg -x; the machine is not changed) and its headless mode
# run against its own simulator on 127.0.0.1 with the per-user data folder.
# The package must pass lintian without an error or a warning, and its AppStream
# metadata appstreamcli's validation.
# Exit 77 (skipped) without dpkg-deb, cpack, lintian or appstreamcli.
set -euo pipefail
build=$1
for tool in dpkg-deb dpkg-shlibdeps cpack desktop-file-validate sqlite3 python3 lintian appstreamcli; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

scratch=$(mktemp -d /tmp/tarvelion-install-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- cmake --install into a prefix of its own
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tarvelion bin/tarvelion-sim share/tarvelion/ALARM.wav share/tarvelion/res/EOC16.jpg \
         share/tarvelion/res/linkon.jpg share/tarvelion/help/index.html \
         share/applications/tarvelion.desktop lib/systemd/user/tarvelion.service \
         share/man/man1/tarvelion.1.gz share/man/man1/tarvelion-sim.1.gz \
         share/metainfo/org.tarvelion.tarvelion.metainfo.xml share/doc/tarvelion/copyright \
         share/doc/tarvelion/changelog.gz share/doc/tarvelion/simulator.md \
         share/tarvelion/prometheus/tarvelion-rules.yml share/tarvelion/prometheus/tarvelion-rules.test.yml \
         share/tarvelion/prometheus/tarvelion-dashboard.json; do
  [ -s "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/bin/tarvelion" ] || fail "bin/tarvelion is not executable"
for s in 16 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${s}x${s}/apps/tarvelion.png
  [ -s "$icon" ] || fail "missing icon $s"
  # The PNG header holds width and height: they must match the folder's size.
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon")
  [ "$size" = "${s}x${s}" ] || fail "icon $s is $size"
done
desktop-file-validate "$prefix/share/applications/tarvelion.desktop" || fail "desktop entry"
grep -qx "Exec=$prefix/bin/tarvelion --per-user-data" "$prefix/share/applications/tarvelion.desktop" \
  || fail "Exec does not name the installed program"
# The manual page is made from --help, so it names every option, the menu entry's among them.
for opt in --headless --per-user-data --version; do
  gzip -dc "$prefix/share/man/man1/tarvelion.1.gz" | tr -d '\\' | grep -q -- "$opt" || fail "manual page lacks $opt"
done
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.tarvelion.tarvelion.metainfo.xml" >"$scratch/as.log" \
  || { cat "$scratch/as.log"; fail "AppStream metadata"; }
grep -qx "ExecStart=$prefix/bin/tarvelion --headless" "$prefix/lib/systemd/user/tarvelion.service" \
  || fail "unit does not start the installed program headless"
grep -qx "Environment=TARVELION_PER_USER_DATA=1" "$prefix/lib/systemd/user/tarvelion.service" || fail "unit data folder"

# --- the Debian package (gzip: quicker to build here; the release default is xz)
(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" \
   -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >/dev/null)
deb=$(ls "$scratch"/pkg/tarvelion_*_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6core6 libqt6widgets6 libqt6multimedia6 libisal2 libsqlite3-0 libsodium23 qt6-qpa-plugins; do
  [[ ",$depends," == *", $dep"[\ ,]* || "$depends" == "$dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
description=$(dpkg-deb -f "$deb" Description)
! grep -q '^ ;' <<<"$description" || fail "the description has list separators in it: $description"
root=$scratch/root
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/tarvelion.desktop" || fail "packaged desktop entry"
grep -qx "Exec=/usr/bin/tarvelion --per-user-data" "$root/usr/share/applications/tarvelion.desktop" \
  || fail "packaged Exec"
grep -qx "ExecStart=/usr/bin/tarvelion --headless" "$root/usr/lib/systemd/user/tarvelion.service" || fail "packaged unit"
[ -s "$root/usr/share/tarvelion/res/EOC16.jpg" ] || fail "packaged pictures"
# The copyright file names every library the programs link (the sanitizers' run-time only comes with test builds).
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (|].*//' | grep '^lib' | grep -v -e '^libasan' -e '^libubsan' -e '^libtsan'); do
  grep -q "^ *$dep\b" "$root/usr/share/doc/tarvelion/copyright" || fail "copyright does not name $dep"
done
# lintian: nothing at all to report, errors and warnings alike.
lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$scratch/lintian.log" 2>&1 \
  || { cat "$scratch/lintian.log"; fail "lintian"; }
if grep -E '^[EW]: ' "$scratch/lintian.log"; then fail "lintian reports the lines above"; fi

# --- the unpacked program, started as the menu or the unit starts it
home=$scratch/home
mkdir -p "$home" "$scratch/run" "$scratch/cwd"
chmod 700 "$scratch/run"
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$scratch/run
unset TARVELION_PER_USER_DATA
data=$XDG_DATA_HOME/tarvelion

# Polls `condition` (a shell command) every 0.1 s until it holds; fails after `seconds`.
wait_for() {  # seconds description condition...
  local seconds=$1 what=$2
  shift 2
  local end=$(( $(date +%s) + seconds ))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || fail "no $what within ${seconds}s"
    sleep 0.1
  done
}
# The number after "listening on 127.0.0.1:" on the last such line of a log (empty: none yet).
listening_port() { sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1" 2>/dev/null | tail -n 1; }
has_text() { grep -q "$2" "$1" 2>/dev/null; }
# Status events (link changes of EoC, EoU and vectoring ports) the running service has logged, from
# its metrics endpoint; 0 while it does not answer.
status_events() {
  python3 - "$1" <<'PY'
import re, sys, urllib.request
try:
    text = urllib.request.urlopen("http://127.0.0.1:%s/metrics" % sys.argv[1], timeout=5).read().decode()
except Exception:
    print(0); sys.exit()
print(sum(int(v) for v in re.findall(r'tarvelion_events_logged_total\{kind="(?:eoc|eou|vec)"\} (\d+)', text)))
PY
}
status_logged() { [ "$(status_events "$(listening_port "$scratch/headless.log")")" -gt 0 ]; }
started() { [ "$(grep -c 'running headless' "$scratch/headless.log" 2>/dev/null)" -ge "$1" ]; }

# The service runs in an empty working folder until `condition` holds, then gets SIGTERM. "option": the
# per-user folder chosen as the menu entry does; "environment": as the service unit does.
run_headless() {  # how seconds description condition...
  if [ "$1" = option ]; then
    (cd "$scratch/cwd" && exec "$root/usr/bin/tarvelion" --headless --per-user-data 2>>"$scratch/headless.log") &
  else
    (cd "$scratch/cwd" && TARVELION_PER_USER_DATA=1 exec "$root/usr/bin/tarvelion" --headless 2>>"$scratch/headless.log") &
  fi
  shift
  local pid=$!
  pids+=("$pid")
  wait_for "$@"
  local t0=$(date +%s%N)
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  local ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  [ "$rc" -eq 0 ] || fail "headless exit code $rc: $(cat "$scratch/headless.log")"
  [ "$ms" -lt 5000 ] || fail "headless took $ms ms to stop"
}

# First start: the data folder is created, private, with a fresh database; the working folder stays empty.
run_headless option 60 "first start" started 1
[ -d "$data" ] || fail "no data folder $data"
[ "$(stat -c %a "$data")" = 700 ] || fail "data folder mode $(stat -c %a "$data")"
[ -s "$data/SysDb.dat" ] || fail "no database in the data folder"
[ -z "$(ls -A "$scratch/cwd")" ] || fail "the working folder was written to: $(ls -A "$scratch/cwd")"

# Point it at the packaged simulator (random faults make status events), run until some were logged,
# stop, read the rows back. Both pick a free port and name it.
"$root/usr/bin/tarvelion-sim" --port 0 --faults 3 --seed 7 >"$scratch/sim.log" 2>&1 &
pids+=($!)
wait_for 30 "simulator port" has_text "$scratch/sim.log" "listening on"
port=$(listening_port "$scratch/sim.log")
sqlite3 "$data/SysDb.dat" "update SysTb set portnum=$port, querytime=1"
printf '[sys]\nServerIP=127.0.0.1\n[metrics]\nport=0\n' > "$data/sys.ini"
run_headless environment 90 "status events against the simulator: $(tail -5 "$scratch/sim.log")" status_logged
logins=$(sqlite3 "$data/SysDb.dat" "select count(*) from SysLOG where fevent=0 and fip='service'")
status=$(sqlite3 "$data/SysDb.dat" "select count(*) from SysLOG where fevent in (17,18,21)")
[ "$logins" -eq 2 ] || fail "expected 2 service start rows, found $logins"
[ "$status" -gt 0 ] || fail "no status events recorded against the simulator: $(tail -5 "$scratch/sim.log")"
echo "ok: package $(basename "$deb"), $status status rows recorded headless"
