#!/usr/bin/env python3
"""Fetches a Prometheus text exposition (http URL or file) and parses it with
the reference parser of prometheus_client; prints the samples as JSON lines.
Exit status 1 when the text does not parse.

  check_metrics.py SOURCE            every sample, one JSON line each
  check_metrics.py URL --gzip        the same, asking for a gzip body as Prometheus does
  check_metrics.py URL --gzip --count  samples counted by name, with the last of each name
  check_metrics.py URL --compare     the plain and the gzip body, and whether they unzip alike
"""
import json
import sys
import urllib.request
import zlib

from prometheus_client.parser import text_string_to_metric_families


def gunzip(body):
    """One gzip member, whole and alone: what a strict reader accepts."""
    d = zlib.decompressobj(wbits=16 + zlib.MAX_WBITS)
    text = d.decompress(body) + d.flush()
    if not d.eof or d.unused_data:
        raise ValueError("gzip body incomplete or with trailing bytes")
    return text


def fetch(url, gzip):
    req = urllib.request.Request(url, headers={"Accept-Encoding": "gzip"} if gzip else {})
    with urllib.request.urlopen(req, timeout=60) as r:
        ctype = r.headers.get("Content-Type", "")
        encoding = r.headers.get("Content-Encoding", "")
        body = r.read()
    if encoding == "gzip":
        body = gunzip(body)
    elif encoding:
        raise ValueError("unexpected Content-Encoding %s" % encoding)
    return body, ctype, encoding


def main():
    args = sys.argv[1:]
    src = args[0]
    gzip = "--gzip" in args
    if "--compare" in args:
        plain, _, plain_enc = fetch(src, False)
        zipped, _, zip_enc = fetch(src, True)
        print(json.dumps({"same": plain == zipped, "plain_bytes": len(plain), "gzip_bytes": len(zipped),
                          "plain_encoding": plain_enc, "gzip_encoding": zip_enc}))
        return 0
    encoding = ""
    if src.startswith("http://"):
        body, ctype, encoding = fetch(src, gzip)
        text = body.decode("utf-8")
    else:
        ctype = ""
        with open(src, encoding="utf-8") as f:
            text = f.read()
    try:
        families = list(text_string_to_metric_families(text))
    except Exception as e:  # the parser raises ValueError and friends
        print("parse error: %s" % e, file=sys.stderr)
        return 1
    print(json.dumps({"content_type": ctype, "content_encoding": encoding}))
    if "--count" in args:
        counts, last = {}, {}
        for fam in families:
            for s in fam.samples:
                counts[s.name] = counts.get(s.name, 0) + 1
                last[s.name] = {"labels": s.labels, "value": s.value}
        print(json.dumps({"counts": counts, "last": last}))
        return 0
    for fam in families:
        for s in fam.samples:
            print(json.dumps({"family": fam.name, "type": fam.type, "name": s.name,
                              "labels": s.labels, "value": s.value}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
