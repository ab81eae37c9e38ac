#!/usr/bin/python3
"""The editor page in a real browser: Debian's Chromium driven by Selenium
against `zosl edit` on a private folder. Every wait is bounded, and the server
and the browser are stopped whatever happens."""

import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

SHADER = """shader tint(float amount = 0.5 [[ float min = 0, float max = 2, string help = "How much of the base" ]],
            color base = color(0.8, 0.3, 0.1) [[ string label = "Base colour" ]],
            int mode = 1 [[ string widget = "mapper", string options = "One:0|Two:1|Three:2" ]],
            int flip = 0 [[ string widget = "checkBox" ]],
            string pattern = "", vector offset = vector(0, 0.5, 0),
            output color Cout = 0, output float A = 1)
{
    float s = flip ? 1 - u : u;
    Cout = base * amount * (s + v) * (1 + 0.25 * mode);
    A = 1;
}
"""

WAIT = 30  # seconds, for anything the page has to do


class Editor:
    """A `zosl edit` process and what it printed."""

    def __init__(self, zosl, folder, args):
        self.zosl = os.path.abspath(zosl)
        env = dict(os.environ, TMPDIR=folder)  # the recent-files list stays private
        self.process = subprocess.Popen([os.path.abspath(zosl), "edit", *args], cwd=folder, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        line = ""
        deadline = time.monotonic() + WAIT
        while "http://" not in line and time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 1.0)
            if ready:
                line = self.process.stdout.readline()
                if not line and self.process.poll() is not None:
                    break
        if "http://" not in line:
            self.stop()
            raise RuntimeError("zosl edit printed no address: " + line)
        self.url = line[line.index("http://"):].strip()
        self.base = self.url.split("/?")[0]
        self.token = self.url.split("token=")[1]

    def api(self, path, body=None, token=True):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data)
        if token:
            request.add_header("X-Zosl-Token", self.token)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=WAIT) as response:
                return response.status, json.loads(response.read() or b"null")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def model(self):
        status, model = self.api("/api/model")
        assert status == 200, model
        return model

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)


def tweak(model, name):
    return next((t for t in model["tweaks"] if t["name"] == name), None)


def start_browser(chromium, chromedriver, folder):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1280,960",
                 "--user-data-dir=" + os.path.join(folder, "profile")):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    driver.set_page_load_timeout(WAIT)
    driver.set_script_timeout(WAIT)
    return driver


class Page:
    def __init__(self, driver, editor):
        self.driver = driver
        self.editor = editor

    def wait(self, condition, what):
        return WebDriverWait(self.driver, WAIT, poll_frequency=0.05).until(lambda d: condition(), message=what)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def click(self, css):
        """Clicks what `css` finds, again if the page redrew it in between."""
        def attempt():
            try:
                self.find(css).click()
                return True
            except StaleElementReferenceException:
                return False
        self.wait(attempt, "a click on " + css)

    def frame(self):
        """What the preview shows: its sequence, revision, samples and pixels."""
        return self.driver.execute_script("""
            const c = document.getElementById('preview');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            return {sequence: Number(c.dataset.sequence), revision: Number(c.dataset.revision),
                    samples: Number(c.dataset.samples), latency: Number(c.dataset.latencyMs || -1),
                    pixels: Array.from(d)};""")

    def frame_for(self, revision, samples=1):
        """Waits for a frame of at least that revision and sample count."""
        return self.wait(lambda: (lambda f: f if f["revision"] >= revision and f["samples"] >= samples else None)(
            self.frame()), f"a preview frame of revision {revision}")

    def set_number(self, css, value):
        element = self.find(css)
        element.clear()
        element.send_keys(str(value))

    def set_source(self, text):
        self.driver.execute_script("""
            const s = document.getElementById('source');
            s.value = arguments[0];
            s.dispatchEvent(new Event('input'));""", text)


def dialog_of(editor, folder, shader):
    """What `zosl dialog` prints for the shader: the model the page draws."""
    out = subprocess.run([editor.zosl, "dialog", "--texture", shader], cwd=folder, capture_output=True, text=True,
                         timeout=WAIT, check=True).stdout
    return json.loads(out)


def parameters_rollout(dialog):
    return next(r for r in dialog["rollouts"] if r["title"] == "Parameters")


