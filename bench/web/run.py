#!/usr/bin/env python3
"""The wall display's cost and speed at the largest fleet: `tarvelion --headless` against
`tarvelion-sim --devices 65535` on 127.0.0.1, with the wall display on.

  bench/web/run.py [--build build] [--devices 65535] [--viewers 50] [--window 30] [--paints 5]

Phases, in one run:
 1. baseline: the service with no viewer for --window seconds (CPU per second and RSS, from /proc);
 2. the same with --viewers Server-Sent-Event viewers of the overview connected (after 5 s to settle);
 3. meanwhile a chassis is lost or comes back every 2 s (the simulator's schedule); for each loss,
    the time from the simulator saying so to each viewer receiving the chassis' cell turned lost;
 4. first paint of / in headless Chromium (selenium): first contentful paint, and the moment the grid
    is drawn from the first full state (the page's "wall-drawn" mark), medians of --paints loads.
Prints medians and ratios to the baseline. Needs the release build of tarvelion and tarvelion-sim.
"""
import argparse
import json
import os
import re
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

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r = check()
        if r:
            return r
        time.sleep(0.1)
    raise SystemExit("timed out waiting for " + what)


class Output:
    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self.lock:
                self.lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))

    def find(self, pattern):
        with self.lock:
            for _, line in self.lines:
                m = re.search(pattern, line)
                if m:
                    return m
        return None

    def since(self, pattern, start):
        with self.lock:
            return [(t, re.search(pattern, l)) for t, l in self.lines if t >= start and re.search(pattern, l)]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_mib(pid):
    with open("/proc/%d/statm" % pid) as f:
        return int(f.read().split()[1]) * PAGE / 2**20


def measure(pid, seconds):
    """CPU % of one core for each second, and RSS (MiB) at each second."""
    cpu, rss = [], []
    c0, t0 = cpu_seconds(pid), time.monotonic()
    for _ in range(seconds):
        time.sleep(1)
        c1, t1 = cpu_seconds(pid), time.monotonic()
        cpu.append(100 * (c1 - c0) / (t1 - t0))
        rss.append(rss_mib(pid))
        c0, t0 = c1, t1
    return cpu, rss


class Viewers:
    """SSE viewers of the overview on one selector thread; each keeps the cells it was sent and notes
    when each chassis' cell last changed to each letter."""

    def __init__(self, port, n):
        self.sel = selectors.DefaultSelector()
        self.views = []
        self.lock = threading.Lock()
        for _ in range(n):
            # One at a time, each answered before the next: the server keeps only a few connections of
            # one address waiting for their request (here every viewer is 127.0.0.1).
            s = socket.create_connection(("127.0.0.1", port), timeout=30)
            s.sendall(b"GET /events?view=overview HTTP/1.1\r\nHost: x\r\n\r\n")
            head = b""
            while b"retry: 2000\n\n" not in head:
                chunk = s.recv(65536)
                if not chunk:
                    raise SystemExit("a viewer was refused: %r" % head[:200])
                head += chunk
            s.setblocking(False)
            v = {"buf": head.split(b"retry: 2000\n\n", 1)[1], "cells": None, "ids": None, "seen": {}, "messages": 0}
            self.views.append(v)
            self.sel.register(s, selectors.EVENT_READ, v)
        self.stop = False
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _loop(self):
        while not self.stop:
            for key, _ in self.sel.select(0.2):
                v = key.data
                try:
                    data = key.fileobj.recv(1 << 20)
                except BlockingIOError:
                    continue
                except ConnectionError:
                    data = b""
                if not data:
                    self.sel.unregister(key.fileobj)
                    continue
                now = time.monotonic()
                v["buf"] += data
                while b"\n\n" in v["buf"]:
                    event, v["buf"] = v["buf"].split(b"\n\n", 1)
                    for line in event.split(b"\n"):
                        if line.startswith(b"data: {\"full"):
                            self._apply(v, json.loads(line[6:]), now)

    def _apply(self, v, m, now):
        with self.lock:
            v["messages"] += 1
            # The first site's part ("main"); the benchmark runs one site.
            m = next((p for p in m.get("sites", []) if p["key"] == "main"), {})
            if "ids" in m:
                v["ids"] = [r[0] + k for r in m["ids"] for k in range(r[1])]
            changed = []
            if "cells" in m:
                old = v["cells"]
                v["cells"] = list(m["cells"])
                same = old is not None and len(old) == len(v["cells"])
                changed = [i for i, c in enumerate(v["cells"]) if not same or old[i] != c]
            for i, c in m.get("cellChanges", []):
                v["cells"][i] = c
                changed.append(i)
            for i in changed:
                v["seen"][(v["ids"][i], v["cells"][i])] = now

    def first_seen(self, chassis, letter, after):
        with self.lock:
            return [v["seen"].get((chassis, letter)) for v in self.views
                    if v["seen"].get((chassis, letter), 0) >= after]

    def online(self):
        with self.lock:
            return [v["cells"].count("o") if v["cells"] else 0 for v in self.views]

    def close(self):
        self.stop = True
        self.thread.join()
        for key in list(self.sel.get_map().values()):
            key.fileobj.close()


