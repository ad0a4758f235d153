#!/usr/bin/env python3
"""Pictures of the wall display for the manual (run by hand when the pages change):
`tarvelion --headless` and `tarvelion-sim` (8 chassis, chassis 2 lost after 5 s) on 127.0.0.1,
each page taken by headless Chromium (through chromedriver) at 1920 x 1080 once its data is in.

  help/shots/wall_shots.py BUILD_BIN_DIR help/images            the three pages, 8 chassis
  help/shots/wall_shots.py BUILD_BIN_DIR help/images 65535      the overview of the largest fleet
"""
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_line(path, pattern, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with open(path, errors="replace") as f:
            m = re.search(pattern, f.read())
        if m:
            return m
        time.sleep(0.1)
    raise SystemExit("timed out waiting for %r in %s" % (pattern, path))


def main():
    bindir, images = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    devices = int(sys.argv[3]) if len(sys.argv) > 3 else 8
    work = tempfile.mkdtemp(prefix="wall-shots-")
    env = dict(os.environ, XDG_RUNTIME_DIR=work)
    env.pop("TARVELION_PER_USER_DATA", None)
    procs = []

    def start(args, log):
        p = subprocess.Popen(args, cwd=work, env=env, stdout=open(os.path.join(work, log), "w"),
                             stderr=subprocess.STDOUT)
        procs.append(p)
        return p

    try:
        sim_port = free_port()
        with open(os.path.join(work, "sys.ini"), "w") as f:
            f.write("[sys]\nServerIP=127.0.0.1\nalarmsound=0\n[metrics]\nport=0\n[web]\nenabled=1\n"
                    "[trend]\nSampleSeconds=2\n")  # every chassis' readings, for the chassis page
        first = start([os.path.join(bindir, "tarvelion"), "--headless"], "first.log")
        wait_line(os.path.join(work, "first.log"), r"metrics: listening", 60)
        first.send_signal(signal.SIGTERM)
        first.wait(30)
        with sqlite3.connect(os.path.join(work, "SysDb.dat")) as c:
            c.execute("UPDATE SysTb SET portnum=?", (sim_port,))
        with open(os.path.join(work, "shots.sched"), "w") as f:
            f.write("5 lost 2\n" if devices == 8 else "".join("40 lost %d\n" % (1 + 977 * k) for k in range(40)))
        start([os.path.join(bindir, "tarvelion-sim"), "--port", str(sim_port), "--devices", str(devices), "--card-every", "0",
               "--script", "shots.sched"], "sim.log")
        start([os.path.join(bindir, "tarvelion"), "--headless"], "service.log")
        port = int(wait_line(os.path.join(work, "service.log"), r"metrics: listening on 127\.0\.0\.1:(\d+)", 60).group(1))
        time.sleep(12 if devices == 8 else 50)  # connected, every chassis reported, the losses done
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        o = webdriver.ChromeOptions()
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--window-size=1920,1080"):
            o.add_argument(a)
        d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
        try:
            d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                              {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
            pages = (("wall-overview", "/", "#grid .cell"), ("wall-alarms", "/alarms", "#alarms tbody tr"),
                     ("wall-chassis", "/chassis/main/1", ".lamp"))
            if devices != 8:
                pages = (("wall-overview-%d" % devices, "/", "#grid .cell"),)
            for name, path, ready in pages:
                d.get("http://127.0.0.1:%d%s" % (port, path))
                end = time.monotonic() + 20
                while not d.find_elements("css selector", ready) and time.monotonic() < end:
                    time.sleep(0.1)
                time.sleep(1.5)  # the readings' age and the live line settle
                out = os.path.join(images, name + ".png")
                d.save_screenshot(out)
                print(out)
        finally:
            d.quit()
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                p.wait(20)


if __name__ == "__main__":
    sys.exit(main())