def check_rows(page, editor):
    amount = page.find('[data-tweak="amount"]')
    assert amount.tag_name == "input" and amount.get_attribute("type") == "number"
    assert (amount.get_attribute("min"), amount.get_attribute("max")) == ("0", "2")
    assert page.find('[data-tweak="base"]').get_attribute("type") == "color"
    assert page.find('[data-tweak="base"]').get_attribute("value") == "#cc4d1a"
    mode = Select(page.find('[data-tweak="mode"]'))
    assert [o.text for o in mode.options] == ["One", "Two", "Three"]
    assert mode.first_selected_option.text == "Two"
    assert page.find('[data-tweak="flip"]').get_attribute("type") == "checkbox"
    # A string input takes a texture map (its name is what lookups use).
    pattern = page.find('[data-tweak="pattern"]')
    assert pattern.tag_name == "button" and pattern.text == "None"
    help_row = page.find('[data-tweak="amount"]').find_element(By.XPATH, "..")
    assert help_row.get_attribute("title") == "How much of the base"
    # The rows are the dialog's rows: the labels and bound parameters that
    # `zosl dialog` prints for the same shader, in its order.
    rollout = parameters_rollout(dialog_of(editor, page.folder, "tint.osl"))
    labels = [c["text"].rstrip(".") for c in rollout["controls"] if c["class"] == "Static"]
    bound = list(dict.fromkeys(c["param"]["tweak"] for c in rollout["controls"] if "param" in c))
    names = {t["index"] + 1: t["name"] for t in editor.model()["tweaks"]}
    shown = [e.text for e in page.driver.find_elements(By.CSS_SELECTOR, '[data-rollout="Parameters"] .label')]
    hooks = [e.get_attribute("data-tweak")
             for e in page.driver.find_elements(By.CSS_SELECTOR, '[data-rollout="Parameters"] [data-tweak]')]
    assert shown == labels == ["amount", "Base colour", "mode", "flip", "pattern", "offset"], (shown, labels)
    assert hooks == [names[n] for n in bound], (hooks, bound)  # hooks name the shader parameters
    general = [e.text for e in page.driver.find_elements(By.CSS_SELECTOR, "#general .label")]
    assert general[:3] == ["Shader file", "Color output", "Alpha output"], general


def mean(pixels):
    """Mean of the colour channels of RGBA bytes."""
    colour = [p for i, p in enumerate(pixels) if i % 4 != 3]
    return sum(colour) / len(colour)


LUA_TWEAK = """zosl.load(arg_scene)
for _, obj in ipairs(zosl.objects()) do print(obj:getTweak("amount")) end
"""


def tweak_in_saved_scene(page, editor, scene):
    """Saves the scene from the page's menu and reads the value back with
    `zosl script`, as a script of the host would see the object."""
    page.click("#shader-menu-button")
    page.click('[data-path-command="save_scene"]')
    page.find("#path-input").clear()  # the page may offer a path of its own
    page.find("#path-input").send_keys(scene)
    page.click("#path-form button[type=submit]")
    path = os.path.join(page.folder, scene)
    page.wait(lambda: "scene saved" in page.find("#status").text, "the scene to be saved")
    script = os.path.join(page.folder, "read_tweak.lua")
    with open(script, "w") as f:
        f.write(LUA_TWEAK.replace("arg_scene", json.dumps(path)))
    out = subprocess.run([editor.zosl, "script", script], cwd=page.folder, capture_output=True, text=True,
                         timeout=WAIT)
    assert out.returncode == 0, out.stderr
    return float(out.stdout.split()[0])


def check_spinner(page, editor):
    first = page.frame_for(editor.model()["revision"], samples=4)
    page.set_number('[data-tweak="amount"]', 1.5)
    page.wait(lambda: tweak(editor.model(), "amount")["value"] == 1.5, "the object's amount to become 1.5")
    after = page.frame_for(editor.model()["revision"], samples=4)
    assert after["sequence"] > first["sequence"]
    assert after["latency"] >= 0, after["latency"]
    # The picture changed with the value: amount scales the colour, so three
    # times as much is brighter (clamped near white, hence no exact ratio).
    assert after["pixels"] != first["pixels"]
    assert mean(after["pixels"]) > mean(first["pixels"]) + 10, (mean(first["pixels"]), mean(after["pixels"]))
    assert tweak_in_saved_scene(page, editor, "after-spinner.zscn") == 1.5
    print(f"  first frame {after['latency']:.1f} ms after the change (server side)")


def check_preset(page, editor):
    Select(page.find('[data-tweak="mode"]')).select_by_visible_text("Three")
    page.wait(lambda: tweak(editor.model(), "mode")["value"] == 2, "the preset to set mode to 2")
    page.click('[data-tweak="flip"]')
    page.wait(lambda: tweak(editor.model(), "flip")["value"] in (1, True), "the check box to set flip")
    # A vector has a spinner per component; one sets that component only.
    components = page.driver.find_elements(By.CSS_SELECTOR, '[data-tweak="offset"] input')
    assert [c.get_attribute("value") for c in components] == ["0", "0.5", "0"]
    page.set_number('[data-tweak="offset"] [data-component="2"]', 0.25)
    page.wait(lambda: tweak(editor.model(), "offset")["value"] == [0, 0.5, 0.25], "the vector's third component")


def check_map(page, editor):
    page.click('[data-tweak="pattern"]')
    Select(page.find("#map-class")).select_by_visible_text("Checker")
    page.click("#map-form button[type=submit]")
    page.wait(lambda: tweak(editor.model(), "pattern")["value"], "a Checker wired into pattern")
    name = tweak(editor.model(), "pattern")["value"]
    page.wait(lambda: page.find('[data-tweak="pattern"]').text == name, "the map button to name the map")


