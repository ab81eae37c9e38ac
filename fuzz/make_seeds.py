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


def guide_examples(guide):
    """The ```json blocks of the scene-format guide: each shows a feature."""
    blocks, current = {}, None
    with open(guide) as f:
        for number, line in enumerate(f, 1):
            if current is None and line.strip() == "```json":
                current = (f"guide_{number}.json", [])
            elif current is not None and line.strip() == "```":
                blocks[current[0]] = "".join(current[1])
                current = None
            elif current is not None:
                current[1].append(line)
    return blocks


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
checks:setKey("color1", 0, zosl.Color(1, 0, 0))
checks:setKey("color1", 4800, zosl.Color(0, 0, 1))
checks.u_tiling = 4
local image = zosl.create("Bitmap", "image")
image.filename = "photo.png"
-- A map input of a shader referencing another map.
local inputs = zosl.create("ZephraOSLTex", "inputs")
inputs.shader_file = "{inputs}"
inputs:setTweak("pattern", checks)
inputs:setTweak("scale", 2.5)
zosl.time = 2400
zosl.save("{out}")
'''

# A texture shader with a map input ("pattern") besides ordinary values.
INPUTS_SHADER = '''shader inputs(string pattern = "", float scale = 1, color tint = 1, output color Col = 0)
{
    Col = tint * scale;
}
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
    for folder in (os.path.join(ROOT, "examples", "scenes"), os.path.join(ROOT, "tests", "osl", "data")):
        for n in sorted(os.listdir(folder)):
            if n.endswith(".json"):
                shutil.copy(os.path.join(folder, n), scenes)
    write(scenes, guide_examples(os.path.join(ROOT, "docs", "scene-format.md")))

    saved = os.path.join(out, "scene-file")
    os.makedirs(saved, exist_ok=True)
    shader = os.path.join(shaders, sorted(n for n in os.listdir(shaders) if n.endswith(".osl"))[0])
    script = os.path.join(saved, "make.lua")
    # The shader stays next to the seeds: the saved scene names it.
    inputs = os.path.join(out, "inputs.osl")
    with open(inputs, "w") as f:
        f.write(INPUTS_SHADER)
    with open(script, "w") as f:
        f.write(SAVE_SCRIPT.format(shader=shader, inputs=inputs, out=os.path.join(saved, "objects.zscn")))
    if os.path.exists(a.zosl):
        subprocess.run([a.zosl, "script", script], check=True, stdout=subprocess.DEVNULL)
    else:
        print(f"no {a.zosl}: the saved-scene seeds are missing", file=sys.stderr)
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