def first_paints(url, n):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    o = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1920,1080"):
        o.add_argument(a)
    o.binary_location = "/usr/bin/chromium"
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    fcp, drawn = [], []
    try:
        for _ in range(n):
            d.get("about:blank")
            d.get(url)
            wait_for("the grid", lambda: d.execute_script(
                "return performance.getEntriesByName('wall-drawn').length > 0"), 30)
            fcp.append(d.execute_script(
                "const p = performance.getEntriesByName('first-contentful-paint'); return p.length ? p[0].startTime : -1"))
            drawn.append(d.execute_script("return performance.getEntriesByName('wall-drawn')[0].startTime"))
    finally:
        d.quit()
    return fcp, drawn


def p99(values):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(0.99 * (len(v) - 1))))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--devices", type=int, default=65535)
    ap.add_argument("--viewers", type=int, default=50)
    ap.add_argument("--window", type=int, default=30)
    ap.add_argument("--paints", type=int, default=5)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    tarvelion = os.path.join(build, "bin", "tarvelion")
    sim_bin = os.path.join(build, "bin", "tarvelion-sim")
    work = tempfile.mkdtemp(prefix="bench-web-")
    env = dict(os.environ, XDG_RUNTIME_DIR=work)
    env.pop("TARVELION_PER_USER_DATA", None)
    procs = []

    def start(argv):
        p = subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        procs.append(p)
        return p, Output(p.stdout)

    try:
        sim_port = free_port()
        with open(os.path.join(work, "sys.ini"), "w") as f:
            f.write("[sys]\nServerIP=127.0.0.1\nalarmsound=0\n[metrics]\nport=0\n[web]\nenabled=1\n")
        p, out = start([tarvelion, "--headless"])
        wait_for("the database", lambda: out.find(r"metrics: listening"), 60)
        p.send_signal(signal.SIGTERM)
        p.wait(30)
        with sqlite3.connect(os.path.join(work, "SysDb.dat")) as c:
            c.execute("UPDATE SysTb SET portnum=?", (sim_port,))
        # One change every 2 s, a chassis lost and, 2 s later, back: from 60 s on, for an hour.
        with open(os.path.join(work, "changes.sched"), "w") as f:
            for j in range(900):
                chassis = 1 + (j * 7919) % args.devices
                f.write("%d lost %d\n%d back %d\n" % (60 + 4 * j, chassis, 62 + 4 * j, chassis))
        sim, sim_out = start([sim_bin, "--port", str(sim_port), "--devices", str(args.devices), "--card-every", "0",
                              "--script", "changes.sched"])
        service, out = start([tarvelion, "--headless"])
        m = wait_for("the metrics port", lambda: out.find(r"metrics: listening on 127\.0\.0\.1:(\d+)"), 60)
        port = int(m.group(1))

        probe = Viewers(port, 1)
        wait_for("every chassis on line", lambda: probe.online()[0] >= args.devices - 2, 300)
        probe.close()
        time.sleep(5)  # the last viewer gone, the service makes no more states
        base_cpu, base_rss = measure(service.pid, args.window)

        viewers = Viewers(port, args.viewers)
        wait_for("every viewer's full state", lambda: min(viewers.online()) >= args.devices - 2, 60)
        time.sleep(5)
        started = time.monotonic()
        view_cpu, view_rss = measure(service.pid, args.window)
        time.sleep(2)
        latencies, missed = [], 0
        # A chassis back is in alarm or not depending on its faults; a lost one is plainly lost.
        for at, m in sim_out.since(r"chassis (\d+) \(.*\) lost$", started):
            if at > time.monotonic() - 3:
                continue
            seen = viewers.first_seen(int(m.group(1)), "l", at - 0.5)
            missed += args.viewers - len(seen)
            latencies += [max(0.0, s - at) for s in seen]
        viewers.close()

        fcp, drawn = first_paints("http://127.0.0.1:%d/" % port, args.paints)

        med = statistics.median
        print("chassis: %d, viewers: %d, window: %d s, load (1/5/15 min): %s" % (
            args.devices, args.viewers, args.window, open("/proc/loadavg").read().split()[:3]))
        print("service CPU %% of a core, median second: baseline %.2f, with viewers %.2f, added %.2f (target <= 2)" % (
            med(base_cpu), med(view_cpu), med(view_cpu) - med(base_cpu)))
        print("service CPU, mean: baseline %.2f, with viewers %.2f" % (statistics.mean(base_cpu), statistics.mean(view_cpu)))
        print("service RSS MiB, median: baseline %.1f, with viewers %.1f, added %.1f (target <= 20); peaks %.1f / %.1f" % (
            med(base_rss), med(view_rss), med(view_rss) - med(base_rss), max(base_rss), max(view_rss)))
        if latencies:
            print("change -> viewer: %d deliveries, %d missed, median %.3f s, p99 %.3f s, max %.3f s (target p99 <= 1 s)" % (
                len(latencies), missed, med(latencies), p99(latencies), max(latencies)))
        print("first paint of / (ms): contentful median %.0f %s; grid drawn from the full state median %.0f %s "
              "(target <= 1000)" % (med(fcp), [round(x) for x in fcp], med(drawn), [round(x) for x in drawn]))
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()


if __name__ == "__main__":
    sys.exit(main())