def check_syntax_error(page, editor):
    broken = SHADER.replace("A = 1;", "A = 1")  # the statement runs into line 11's brace
    page.set_source(broken)
    page.click("#compile")
    page.wait(lambda: "tint.osl:11: error" in page.find("#log").text, "the compiler's message in the log")
    assert page.find("#log .diagnostic").get_attribute("data-line") == "11"
    page.click("#log .diagnostic")
    line = page.driver.execute_script("""
        const s = document.getElementById('source');
        return s.value.slice(0, s.selectionStart).split('\\n').length;""")
    assert line == 11, line
    assert page.find("#caret").text.startswith("[11:1]"), page.find("#caret").text
    # The object keeps the shader it had, and the preview keeps rendering it.
    model = editor.model()
    assert model["loaded"] and tweak(model, "amount")["value"] == 1.5
    with open(os.path.join(page.folder, "tint.osl")) as f:
        assert f.read() == SHADER
    page.set_number('[data-tweak="amount"]', 0.75)
    page.wait(lambda: tweak(editor.model(), "amount")["value"] == 0.75, "a change after the failed compile")
    page.frame_for(editor.model()["revision"])


def check_fix(page, editor):
    before = page.frame_for(editor.model()["revision"], samples=4)
    fixed = SHADER.replace("string pattern", "float gain = 0.5 [[ float min = 0, float max = 4 ]], string pattern")
    fixed = fixed.replace("Cout = base", "Cout = gain * base")
    page.set_source(fixed)
    page.click("#compile")
    page.wait(lambda: page.driver.find_elements(By.CSS_SELECTOR, '[data-tweak="gain"]'), "the new parameter's row")
    assert "loaded successfully" in page.find("#log").text.splitlines()[-1]
    model = editor.model()
    assert tweak(model, "amount")["value"] == 0.75  # kept by name and type
    # The preview shades with the new code: half the colour is darker.
    after = page.frame_for(model["revision"], samples=4)
    assert mean(after["pixels"]) < mean(before["pixels"]) - 10, (mean(before["pixels"]), mean(after["pixels"]))


def check_token(page, editor):
    status, body = editor.api("/api/model", token=False)
    assert status == 401 and "access token" in body["error"], (status, body)
    status, _ = editor.api("/api/tweak", {"name": "amount", "value": 2}, token=False)
    assert status == 401
    assert tweak(editor.model(), "amount")["value"] != 2
    page.driver.get(editor.base + "/")
    assert "access token" in page.driver.find_element(By.TAG_NAME, "body").text
    page.driver.get(editor.url)
    page.wait(lambda: page.driver.find_elements(By.CSS_SELECTOR, '[data-tweak="amount"]'), "the page again")


def check_outside_path(page, editor):
    page.find("#shader-menu-button").click()
    page.find('[data-path-command="open"]').click()
    page.find("#path-input").send_keys("/etc/passwd")
    page.find("#path-form button[type=submit]").click()
    page.wait(lambda: "outside the folders" in page.find("#status").text, "the refusal on the page")
    status, body = editor.api("/api/menu", {"command": "save_scene", "path": "../escaped.zscn"})
    assert status == 403, (status, body)
    assert not os.path.exists(os.path.join(os.path.dirname(page.folder), "escaped.zscn"))
    assert editor.model()["shader_file"].endswith("tint.osl")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zosl", required=True)
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--chromedriver", required=True)
    parser.add_argument("--screenshot", help="where to save a picture of the page")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="zosl-edit-browser-")
    folder = os.path.join(root, "work")
    os.makedirs(folder)
    with open(os.path.join(folder, "tint.osl"), "w") as f:
        f.write(SHADER)
    editor = driver = None
    passed = failed = 0
    try:
        editor = Editor(args.zosl, folder, ["--texture", "tint.osl"])
        driver = start_browser(args.chromium, args.chromedriver, root)
        page = Page(driver, editor)
        page.folder = folder
        driver.get(editor.url)
        page.wait(lambda: driver.find_elements(By.CSS_SELECTOR, '[data-tweak="amount"]'), "the parameter rows")
        for check in (check_rows, check_spinner, check_preset, check_map, check_syntax_error, check_fix, check_token,
                      check_outside_path):
            try:
                check(page, editor)
                passed += 1
                print(f"ok   {check.__name__}")
            except Exception:
                failed += 1
                print(f"FAIL {check.__name__}")
                traceback.print_exc()
        if args.screenshot:
            driver.set_window_size(1280, 1100)  # room for every rollout
            driver.get(editor.url)
            page.wait(lambda: driver.find_elements(By.CSS_SELECTOR, '[data-tweak="gain"]'), "the page for the picture")
            page.frame_for(editor.model()["revision"], samples=16)
            driver.save_screenshot(args.screenshot)
            print(f"screenshot: {args.screenshot}")
        status, stats = editor.api("/api/stats")
        print("preview: " + json.dumps(stats))
    finally:
        if driver:
            driver.quit()
        if editor:
            editor.stop()
        shutil.rmtree(root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
