#!/usr/bin/env python3
"""Fetches a Prometheus text exposition (http URL or file) and parses it with
the reference parser of prometheus_client; prints the samples as JSON lines.
Exit status 1 when the text does not parse."""
import json
import sys
import urllib.request

from prometheus_client.parser import text_string_to_metric_families


def main():
    src = sys.argv[1]
    if src.startswith("http://"):
        with urllib.request.urlopen(src, timeout=20) as r:
            ctype = r.headers.get("Content-Type", "")
            text = r.read().decode("utf-8")
    else:
        ctype = ""
        with open(src, encoding="utf-8") as f:
            text = f.read()
    try:
        families = list(text_string_to_metric_families(text))
    except Exception as e:  # the parser raises ValueError and friends
        print("parse error: %s" % e, file=sys.stderr)
        return 1
    print(json.dumps({"content_type": ctype}))
    for fam in families:
        for s in fam.samples:
            print(json.dumps({"family": fam.name, "type": fam.type, "name": s.name,
                              "labels": s.labels, "value": s.value}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
