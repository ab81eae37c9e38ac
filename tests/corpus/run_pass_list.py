#!/usr/bin/env python3
"""Runs the corpus runner over the cases named in a list file (one per line, '#' comments).

With --reference-oso the cases run against the object code the reference compiler wrote
(already in each case folder): a stand-in `oslc` comes first on PATH that only prints the
line the real compiler prints on success, so the runtime and testshade are tested on
their own. Exit status is the runner's: 0 only when every listed case passed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

STAND_IN_OSLC = r'''#!/usr/bin/env python3
# Stand-in compiler: the object code is already beside the source, so this only
# reports what the real compiler would have written.
import glob, os, re, sys
args = sys.argv[1:]
quiet = False
output = None
sources = []
i = 0
while i < len(args):
    a = args[i]
    if a in ("-o", "-MF", "-MT", "-MQ"):
        if a == "-o" and i + 1 < len(args):
            output = args[i + 1]
        i += 2
        continue
    if a == "-q":
        quiet = True
    elif not a.startswith("-"):
        sources.append(a)
    i += 1
if not sources:
    sys.exit(1)
src = sources[-1]
name = output
if name is None:
    # The object code is named after the declared shader; find the file whose
    # source hint names this source.
    for oso in sorted(glob.glob("*.oso")):
        try:
            text = open(oso, encoding="utf-8", errors="replace").read()
        except OSError:
            continue
        m = re.search(r'%filename\{"([^"]*)"\}', text)
        if m and (m.group(1) == src or os.path.basename(m.group(1)) == os.path.basename(src)):
            name = oso
            break
if name is None or not os.path.exists(name):
    print("FAILED " + src)
    sys.exit(1)
if not quiet:
    print("Compiled %s -> %s" % (src, name))
'''


def stand_in_bin(real_bin):
    """A folder with our testshade/oslinfo and the stand-in oslc."""
    d = tempfile.mkdtemp(prefix="refoso-bin-")
    for tool in ("testshade", "oslinfo"):
        p = os.path.join(real_bin, tool)
        if os.path.exists(p):
            os.symlink(p, os.path.join(d, tool))
    oslc = os.path.join(d, "oslc")
    with open(oslc, "w") as f:
        f.write(STAND_IN_OSLC)
    os.chmod(oslc, 0o755)
    return d


ap = argparse.ArgumentParser()
ap.add_argument("--runner", required=True)
ap.add_argument("--bin", required=True)
ap.add_argument("--list", required=True)
ap.add_argument("--cases", required=True)
ap.add_argument("--reference-oso", action="store_true",
                help="run against the reference object code with a stand-in oslc")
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
bindir = os.path.abspath(a.bin)
tmp = None
if a.reference_oso:
    tmp = stand_in_bin(bindir)
    bindir = tmp
try:
    rc = subprocess.run([sys.executable, a.runner, "--bin", bindir, "-j", str(a.j), a.cases] + names).returncode
finally:
    if tmp:
        shutil.rmtree(tmp, ignore_errors=True)
sys.exit(rc)
