#!/usr/bin/env python3
"""Writes the Brotli test corpus: a few inputs, each compressed by Debian's `brotli` program at
qualities 0-11 and windows 10-24, for base/brotli_test.cc in both builds (the Windows build has no
Brotli library to compare with, so the corpus is made on the build machine).

Each entry is NAME.raw (the input) and NAME.qQ.wW.br; `manifest.txt` lists one "NAME Q W" per line.
Inputs: empty, incompressible bytes, repeated text, English prose (the project's README and
architecture notes, which reach the static dictionary), and every file of the given folders (the
front end's build; a folder that does not exist is skipped). Large inputs are compressed on the quality axis at window 22 and on the window
axis at quality 11 only, which keeps the build quick.

Usage: make_brotli_corpus.py --out DIR [--source DIR] [--folder DIR]...
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys

FULL_GRID_LIMIT = 64 * 1024


def inputs(source, folders):
    rng = random.Random(7932)
    yield "empty", b""
    yield "random", bytes(rng.getrandbits(8) for _ in range(24 * 1024))
    yield "repeated", (b"Stay on my coursework. " * 900) + bytes(range(256)) * 8
    prose = b""
    for name in ("README.md", os.path.join("docs", "ARCHITECTURE.md")):
        path = os.path.join(source, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                prose += f.read()
    yield "prose", prose
    for n, folder in enumerate(folders):
        if not os.path.isdir(folder):
            continue
        for root, _, files in sorted(os.walk(folder)):
            for name in sorted(files):
                path = os.path.join(root, name)
                rel = os.path.relpath(path, folder).replace(os.sep, "_")
                with open(path, "rb") as f:
                    yield f"web{n}_" + rel, f.read()


def grid(size):
    if size <= FULL_GRID_LIMIT:
        return [(q, w) for q in range(12) for w in range(10, 25)]
    return sorted({(q, 22) for q in range(12)} | {(11, w) for w in range(10, 25)})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--folder", action="append", default=[])
    args = ap.parse_args()
    brotli = shutil.which("brotli")
    if brotli is None:
        sys.exit("make_brotli_corpus: the brotli program is missing (Debian package brotli)")
    os.makedirs(args.out, exist_ok=True)
    jobs = []
    for name, data in inputs(args.source, args.folder):
        raw = os.path.join(args.out, name + ".raw")
        with open(raw, "wb") as f:
            f.write(data)
        for q, w in grid(len(data)):
            jobs.append((name, q, w, raw, os.path.join(args.out, f"{name}.q{q}.w{w}.br")))

    def compress(job):
        _, q, w, raw, out = job
        subprocess.run([brotli, "-f", "-q", str(q), "-w", str(w), "-o", out, raw], check=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(compress, jobs))
    with open(os.path.join(args.out, "manifest.txt"), "w", encoding="utf-8") as f:
        for name, q, w, _, _ in jobs:
            f.write(f"{name} {q} {w}\n")


if __name__ == "__main__":
    main()
