#!/usr/bin/env python3
"""Writes seed folders for the fuzz targets into OUT (default fuzz-corpus).

usage: fuzz/make_seeds.py [--zosl build/bin/zosl] [OUT]

libFuzzer never tries inputs longer than its largest seed (unless -max_len
says otherwise), so the front end also gets long and deeply nested programs:
the inputs that would overflow a stack in a recursive pass.
"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def deep_programs():
    chain = "if (x == 0) o = 0;\n" + "".join(f"else if (x == {i}) o = {i};\n" for i in range(1, 600))
    table = ", ".join(f"{i}.5" for i in range(300))
    macros = "#define M0 x\n" + "".join(f"#define M{i} M{i-1} M{i-1}\n" for i in range(1, 30))
    return {
        "flat_sum.osl": "shader s(output float o = 0) { o = " + "+".join(["1"] * 20000) + "; }\n",
        "flat_product.osl": "shader s(output float o = 0) { o = " + "*".join(["u"] * 20000) + "; }\n",
        "parens.osl": "shader s(output float o = 0) { o = " + "(" * 3000 + "1" + ")" * 3000 + "; }\n",
        "blocks.osl": "shader s(output float o = 0) { " + "{" * 3000 + "o = 1;" + "}" * 3000 + " }\n",
        "unary.osl": "shader s(output float o = 0) { o = " + "-" * 5000 + "1; }\n",
        "ternary.osl": "shader s(float x = 0, output float o = 0) { o = " + "x ? 1 : " * 2000 + "0; }\n",
        "assign.osl": "shader s(output float o = 0) { float a; " + "a = " * 3000 + "1; o = a; }\n",
        "initlist.osl": "shader s(output float o = 0) { float a[1] = " + "{" * 2000 + "1" + "}" * 2000 + "; }\n",
        "index.osl": "shader s(output float o = 0) { float a[1]; o = a" + "[0]" * 3000 + "; }\n",
        "else_if.osl": "shader s(int x = 3, output float o = 0) {\n" + chain + "}\n",
        "table.osl": f"shader s(int x = 3, output float o = 0) {{ float t[300] = {{{table}}}; o = t[x]; }}\n",
        "macros.osl": macros + "shader s(output float o = 0) { o = 1; }\nfloat f() { M29; }\n",
        "comma.osl": "shader s(output float o = 0) { o = (" + ", ".join(["1"] * 20000) + "); }\n",
    }


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)


SAVE_SCRIPT = r'''
local tex = zosl.create("ZephraOSLTex", "tex")
tex.shader_file = "{shader}"
local mtl = zosl.create("ZephraOSLMtl", "mtl")
local checks = zosl.create("Checker", "checks")
local image = zosl.create("Bitmap", "image")
image.filename = "photo.png"
zosl.time = 2400
zosl.save("{out}")
'''


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--zosl", default=os.path.join(ROOT, "build", "bin", "zosl"))
    ap.add_argument("out", nargs="?", default="fuzz-corpus")
    a = ap.parse_args()
    out = os.path.abspath(a.out)

    osl = os.path.join(out, "osl")
    write(osl, deep_programs())
    shaders = os.path.join(ROOT, "examples", "shaders")
    for n in sorted(os.listdir(shaders)):
        if n.endswith(".osl"):
            shutil.copy(os.path.join(shaders, n), osl)

    scenes = os.path.join(out, "scene-json")
    os.makedirs(scenes, exist_ok=True)
    for folder in (os.path.join(ROOT, "examples", "scenes"), os.path.join(ROOT, "tests", "platform", "renderer", "data")):
        if os.path.isdir(folder):
            for n in sorted(os.listdir(folder)):
                if n.endswith(".json"):
                    shutil.copy(os.path.join(folder, n), scenes)

    saved = os.path.join(out, "scene-file")
    os.makedirs(saved, exist_ok=True)
    shader = os.path.join(shaders, sorted(n for n in os.listdir(shaders) if n.endswith(".osl"))[0])
    script = os.path.join(saved, "make.lua")
    with open(script, "w") as f:
        f.write(SAVE_SCRIPT.format(shader=shader, out=os.path.join(saved, "objects.zscn")))
    if os.path.exists(a.zosl):
        subprocess.run([a.zosl, "script", script], check=False, stdout=subprocess.DEVNULL)
    os.remove(script)
    lua = os.path.join(out, "lua-values")
    os.makedirs(lua, exist_ok=True)
    for i in range(16):
        with open(os.path.join(lua, f"seed{i}"), "wb") as f:
            f.write(os.urandom(64))
    print(f"seeds in {out}: osl, scene-json, scene-file, lua-values")
    return 0


if __name__ == "__main__":
    sys.exit(main())
