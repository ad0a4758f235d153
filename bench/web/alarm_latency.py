#!/usr/bin/env python3
"""The alarm path's latency with the wall display watched: `tarvelion --headless` with `[web] enabled=1`
against `tarvelion-sim --devices 65535` on 127.0.0.1, a storm of port changes, with no viewer and with
--viewers Server-Sent-Event viewers, alternating, --rounds rounds of each.

  bench/web/alarm_latency.py [--build build] [--devices 65535] [--viewers 50] [--rounds 3]
                             [--storm 1000] [--storm-for 20] [--storm-at 60]

Each run is a fresh service and simulator. The simulator flips port P1 of --storm chassis each second
for --storm-for seconds (chassis in id order, so a chassis' id gives its storm second), from --storm-at
seconds after its start; by then every chassis is on line and, in the viewers' runs, every viewer holds
its full state and has watched for 5 s. The viewers run in a process of their own and only read (no
parsing), so they take no time from this one's clocks.

Latency of a storm row, change -> committed in SysLOG: the change is the simulator's own log line of that
second ("storm: N chassis flipped P1", written after the flips are queued to the socket; its time stamp is
taken back to this program's monotonic clock by the smallest delay seen over all its lines), the commit is
the first read of the database (WAL: a reader never holds the writer up) that sees the row's Id; the
database is read every --poll-ms milliseconds, so a commit is seen up to that late. Also: rows of the
storm's chassis in SysLOG against changes made, and the service's CPU over the storm (from /proc).
"""
import argparse
import multiprocessing
import os
import selectors
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import ROOT, Output, cpu_seconds, free_port, wait_for  # noqa: E402

FIRST_IP = (192 * 256 + 168) * 256 + 1  # the simulator's first /24 (see tSimFleet: 250 chassis a /24)


def chassis_index(ip):
    a, b, c, d = (int(x) for x in ip.split("."))
    return (((a << 16) | (b << 8) | c) - FIRST_IP) * 250 + d - 1


def viewer_process(port, n, ready, stop, counts):
    """n viewers of the overview, connected one at a time (the server keeps only a few connections of one
    address waiting for their request); each reads everything sent and throws it away."""
    sel = selectors.DefaultSelector()
    for _ in range(n):
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(b"GET /events?view=overview HTTP/1.1\r\nHost: x\r\n\r\n")
        got = b""
        while b'data: {"full' not in got or not got.endswith(b"\n\n"):
            chunk = s.recv(1 << 20)
            if not chunk:
                raise SystemExit("a viewer was refused: %r" % got[:200])
            got += chunk
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
    ready.set()
    total = 0
    while not stop.is_set():
        for key, _ in sel.select(0.2):
            try:
                data = key.fileobj.recv(1 << 20)
            except BlockingIOError:
                continue
            except ConnectionError:
                data = b""
            if not data:
                sel.unregister(key.fileobj)
                continue
            total += len(data)
    counts.value = total
    for key in list(sel.get_map().values()):
        key.fileobj.close()


class CommitWatch:
    """Reads SysLOG's largest Id every poll_s seconds on a thread of its own: (time, Id) at each change."""

    def __init__(self, db, poll_s):
        self.db, self.poll_s = db, poll_s
        self.seen = []
        self.stop = False
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _loop(self):
        c = sqlite3.connect("file:%s?mode=ro" % self.db, uri=True, check_same_thread=False)
        last = None
        while not self.stop:
            (m,) = c.execute("SELECT coalesce(max(Id), 0) FROM SysLOG").fetchone()
            if m != last:
                self.seen.append((time.monotonic(), m))
                last = m
            time.sleep(self.poll_s)
        c.close()

    def close(self):
        self.stop = True
        self.thread.join()

    def committed(self, row_id):
        for t, m in self.seen:
            if m >= row_id:
                return t
        return None


