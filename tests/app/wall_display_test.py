#!/usr/bin/env python3
"""The wall display in a real browser: headless Chromium (through chromedriver and
selenium) against `tarvelion --headless` and `tarvelion-sim`, all on 127.0.0.1 in a
temporary folder. Checks the overview's counts, a chassis lost at the server turning
its cell red within 2 s, the alarms page listing it, the grey veil with its reason
when the server link drops and when the service is gone, and chassis named
`<img src=x onerror=alert(1)>` and `</script>` shown as text with no script run.
Then two sites, each with its own simulator and both with a chassis 3: both shown
in sections of their own, each chassis page its own site's, and when one site's
server stops only that site's section is veiled.

  wall_display_test.py TARVELION_BIN SIM_BIN

With WALL_SCREENSHOTS=DIR set, the pages of the two-site case are saved there as PNG.
"""
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

HOSTILE = "<img src=x onerror=alert(1)>"
SCRIPT_END = "</script>"
DEVICES = 8
LOST_AT = 15     # seconds after the simulator started
SILENT_AT = 30   # ... the server stops answering, for 60 s


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout):
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            last = check()
            if last:
                return last
        except Exception as e:  # the page may be between renders
            last = e
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


class Lines:
    """A process's output, line by line, with the moment each arrived."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self.lock:
                self.lines.append((time.monotonic(), raw.decode("utf-8", "replace")))

    def find(self, pattern):
        with self.lock:
            for at, line in self.lines:
                m = re.search(pattern, line)
                if m:
                    return at, m
        return None


class Run:
    def __init__(self, tarvelion, sim):
        self.tarvelion = tarvelion
        self.sim_bin = sim
        self.dir = tempfile.mkdtemp(prefix="wall-")
        self.procs = []
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir)
        self.env.pop("TARVELION_PER_USER_DATA", None)

    def start(self, args, **kw):
        p = subprocess.Popen(args, cwd=self.dir, env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, **kw)
        self.procs.append(p)
        return p, Lines(p.stdout)

    def service(self, sim_port, token="", sites=""):
        with open(os.path.join(self.dir, "sys.ini"), "w") as f:
            f.write("[sys]\nServerIP=127.0.0.1\nalarmsound=0\n[metrics]\nport=0\n[web]\nenabled=1\ntoken=%s\n" % token)
            f.write(sites)
        db = os.path.join(self.dir, "SysDb.dat")
        if not os.path.exists(db):
            # The first start makes the database; the server's port is one of its settings.
            p, out = self.start([self.tarvelion, "--headless"])
            wait_for("the database", lambda: out.find(r"metrics: listening"), 60)
            p.send_signal(signal.SIGTERM)
            p.wait(30)
            with sqlite3.connect(db) as c:
                c.execute("UPDATE SysTb SET portnum=?", (sim_port,))
        p, out = self.start([self.tarvelion, "--headless"])
        _, m = wait_for("the metrics port", lambda: out.find(r"metrics: listening on 127\.0\.0\.1:(\d+)"), 60)
        return p, int(m.group(1))

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(15)
                except subprocess.TimeoutExpired:
                    p.kill()


def browser():
    o = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1920,1080", "--no-first-run", "--disable-extensions"):
        o.add_argument(a)
    o.binary_location = "/usr/bin/chromium"
    o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)


def no_alert(d):
    try:
        text = d.switch_to.alert.text
    except NoAlertPresentException:
        return
    raise AssertionError("a script ran: alert(%r)" % text)


def count(d, cls):
    return int(d.find_element(By.CSS_SELECTOR, ".site .count.%s b" % cls).text)


def cell_class(d, chassis_id):
    return d.find_element(By.CSS_SELECTOR, '#grid .cell[data-id="%d"]' % chassis_id).get_attribute("class")


def veil(d):
    v = d.find_element(By.ID, "veil")
    if "hidden" in v.get_attribute("class"):
        return None
    return d.find_element(By.ID, "veil-title").text, d.find_element(By.ID, "veil-reason").text


def block(d, site):
    return d.find_element(By.CSS_SELECTOR, '.site-block[data-site="%s"]' % site)


def block_cells(d, site):
    return [c.get_attribute("class") for c in block(d, site).find_elements(By.CSS_SELECTOR, ".grid .cell")]


def block_count(d, site, cls):
    return int(block(d, site).find_element(By.CSS_SELECTOR, ".count.%s b" % cls).text)


def site_veil(d, site):
    b = block(d, site)
    v = b.find_element(By.CSS_SELECTOR, ".site-veil")
    if "hidden" in v.get_attribute("class"):
        return None
    return v.find_element(By.CSS_SELECTOR, ".veil-title").text, v.find_element(By.CSS_SELECTOR, ".veil-reason").text


def shot(d, name):
    folder = os.environ.get("WALL_SCREENSHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        d.save_screenshot(os.path.join(folder, name))


def two_sites(tarvelion, sim_bin, d):
    """The first site with 6 chassis and site "north" with 4, both numbered from 1."""
    run = Run(tarvelion, sim_bin)
    try:
        main_port, north_port = free_port(), free_port()
        for site in ("main", "north"):
            with open(os.path.join(run.dir, site + ".sched"), "w") as f:
                f.write("0 name 3 %s-three\n" % site)
        sims = {}
        for site, port, n in (("main", main_port, 6), ("north", north_port, 4)):
            sims[site], _ = run.start([sim_bin, "--port", str(port), "--devices", str(n), "--card-every", "0",
                                       "--script", site + ".sched"])
        sites = "[site.north]\nName=North Hub\nServerIP=127.0.0.1\nPort=%d\n" % north_port
        _, web_port = run.service(main_port, sites=sites)
        base = "http://127.0.0.1:%d" % web_port

        # Both sites, in sections of their own, each with its own chassis and counts.
        d.get(base + "/")
        wait_for("two sections", lambda: [b.get_attribute("data-site") for b in
                                          d.find_elements(By.CSS_SELECTOR, ".site-block")] == ["main", "north"], 15)
        wait_for("main's 6 on line", lambda: block_cells(d, "main") == ["cell s-o"] * 6, 20)
        wait_for("north's 4 on line", lambda: block_cells(d, "north") == ["cell s-o"] * 4, 20)
        assert block_count(d, "main", "online") == 6 and block_count(d, "north", "online") == 4
        assert "North Hub (north)" in block(d, "north").find_element(By.CSS_SELECTOR, ".name").text
        assert "Site main" in block(d, "main").find_element(By.CSS_SELECTOR, ".name").text
        assert veil(d) is None and site_veil(d, "main") is None and site_veil(d, "north") is None
        shot(d, "overview-two-sites.png")

        # Chassis 3 exists at both sites: each page shows its own site's, and a cell opens its own.
        for site in ("north", "main"):
            d.get(base + "/chassis/%s/3" % site)
            wait_for("%s's chassis 3" % site,
                     lambda: d.find_element(By.CSS_SELECTOR, ".chassis-head .name").text == site + "-three", 10)
            assert veil(d) is None, veil(d)
            if site == "north":
                shot(d, "chassis-north-3.png")
        d.get(base + "/")
        cell = wait_for("north's cell 3", lambda: block(d, "north").find_element(
            By.CSS_SELECTOR, '.cell[data-id="3"]'), 10)
        cell.click()
        wait_for("north's chassis page", lambda: d.current_url.endswith("/chassis/north/3"), 5)
        wait_for("north's chassis 3 again",
                 lambda: d.find_element(By.CSS_SELECTOR, ".chassis-head .name").text == "north-three", 10)

        # North's server stops: north's section alone is veiled; main stays live.
        d.get(base + "/")
        wait_for("north's 4 on line", lambda: block_cells(d, "north") == ["cell s-o"] * 4, 10)
        sims["north"].send_signal(signal.SIGTERM)
        sims["north"].wait(15)
        wait_for("north's veil", lambda: site_veil(d, "north") and site_veil(d, "north")[0] == "Server link down", 30)
        assert ("North Hub (north): no connection to the management server 127.0.0.1:%d since " % north_port
                in site_veil(d, "north")[1]), site_veil(d, "north")
        wait_for("north's cells unknown", lambda: block_cells(d, "north") == ["cell s-u"] * 4, 5)
        assert site_veil(d, "main") is None and veil(d) is None, (site_veil(d, "main"), veil(d))
        assert block_cells(d, "main") == ["cell s-o"] * 6
        assert "link down" in block(d, "north").find_element(By.CSS_SELECTOR, ".link-down").text
        shot(d, "overview-north-down.png")

        # The alarms of both sites, each row naming its site; north's link alarm among them.
        d.get(base + "/alarms")
        heads = wait_for("the site column", lambda: [h.text for h in d.find_elements(By.CSS_SELECTOR, "#alarms th")], 10)
        assert heads[0] == "Site", heads
        rows = wait_for("north's rows", lambda: d.find_elements(By.CSS_SELECTOR, '#alarms tbody tr[data-site="north"]'), 10)
        assert all(r.find_element(By.CSS_SELECTOR, "td.site-name").text == "North Hub" for r in rows)
        assert veil(d) is None
        assert "link down" in d.find_element(By.CSS_SELECTOR, '#site .site-line[data-site="north"]').text
        shot(d, "alarms-two-sites.png")
        no_alert(d)
    finally:
        run.stop()


def main():
    tarvelion, sim_bin = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    run = Run(tarvelion, sim_bin)
    d = None
    try:
        sim_port = free_port()
        service, web_port = run.service(sim_port)
        base = "http://127.0.0.1:%d" % web_port
        d = browser()

        # Before the server is there the page says why nothing is live.
        d.get(base + "/")
        wait_for("the link-down veil", lambda: veil(d) and veil(d)[0] == "Server link down", 15)

        with open(os.path.join(run.dir, "faults.sched"), "w") as f:
            f.write("0 name 2 %s\n0 name 5 %s\n%d lost 2\n%d silent 60\n" % (HOSTILE, SCRIPT_END, LOST_AT, SILENT_AT))
        sim, sim_out = run.start([sim_bin, "--port", str(sim_port), "--devices", str(DEVICES), "--card-every", "0",
                                  "--script", "faults.sched"])

        # Overview: every chassis on line, counted and drawn.
        wait_for("8 on-line", lambda: count(d, "online") == DEVICES and count(d, "lost") == 0, LOST_AT - 2)
        assert veil(d) is None, veil(d)
        assert len(d.find_elements(By.CSS_SELECTOR, "#grid .cell")) == DEVICES
        assert "s-o" in cell_class(d, 2)
        assert count(d, "alarm") == 0

        # Chassis 2 is lost at the server: its cell turns red within 2 s of the server saying so.
        lost_at, _ = wait_for("the simulator losing chassis 2", lambda: sim_out.find(r" lost$"), LOST_AT + 20)
        wait_for("cell 2 red", lambda: "s-l" in cell_class(d, 2), 5)
        turned = time.monotonic() - lost_at
        print("cell turned red %.2f s after the loss" % turned)
        assert turned <= 2.0, turned
        wait_for("counts after the loss", lambda: count(d, "online") == DEVICES - 1 and count(d, "lost") == 1, 3)

        # The alarms page lists it, its hostile name as plain text.
        d.get(base + "/alarms")
        def alarm_rows():
            return [(r.get_attribute("data-device"), r.text, r) for r in d.find_elements(By.CSS_SELECTOR, "#alarms tbody tr")]
        try:
            row = wait_for("the lost chassis' alarm row", lambda: [r for r in alarm_rows() if r[0] == "2"], 5)[0][2]
        except AssertionError:
            raise AssertionError("no alarm row of chassis 2 among %r" % [r[:2] for r in alarm_rows()])
        assert row.find_element(By.CSS_SELECTOR, "td.chassis").text == HOSTILE, row.text
        assert "unacknowledged" in row.get_attribute("class")
        assert d.find_elements(By.TAG_NAME, "img") == []
        no_alert(d)

        # The chassis pages: names as text, no element made from them, no script run.
        for cid, name in ((2, HOSTILE), (5, SCRIPT_END)):
            d.get(base + "/chassis/main/%d" % cid)
            wait_for("chassis %d's name" % cid,
                     lambda: d.find_element(By.CSS_SELECTOR, ".chassis-head .name").text == name, 5)
            assert d.find_elements(By.TAG_NAME, "img") == []
            assert len(d.find_elements(By.TAG_NAME, "script")) == 1  # app.js alone
            no_alert(d)
        wait_for("chassis 5's lamps", lambda: len(d.find_elements(By.CSS_SELECTOR, ".lamp.on")) > 0, 5)

        # The server goes silent: the link drops and the veil names the reason.
        d.get(base + "/")
        wait_for("the link-down veil", lambda: veil(d) and veil(d)[0] == "Server link down", SILENT_AT + 20)
        assert "management server 127.0.0.1 since " in veil(d)[1], veil(d)
        assert all("s-u" in c.get_attribute("class") for c in d.find_elements(By.CSS_SELECTOR, "#grid .cell"))

        # The service ends: the page says it lost its connection.
        service.send_signal(signal.SIGTERM)
        service.wait(30)
        wait_for("the connection-lost veil", lambda: veil(d) and veil(d)[0] == "Connection lost", 15)

        # With a token set the page asks for it once, refuses a wrong one, and keeps the right one for the
        # tab's session.
        service, web_port = run.service(sim_port, token="t0k&en")
        base = "http://127.0.0.1:%d" % web_port
        d.get(base + "/")
        ask = d.find_element(By.ID, "ask")
        wait_for("the token form", lambda: "hidden" not in ask.get_attribute("class"), 10)
        d.find_element(By.ID, "ask-token").send_keys("wrong")
        d.find_element(By.CSS_SELECTOR, "#ask-form button").click()
        wait_for("the refusal", lambda: "not accepted" in d.find_element(By.ID, "ask-note").text, 10)
        d.find_element(By.ID, "ask-token").send_keys("t0k&en")
        d.find_element(By.CSS_SELECTOR, "#ask-form button").click()
        wait_for("data with the token", lambda: d.find_elements(By.CSS_SELECTOR, ".site .count"), 10)
        d.get(base + "/alarms")
        wait_for("data again without asking", lambda: d.find_elements(By.CSS_SELECTOR, ".site .count"), 10)
        assert "hidden" in d.find_element(By.ID, "ask").get_attribute("class")

        run.stop()
        two_sites(tarvelion, sim_bin, d)

        # Our own page never broke its policy (no inline script or style, nothing from elsewhere).
        problems = [e["message"] for e in d.get_log("browser") if "Content Security Policy" in e["message"]]
        assert not problems, problems
        no_alert(d)
        print("wall display: all checks passed")
        return 0
    finally:
        if d is not None:
            d.quit()
        run.stop()


if __name__ == "__main__":
    sys.exit(main())
