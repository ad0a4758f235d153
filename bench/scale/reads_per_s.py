#!/usr/bin/env python3
"""PoC readings a second of the chassis of every site but one, counted from /metrics.

    reads_per_s.py METRICS_PORT SKIP_SITE SECONDS

Scrapes /metrics back to back for SECONDS and keeps every (chassis, reading time) it sees in
tarvelion_poc_reading_timestamp_seconds, leaving out the chassis of site SKIP_SITE. A chassis read
every P seconds keeps each reading on show for P seconds, and a scrape sees a body rendered at most
a second before it was asked for (the server sends a rendered body again for a second): with scrapes
closer than P - 1 s every reading is seen at least once. The readings counted are those taken after
the first scrape's body was rendered and at least a second before the last scrape was asked for, over
a whole number of seconds: the workers send their queries once a second, so a window of N whole
seconds holds N rounds of them wherever it starts, and the count is exact rather than an estimate from
the readings' ages.

Prints: readings a second, the chassis counted, the window in seconds and the longest gap between
bodies (a gap past the poll period may miss readings).
"""
import math
import re
import sys
import time
import urllib.request

FAMILY = b"# HELP tarvelion_poc_reading_timestamp_seconds "
READING = re.compile(rb"^tarvelion_poc_reading_timestamp_seconds\{([^}]*)\} (\S+)$", re.MULTILINE)
REUSE = 1.0  # seconds a rendered body is sent again


def scrape(port):
    """The reading-time family of one /metrics body. The body of 65,535 chassis is about 160 MB
    uncompressed; it is read plainly (unzipping it would take longer than sending it) and only up to
    the end of the family, which comes before the per-port families."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}/metrics", headers={"Accept-Encoding": "identity"})
    body = bytearray()
    start = -1
    with urllib.request.urlopen(request, timeout=30) as reply:
        while True:
            chunk = reply.read(1 << 20)
            if not chunk:
                break
            seek = max(0, len(body) - len(FAMILY))
            body += chunk
            if start < 0:
                start = body.find(FAMILY, seek)
                if start < 0:
                    del body[: max(0, len(body) - len(FAMILY))]  # keep only what may begin the family
                    continue
                del body[:start]
                start = 0
            end = body.find(b"\n# HELP ", len(FAMILY))
            if end >= 0:
                return bytes(body[:end])
    return bytes(body) if start >= 0 else b""


def main():
    port, skip, seconds = sys.argv[1], f'site="{sys.argv[2]}"'.encode(), float(sys.argv[3])
    seen = set()
    chassis = set()
    starts, ends = [], []
    begin = time.time()
    while not starts or time.time() - begin < seconds:
        starts.append(time.time())
        body = scrape(port)
        ends.append(time.time())
        for labels, value in READING.findall(body):
            if skip in labels:
                continue
            chassis.add(labels)
            seen.add((labels, float(value)))
        time.sleep(0.1)
    first = ends[0]  # every reading after this is new to the first body
    last = starts[-1] - REUSE  # every reading before this was rendered in some body
    window = math.floor(last - first)
    if window <= 0:
        print("0 0 0 0")
        return
    count = sum(1 for _, t in seen if first <= t < first + window)
    # The longest time between two rendered bodies: from the ask of one to the answer of the next,
    # and the first may have been rendered a second before it was asked for.
    gap = max((e - s for s, e in zip(starts, ends[1:])), default=0.0) + REUSE
    print(f"{count / window:.0f} {len(chassis)} {window} {gap:.2f}")


if __name__ == "__main__":
    main()
