#!/usr/bin/env python3
"""Runs the corpus runner over the cases named in a list file (one per line, '#' comments).

Exit status is the runner's: 0 only when every listed case passed.
"""
import argparse
import subprocess
import sys

ap = argparse.ArgumentParser()
ap.add_argument("--runner", required=True)
ap.add_argument("--bin", required=True)
ap.add_argument("--list", required=True)
ap.add_argument("--cases", required=True)
ap.add_argument("-j", type=int, default=2)
a = ap.parse_args()
names = []
for line in open(a.list, encoding="utf-8"):
    line = line.split("#", 1)[0].strip()
    if line:
        names.append(line)
if not names:
    print("empty case list", file=sys.stderr)
    sys.exit(1)
sys.exit(subprocess.run([sys.executable, a.runner, "--bin", a.bin, "-j", str(a.j), a.cases] + names).returncode)
