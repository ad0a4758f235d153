#!/usr/bin/env python3
"""Checks the operator's manual where the console finds it: in the source folder, in the
build tree beside the program, and installed by the help folder's own install rules into a
scratch prefix. Every picture and local link must resolve, every #anchor must exist, every
picture in images/ must be shown somewhere and be a PNG with a size, and the build copy and
the installation must hold the same files as the source (and nothing of the screenshot tool).

usage: check_manual.py HELP_SOURCE_DIR BUILD_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
from html.parser import HTMLParser
from urllib.parse import unquote, urlparse

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Refs(HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.links, self.images = set(), [], []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        if tag == "img":
            self.images.append(a.get("src", ""))
            if not a.get("alt"):
                self.links.append(("img without alt text", a.get("src", "")))
        if tag in ("a", "link") and "href" in a:
            self.links.append((tag, a["href"]))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or not head.startswith(PNG_SIGNATURE) or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def manual_files(folder):
    out = set()
    for root, _, files in os.walk(folder):
        for f in files:
            out.add(os.path.relpath(os.path.join(root, f), folder))
    return out


def check(folder, where):
    problems = []
    index = os.path.join(folder, "index.html")
    if not os.path.isfile(index):
        return [f"{where}: no index.html in {folder}"]
    refs = Refs()
    with open(index, encoding="utf-8") as f:
        refs.feed(f.read())
    for kind, href in refs.links:
        if kind == "img without alt text":
            problems.append(f"{where}: {kind}: {href}")
            continue
        url = urlparse(href)
        if url.scheme or url.netloc:
            continue  # outside links are the reader's business
        if url.path:
            target = os.path.join(folder, unquote(url.path))
            if not os.path.isfile(target):
                problems.append(f"{where}: link to a missing file: {href}")
        elif url.fragment and url.fragment not in refs.ids:
            problems.append(f"{where}: link to a missing anchor: {href}")
    shown = set()
    for src in refs.images:
        path = os.path.normpath(unquote(src))
        shown.add(path)
        full = os.path.join(folder, path)
        if not os.path.isfile(full):
            problems.append(f"{where}: missing picture {src}")
            continue
        size = png_size(full)
        if size is None or size[0] == 0 or size[1] == 0:
            problems.append(f"{where}: {src} is not a PNG with a size")
    images = os.path.join(folder, "images")
    for f in sorted(os.listdir(images)) if os.path.isdir(images) else []:
        if os.path.join("images", f) not in shown:
            problems.append(f"{where}: images/{f} is shown nowhere in the manual")
    return problems


def main():
    source, build = sys.argv[1], sys.argv[2]
    problems = check(source, "source")
    wanted = {f for f in manual_files(source) if f.endswith((".html", ".css", ".png"))}

    copies = [(os.path.join(build, "bin", "help"), "build tree")]
    with tempfile.TemporaryDirectory(prefix="tarvelion-manual-") as prefix:
        script = os.path.join(build, "help", "cmake_install.cmake")
        subprocess.run(["cmake", f"-DCMAKE_INSTALL_PREFIX={prefix}", "-P", script], check=True,
                       stdout=subprocess.DEVNULL)
        copies.append((os.path.join(prefix, "share", "tarvelion", "help"), "installed"))
        for folder, where in copies:
            problems += check(folder, where)
            have = manual_files(folder) if os.path.isdir(folder) else set()
            for f in sorted(wanted - have):
                problems.append(f"{where}: {f} is missing")
            for f in sorted(have - wanted):
                problems.append(f"{where}: {f} does not belong to the manual")
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print(f"manual complete: {len(wanted)} files")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
