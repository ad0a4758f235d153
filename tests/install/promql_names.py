#!/usr/bin/env python3
"""Which metrics the shipped alerting rules and Grafana dashboard ask for, and
whether a real scrape of the console holds every one of them.

  promql_names.py self-test
  promql_names.py queries RULES.yml DASHBOARD.json OUT.yml   (every query as a recording rule, for promtool)
  promql_names.py compare RULES.yml DASHBOARD.json SCRAPE.txt

The names are read with a small PromQL tokenizer: strings, label matchers,
ranges and grouping clauses are blanked out, and every identifier left that is
not a function call or a keyword names a metric. `promtool check rules` on the
"queries" output makes sure the expressions parse, so the tokenizer only ever
sees valid PromQL.
"""
import json
import re
import sys

# Series Prometheus makes itself for every target: not in any scrape body.
SYNTHETIC = {"up"}
KEYWORDS = {"and", "or", "unless", "bool", "by", "without", "on", "ignoring", "group_left", "group_right",
            "offset", "inf", "nan"}
# Grafana's own variables; in a range they stand for a duration.
GRAFANA_VAR = re.compile(r"\$(\{[^}]*\}|\w+)")


def metric_names(expr):
    if "__name__" in expr:
        raise ValueError("selecting metrics by __name__ hides them from this check: " + expr)
    s = GRAFANA_VAR.sub("5m", expr)
    s = re.sub(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'|`[^`]*`', '""', s)
    s = re.sub(r"\{[^{}]*\}", " ", s)
    s = re.sub(r"\[[^\]]*\]", " ", s)
    s = re.sub(r"\b(by|without|on|ignoring|group_left|group_right)\s*\([^)]*\)", " ", s)
    s = re.sub(r"\boffset\s+-?\w+", " ", s)
    names = set()
    for m in re.finditer(r"(?<![\w.])([A-Za-z_:][\w:]*)(\s*\()?", s):
        if m.group(2) or m.group(1).lower() in KEYWORDS:
            continue
        names.add(m.group(1))
    return names


def template_expr(query):
    """The PromQL inside a Grafana template query, or None when it names no metric."""
    q = query.strip()
    m = re.fullmatch(r"label_values\((.*),\s*\w+\s*\)", q, re.S)
    if m:
        return m.group(1)
    if re.fullmatch(r"label_values\(\s*\w+\s*\)|label_names\(\s*\)", q):
        return None
    m = re.fullmatch(r"query_result\((.*)\)", q, re.S)
    if m:
        return m.group(1)
    raise ValueError("unknown kind of template query: " + q)


def rule_exprs(path):
    # The rules file is plain YAML; read the expr fields without a YAML library,
    # following the block scalars (">-" and "|") over their indented lines.
    exprs = []
    lines = open(path, encoding="utf-8").read().splitlines()
    i = 0
    while i < len(lines):
        m = re.match(r"^(\s*)expr:\s*(.*)$", lines[i])
        i += 1
        if not m:
            continue
        indent, rest = len(m.group(1)), m.group(2).strip()
        if rest in (">-", ">", "|", "|-"):
            body = []
            while i < len(lines) and (not lines[i].strip() or len(lines[i]) - len(lines[i].lstrip()) > indent):
                body.append(lines[i].strip())
                i += 1
            exprs.append(" ".join(body))
        else:
            exprs.append(rest.strip("'\"") if rest[:1] in "'\"" else rest)
    return exprs


def dashboard_exprs(path):
    dash = json.load(open(path, encoding="utf-8"))
    exprs = []

    def panels(items):
        for p in items:
            yield p
            yield from panels(p.get("panels", []))

    for p in panels(dash.get("panels", [])):
        for t in p.get("targets", []):
            if "expr" not in t or not t["expr"].strip():
                raise ValueError("panel '%s' has a query without an expression" % p.get("title"))
            exprs.append(t["expr"])
    for v in dash.get("templating", {}).get("list", []):
        if v.get("type") != "query":
            continue
        q = v["query"]["query"] if isinstance(v["query"], dict) else v["query"]
        e = template_expr(q)
        if e is not None:
            exprs.append(e)
    return exprs


def scrape_names(path):
    names = set()
    for line in open(path, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        m = re.match(r"([A-Za-z_:][\w:]*)", line)
        if m:
            names.add(m.group(1))
    return names


def self_test():
    cases = [
        ('sum by (kind) (rate(a_total{kind=~"x|y"}[$__rate_interval])) * 60 > 0', {"a_total"}),
        ('a * on (job, instance, device_id) group_left (name) b{name=~"$chassis"}', {"a", "b"}),
        ("count(a == 0) or vector(0)", {"a"}),
        ('(a == 0) unless on (job) (b == 0)', {"a", "b"}),
        ('absent(up{job="t"})', {"up"}),
        ("a offset 5m / 1e3 + 0x10", {"a"}),
        ('foo{l="sum(bar) baz"}', {"foo"}),
        ("time() - a:b_seconds", {"a:b_seconds"}),
        ("sum(a) by (x) / ignoring (y) group_right b", {"a", "b"}),
        ("max_over_time(a[5m:1m]) > bool 2", {"a"}),
        ("vector(1)", set()),
    ]
    bad = 0
    for expr, want in cases:
        got = metric_names(expr)
        if got != want:
            print("self-test: %r gave %s, want %s" % (expr, sorted(got), sorted(want)))
            bad += 1
    for q, want in [("label_values(m{i=~\"$i\"}, name)", 'm{i=~"$i"}'), ("label_values(job)", None),
                    ("query_result(sum(m))", "sum(m)")]:
        if template_expr(q) != want:
            print("self-test: template %r" % q)
            bad += 1
    for broken in ['{__name__="a"}']:
        try:
            metric_names(broken)
            print("self-test: %r was accepted" % broken)
            bad += 1
        except ValueError:
            pass
    return bad


def main(argv):
    if argv[1:2] == ["self-test"]:
        return 1 if self_test() else 0
    if argv[1:2] == ["queries"] and len(argv) == 5:
        with open(argv[4], "w", encoding="utf-8") as out:
            out.write("groups:\n  - name: dashboard\n    rules:\n")
            for n, e in enumerate(dashboard_exprs(argv[3])):
                # Grafana's duration variables become a duration; the others sit in label values.
                e = re.sub(r"\$(__rate_interval|__interval|__range)\b", "5m", e)
                out.write("      - record: dashboard_query_%d\n        expr: %s\n" % (n, json.dumps(e)))
        return 0
    if argv[1:2] == ["compare"] and len(argv) == 5:
        have = scrape_names(argv[4]) | SYNTHETIC
        missing = 0
        used = set()
        for source, exprs in (("rules", rule_exprs(argv[2])), ("dashboard", dashboard_exprs(argv[3]))):
            if not exprs:
                print("%s: no queries found" % source)
                return 1
            for e in exprs:
                names = metric_names(e)
                if not names:
                    print("%s: query names no metric: %s" % (source, e))
                    missing += 1
                for n in sorted(names - have):
                    print("%s: %s is not in the scrape (query: %s)" % (source, n, e))
                    missing += 1
                used |= names
        print("%d metric names used by the rules and the dashboard, %d in the scrape"
              % (len(used), len(have - SYNTHETIC)))
        return 1 if missing else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