def nearest_rank(values, p):
    v = sorted(values)
    return v[max(0, min(len(v) - 1, -(-len(v) * p // 100) - 1))] if v else float("nan")


def note(text):
    print("  " + text, file=sys.stderr, flush=True)


def one_run(args, viewers):
    build = os.path.abspath(args.build)
    tarvelion = os.path.join(build, "bin", "tarvelion")
    sim_bin = os.path.join(build, "bin", "tarvelion-sim")
    work = tempfile.mkdtemp(prefix="bench-alarm-latency-")
    env = dict(os.environ, XDG_RUNTIME_DIR=work)
    env.pop("TARVELION_PER_USER_DATA", None)
    procs, outputs = [], []

    def start(argv):
        p = subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        procs.append(p)
        outputs.append(Output(p.stdout))
        return p, outputs[-1]

    stop_viewers, ready = multiprocessing.Event(), multiprocessing.Event()
    viewer_proc = None  # the viewers, in a process of their own
    try:
        sim_port = free_port()
        with open(os.path.join(work, "sys.ini"), "w") as f:
            f.write("[sys]\nServerIP=127.0.0.1\nalarmsound=0\n[metrics]\nport=0\n[web]\nenabled=1\n")
        p, out = start([tarvelion, "--headless"])
        wait_for("the database", lambda: out.find(r"metrics: listening"), 60)
        p.send_signal(signal.SIGTERM)
        p.wait(30)
        db = os.path.join(work, "SysDb.dat")
        with sqlite3.connect(db) as c:
            c.execute("UPDATE SysTb SET portnum=?", (sim_port,))
        sim, sim_out = start([sim_bin, "--port", str(sim_port), "--devices", str(args.devices), "--card-every", "0",
                              "--storm", str(args.storm), "--storm-at", str(args.storm_at),
                              "--storm-for", str(args.storm_for)])
        service, out = start([tarvelion, "--headless"])
        m = wait_for("the metrics port", lambda: out.find(r"metrics: listening on 127\.0\.0\.1:(\d+)"), 60)
        port = int(m.group(1))

        # Every chassis on line: one viewer's full state says so; it leaves before the storm.
        note("service up, metrics port %d" % port)
        wait_for("every chassis on line", lambda: online(port) >= args.devices - 2, 300)
        note("every chassis on line")
        time.sleep(5)  # the last viewer gone, the service makes no more states
        if viewers:
            counts = multiprocessing.Value("q", 0)
            viewer_proc = multiprocessing.Process(target=viewer_process,
                                                  args=(port, viewers, ready, stop_viewers, counts))
            viewer_proc.start()
            wait_for("every viewer's full state", ready.is_set, 120)
            time.sleep(5)
        if sim_out.find(r"storm: "):
            raise SystemExit("the storm began before the run was ready: raise --storm-at")
        note("ready for the storm (%d viewers)" % viewers)
        watch = CommitWatch(db, args.poll_ms / 1000)
        (first_id,) = sqlite3.connect("file:%s?mode=ro" % db, uri=True).execute(
            "SELECT coalesce(max(Id), 0) FROM SysLOG").fetchone()
        wait_for("the storm", lambda: sim_out.find(r"storm: "), args.storm_at + 60)
        c0, t0 = cpu_seconds(service.pid), time.monotonic()
        cpu = []
        for _ in range(args.storm_for):
            time.sleep(1)
            c1, t1 = cpu_seconds(service.pid), time.monotonic()
            cpu.append(100 * (c1 - c0) / (t1 - t0))
            c0, t0 = c1, t1
        time.sleep(5)
        watch.close()
        if viewer_proc:
            stop_viewers.set()
            viewer_proc.join(30)

        # The simulator's clock on ours: the smallest delay from its stamp to our reading of the line.
        stamped = [(t, float(m.group(1))) for t, m in sim_out.since(r"^\[\s*([0-9.]+)\] ", 0)]
        offset = min(t - s for t, s in stamped if s > 0)
        ticks = [float(m.group(1)) + offset for _, m in sim_out.since(r"^\[\s*([0-9.]+)\] storm: \d+ chassis", 0)]
        with sqlite3.connect("file:%s?mode=ro" % db, uri=True) as c:
            rows = c.execute("SELECT Id, fip FROM SysLOG WHERE Id > ?", (first_id,)).fetchall()
        latency, missing = [], 0
        for row_id, ip in rows:
            try:
                tick = chassis_index(ip) // args.storm
            except ValueError:
                continue
            if not 0 <= tick < len(ticks):
                continue
            t = watch.committed(row_id)
            if t is None:
                missing += 1
                continue
            latency.append(t - ticks[tick])
        return {
            "rows": len(latency) + missing,
            "expected": args.storm * args.storm_for,
            "p50": statistics.median(latency) if latency else float("nan"),
            "p99": nearest_rank(latency, 99),
            "max": max(latency) if latency else float("nan"),
            "cpu_median": statistics.median(cpu),
            "cpu_mean": statistics.mean(cpu),
            "ticks": len(ticks),
        }
    except BaseException:
        for o in outputs:
            with o.lock:
                note("\n    ".join(l for _, l in o.lines[-20:]))
        raise
    finally:
        stop_viewers.set()
        if viewer_proc and viewer_proc.is_alive():
            viewer_proc.join(10)
            if viewer_proc.is_alive():
                viewer_proc.terminate()
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
        subprocess.run(["rm", "-rf", work])


def online(port):
    """Chassis on line in the overview's full state (one short-lived viewer)."""
    import json
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"GET /events?view=overview HTTP/1.1\r\nHost: x\r\n\r\n")
        got = b""
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                return 0
            got += chunk
            i = got.find(b'data: {"full')
            if i >= 0:
                j = got.find(b"\n\n", i)
                if j >= 0:
                    sites = json.loads(got[i + 6:j]).get("sites", [])
                    return sum(p.get("cells", "").count("o") for p in sites)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--devices", type=int, default=65535)
    ap.add_argument("--viewers", type=int, default=50)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--storm", type=int, default=1000)
    ap.add_argument("--storm-for", type=int, default=20)
    ap.add_argument("--storm-at", type=int, default=60)
    ap.add_argument("--poll-ms", type=float, default=2)
    args = ap.parse_args()
    keys = ("rows", "p50", "p99", "max", "cpu_median", "cpu_mean")
    runs = {0: [], args.viewers: []}
    for r in range(args.rounds):
        for v in (0, args.viewers):
            res = one_run(args, v)
            runs[v].append(res)
            print("round %d, %2d viewers: rows %d of %d (%d storm seconds), latency p50 %.3f s, p99 %.3f s, "
                  "max %.3f s; service CPU during the storm median %.1f %%, mean %.1f %%; load %s" % (
                      r + 1, v, res["rows"], res["expected"], res["ticks"], res["p50"], res["p99"], res["max"],
                      res["cpu_median"], res["cpu_mean"], " ".join(open("/proc/loadavg").read().split()[:3])),
                  flush=True)
    print("medians of %d rounds: %-12s %12s %12s %8s" % (args.rounds, "figure", "no viewer",
                                                         "%d viewers" % args.viewers, "ratio"))
    for k in keys:
        b = statistics.median(x[k] for x in runs[0])
        w = statistics.median(x[k] for x in runs[args.viewers])
        print("  %-30s %12.4g %12.4g %8.2f" % (k, b, w, w / b if b else float("nan")))


if __name__ == "__main__":
    sys.exit(main())
