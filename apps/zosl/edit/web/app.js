// The editor page: draws the object's rollouts from the server's model, sends
// every change back as a request, and shows the preview frames as they come.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
const state = { model: null, revision: 0, sourceDirty: false, frameSequence: 0, pending: new Map() };
const $ = (id) => document.getElementById(id);

async function call(path, body) {
  const init = { headers: { "X-Zosl-Token": token } };
  if (body !== undefined) {
    init.method = "POST";
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  const type = response.headers.get("Content-Type") || "";
  const data = type.startsWith("application/json") ? await response.json() : await response.text();
  return { status: response.status, data };
}

function setStatus(text, isError) {
  const s = $("status");
  s.textContent = text || "";
  s.classList.toggle("error", !!isError);
}

// Sends a change; while one is in flight for the same key, only the newest
// waiting value is sent next (dragging a spinner sends no backlog).
function send(key, path, body, control) {
  const slot = state.pending.get(key);
  if (slot) {
    slot.next = { path, body, control };
    return;
  }
  state.pending.set(key, {});
  (async () => {
    let job = { path, body, control };
    while (job) {
      const result = await call(job.path, job.body).catch((e) => ({ status: 0, data: { error: String(e) } }));
      const ok = result.status === 200;
      if (job.control) job.control.classList.toggle("rejected", !ok);
      setStatus(ok ? "" : (result.data && result.data.error) || "request failed", !ok);
      if (ok && result.data.revision) noteRevision(result.data.revision);
      const slot = state.pending.get(key);
      job = slot && slot.next;
      if (slot) slot.next = null;
    }
    state.pending.delete(key);
  })();
}

function noteRevision(revision) {
  if (revision > state.revision) loadModel();
}

let modelLoading = null;
async function loadModel() {
  if (modelLoading) return modelLoading;
  modelLoading = (async () => {
    const { status, data } = await call("/api/model");
    if (status === 200) showModel(data);
    else setStatus((data && data.error) || "cannot read the object", true);
  })();
  try { await modelLoading; } finally { modelLoading = null; }
}

// ---- rollouts ----------------------------------------------------------

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

function row(label, help, ...controls) {
  const r = el("div", { className: "row" }, el("span", { className: "label", textContent: label }), ...controls);
  if (help) r.title = help;
  return r;
}

const toHex = (rgb) => "#" + rgb.slice(0, 3).map((v) =>
  Math.round(Math.min(1, Math.max(0, v)) * 255).toString(16).padStart(2, "0")).join("");
const fromHex = (hex) => [1, 3, 5].map((i) => parseInt(hex.substr(i, 2), 16) / 255);

function numberInput(value, min, max, integer, onValue) {
  const input = el("input", { type: "number", value: String(value) });
  input.step = integer ? "1" : "0.01";
  if (min !== null && min !== undefined) input.min = String(min);
  if (max !== null && max !== undefined) input.max = String(max);
  input.addEventListener("input", () => {
    if (input.value === "" || Number.isNaN(Number(input.value))) return;
    onValue(integer ? Math.round(Number(input.value)) : Number(input.value), input);
  });
  return input;
}

function tweakControl(t) {
  const name = t.name, param = t.param || {};
  const tweakSend = (value, control) => send("tweak:" + name, "/api/tweak", { name, value }, control);
  if (t.presets && t.presets.length > 0) {
    const select = el("select");
    t.presets.forEach((p, i) => select.append(el("option", { value: String(i), textContent: p.label })));
    select.selectedIndex = t.current_preset;
    select.addEventListener("change", () =>
      send("tweak:" + name, "/api/preset", { name, index: select.selectedIndex }, select));
    select.dataset.tweak = name;
    return select;
  }
  const control = param.control;
  const integer = param.type === "int" || param.type === "bool";
  if (control === "check_box") {
    const box = el("input", { type: "checkbox", checked: !!t.value });
    box.addEventListener("change", () => tweakSend(box.checked, box));
    box.dataset.tweak = name;
    return box;
  }
  if (control === "color_swatch") {
    const swatch = el("input", { type: "color", value: toHex(t.value) });
    swatch.addEventListener("input", () => {
      const rgb = fromHex(swatch.value);
      tweakSend(t.value.length === 4 ? [...rgb, t.value[3]] : rgb, swatch);
    });
    swatch.dataset.tweak = name;
    return swatch;
  }
  if (control === "spinner") {
    if (Array.isArray(t.value)) {
      const group = el("span", { className: "vector" });
      t.value.forEach((v, i) => {
        const input = numberInput(v, param.min, param.max, integer, (x, inp) => {
          const values = Array.from(group.querySelectorAll("input"), (e) => Number(e.value));
          values[i] = x;
          tweakSend(values, inp);
        });
        input.dataset.component = String(i);
        group.append(input);
      });
      group.dataset.tweak = name;
      return group;
    }
    const input = numberInput(t.value, param.min, param.max, integer, tweakSend);
    input.dataset.tweak = name;
    return input;
  }
  if (control === "edit_box") {
    const text = el("input", { type: "text", value: t.value === null ? "" : String(t.value) });
    text.addEventListener("change", () => tweakSend(text.value, text));
    text.dataset.tweak = name;
    return text;
  }
  if (control === "map_button") {
    const button = el("button", { type: "button", className: "map-button", textContent: t.value || "None" });
    button.addEventListener("click", () => chooseMap(name));
    button.dataset.tweak = name;
    return button;
  }
  return el("span", { className: "empty", textContent: "(not editable)" });
}

// What the rows are made of, values aside: when a change keeps it, the rows
// stay and only their values follow, so a control being used is never replaced.
function tweakShape(tweaks) {
  return JSON.stringify(tweaks.map((t) => [t.name, t.display_name, t.type, t.help, t.param,
                                           (t.presets || []).map((p) => p.label)]));
}

function showTweakValue(control, t) {
  if (control.contains(document.activeElement)) return;
  if (control.tagName === "SELECT") control.selectedIndex = t.current_preset;
  else if (control.type === "checkbox") control.checked = !!t.value;
  else if (control.type === "color") control.value = toHex(t.value);
  else if (control.tagName === "BUTTON") control.textContent = t.value || "None";
  else if (control.classList.contains("vector"))
    control.querySelectorAll("input").forEach((input, i) => { input.value = String(t.value[i]); });
  else control.value = t.value === null ? "" : String(t.value);
}

function showTweaks(model) {
  const box = $("parameters");
  const shape = tweakShape(model.tweaks);
  if (shape === state.tweakShape) {
    for (const t of model.tweaks) {
      const control = box.querySelector(`[data-tweak="${CSS.escape(t.name)}"]`);
      if (control) showTweakValue(control, t);
    }
    return;
  }
  state.tweakShape = shape;
  box.replaceChildren();
  if (!model.tweaks.length) {
    box.append(el("div", { className: "empty", textContent: "no parameters" }));
    return;
  }
  for (const t of model.tweaks) box.append(row(t.display_name || t.name, t.help, tweakControl(t)));
}

function generalControl(g) {
  const sendGeneral = (value, control) => send("general:" + g.name, "/api/general", { name: g.name, value }, control);
  if (g.items) {
    // The output in use follows the shader; the list shows which one it is.
    const select = el("select", { disabled: true });
    g.items.forEach((label, i) => select.append(el("option", { value: String(i), textContent: label })));
    select.selectedIndex = Math.max(0, g.value);
    select.addEventListener("change", () => sendGeneral(select.selectedIndex, select));
    return select;
  }
  if (g.control === "check_box") {
    const box = el("input", { type: "checkbox", checked: !!g.value });
    box.addEventListener("change", () => sendGeneral(box.checked, box));
    return box;
  }
  if (g.control === "spinner")
    return numberInput(g.value, g.min, g.max, Number.isInteger(g.min) && Number.isInteger(g.value), sendGeneral);
  if (g.control === "color_swatch") {
    const swatch = el("input", { type: "color", value: toHex(g.value) });
    swatch.addEventListener("input", () => sendGeneral(fromHex(swatch.value), swatch));
    return swatch;
  }
  if (g.control === "file_button") {
    const name = g.value ? g.value.split(/[\\/]/).pop() : "None";
    const button = el("button", { type: "button", className: "map-button", textContent: name });
    button.addEventListener("click", () => askPath("open", "Open shader", g.value || ""));
    return button;
  }
  return el("span", { className: "empty", textContent: String(g.value) });
}

const generalLabels = {
  shader_file: "Shader file", color_output: "Color output", alpha_output: "Alpha output",
  closure_output: "Closure output", max_ray_depth: "Max ray depth", show_preview: "Show preview",
  clamp_shader_result: "Clamp shader result", clamping_limit: "Clamping limit",
  viewport_color: "Viewport color", wrap_texture_coordinates: "Wrap texture coordinates",
};

function showGeneral(model) {
  const box = $("general");
  if (box.contains(document.activeElement)) return; // keep what is being typed
  box.replaceChildren();
  for (const g of model.general) {
    const control = generalControl(g);
    control.dataset.general = g.name;
    box.append(row(generalLabels[g.name] || g.name, null, control));
  }
}

// ---- source editor and log ------------------------------------------------

function showSource(model) {
  const source = $("source");
  const editable = model.source_editable;
  source.disabled = !editable;
  source.readOnly = !editable;
  if (!state.sourceDirty || !editable) {
    source.value = model.source || (model.source_error ? "// " + model.source_error : "");
    source.setSelectionRange(0, 0);
    state.sourceDirty = false;
  }
  $("quick-shader-enable").checked = model.quick_shader;
  $("compile").disabled = !editable || source.value.length === 0;
  updateGutter();
  updateCaret();
}

function updateGutter() {
  const lines = $("source").value.split("\n").length;
  let text = "";
  for (let i = 1; i <= lines; ++i) text += i + "\n";
  $("gutter").textContent = text;
  $("gutter").scrollTop = $("source").scrollTop;
}

function caretLineColumn() {
  const s = $("source");
  const before = s.value.slice(0, s.selectionStart).split("\n");
  return [before.length, before[before.length - 1].length + 1];
}

function updateCaret() {
  const s = $("source");
  if (s.selectionStart !== s.selectionEnd) return;
  const [line, column] = caretLineColumn();
  $("caret").textContent = `[${line}:${column}] : ${s.value.split("\n").length}`;
}

// Puts the editor's caret at the start of a line and shows it.
function goToLine(line) {
  const s = $("source");
  const lines = s.value.split("\n");
  const target = Math.min(Math.max(1, line), lines.length);
  let offset = 0;
  for (let i = 0; i < target - 1; ++i) offset += lines[i].length + 1;
  s.focus();
  s.setSelectionRange(offset, offset);
  const lineHeight = parseFloat(getComputedStyle(s).lineHeight) || 16;
  s.scrollTop = Math.max(0, (target - 4) * lineHeight);
  updateGutter();
  updateCaret();
}

// A diagnostic names a file and a line ("shader.osl:12: error: ..."); the
// line becomes a link that moves the editor's caret there.
const diagnosticPattern = /^(.*?):(\d+)(?::\d+)?: (error|warning)/;

function showLog(text) {
  const log = $("log");
  log.replaceChildren();
  for (const line of (text || "").split(/\r?\n/)) {
    if (!line) continue;
    const m = diagnosticPattern.exec(line);
    if (m) {
      const link = el("span", { className: "diagnostic", textContent: line });
      link.dataset.line = m[2];
      link.addEventListener("click", () => goToLine(Number(m[2])));
      log.append(link, "\n");
    } else {
      log.append(line + "\n");
    }
  }
  log.scrollTop = log.scrollHeight;
}

async function compile() {
  const source = $("source").value;
  if (!source) return;
  $("compile").disabled = true;
  const { status, data } = await call("/api/compile", { source });
  $("compile").disabled = false;
  if (status === 200) {
    state.sourceDirty = false;
    setStatus("compiled");
  } else {
    setStatus((data && data.error ? data.error.split("\n")[0] : "compile failed"), true);
  }
  await loadModel();
}

// ---- shader menu, paths and maps -------------------------------------------

let pathCommand = null;
function askPath(command, label, initial) {
  pathCommand = command;
  $("path-label").textContent = label;
  $("path-input").value = initial || "";
  $("path-form").hidden = false;
  $("path-input").focus();
}

async function menuCommand(body) {
  $("shader-menu-items").hidden = true;
  const { status, data } = await call("/api/menu", body);
  setStatus(status === 200 ? data.message || "" : (data && data.error) || "failed", status !== 200);
  await loadModel();
}

function showMenu(model) {
  const recent = $("recent-files");
  recent.replaceChildren();
  model.recent.forEach((path, i) => {
    const b = el("button", { type: "button", textContent: `${i + 1}. ${path}` });
    b.addEventListener("click", () => menuCommand({ command: "recent", index: i }));
    recent.append(b);
  });
  if (!model.recent.length) recent.append(el("div", { className: "empty submenu-title", textContent: "none" }));
  const fileCommands = model.file_type !== 0 && !model.quick_shader;
  for (const c of ["reload", "reset", "clear"])
    document.querySelector(`[data-command=${c}]`).disabled = !fileCommands;
  document.querySelector("[data-path-command=save_object_code]").disabled = !model.has_object_code;
  document.querySelector("[data-path-command=export]").disabled = model.file_type !== 2;
}

let mapTweak = null;
function chooseMap(name) {
  mapTweak = name;
  $("map-target").textContent = name;
  $("map-file").value = "";
  $("map-chooser").hidden = false;
}

// ---- preview ----------------------------------------------------------------

async function frameLoop() {
  const canvas = $("preview");
  const context = canvas.getContext("2d");
  for (;;) {
    let response;
    try {
      response = await fetch(`/api/frame?after=${state.frameSequence}&wait=5000`, { headers: { "X-Zosl-Token": token } });
    } catch (e) {
      await new Promise((r) => setTimeout(r, 1000));
      continue;
    }
    if (response.status === 204) continue;
    if (response.status !== 200) {
      await new Promise((r) => setTimeout(r, 1000));
      continue;
    }
    const h = (k) => response.headers.get(k);
    const bytes = new Uint8ClampedArray(await response.arrayBuffer());
    const width = Number(h("X-Frame-Width")), height = Number(h("X-Frame-Height"));
    if (width > 0 && bytes.length === width * height * 4) {
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      context.putImageData(new ImageData(bytes, width, height), 0, 0);
    }
    state.frameSequence = Number(h("X-Frame-Sequence"));
    canvas.dataset.sequence = h("X-Frame-Sequence");
    canvas.dataset.revision = h("X-Frame-Revision");
    canvas.dataset.samples = h("X-Frame-Samples");
    canvas.dataset.pass = h("X-Frame-Pass");
    const latency = Number(h("X-Frame-Latency-Ms"));
    if (latency >= 0) canvas.dataset.latencyMs = String(latency);
    const note = h("X-Frame-Note");
    $("preview-info").textContent = note ||
      `${h("X-Frame-Samples")} samples` + (latency >= 0 ? `, first frame ${latency.toFixed(0)} ms after the change` : "");
    noteRevision(Number(h("X-Model-Revision")));
  }
}

function showModel(model) {
  state.model = model;
  state.revision = model.revision;
  $("object-class").textContent = model.class;
  const file = model.quick_shader ? "Quick Shader" : (model.shader_file || "no shader");
  $("shader-name").textContent = file.split(/[\\/]/).pop();
  $("shader-name").title = model.shader_file;
  document.body.dataset.revision = String(model.revision);
  showGeneral(model);
  showTweaks(model);
  showSource(model);
  showLog(model.log);
  showMenu(model);
  const mapClass = $("map-class");
  if (mapClass.options.length === 1)
    for (const c of model.map_classes) mapClass.append(el("option", { value: c, textContent: c }));
}

function wire() {
  const source = $("source");
  source.addEventListener("input", () => {
    state.sourceDirty = true;
    $("compile").disabled = source.value.length === 0 || source.disabled;
    updateGutter();
    updateCaret();
  });
  source.addEventListener("scroll", () => { $("gutter").scrollTop = source.scrollTop; });
  for (const ev of ["keyup", "click", "select"]) source.addEventListener(ev, updateCaret);
  source.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && e.ctrlKey) {
      e.preventDefault();
      compile();
    } else if (e.key === "Tab") {
      e.preventDefault();
      source.setRangeText("    ", source.selectionStart, source.selectionEnd, "end");
      source.dispatchEvent(new Event("input"));
    }
  });
  $("compile").addEventListener("click", compile);
  $("quick-shader-enable").addEventListener("change", async (e) => {
    await call("/api/quick_shader", { on: e.target.checked });
    await loadModel();
  });
  $("shader-menu-button").addEventListener("click", () => {
    $("shader-menu-items").hidden = !$("shader-menu-items").hidden;
  });
  for (const b of document.querySelectorAll("[data-command]"))
    b.addEventListener("click", () => menuCommand({ command: b.dataset.command }));
  const pathLabels = { open: "Open shader", save_object_code: "Save object code to", export: "Export source to",
                       save_scene: "Save scene to" };
  for (const b of document.querySelectorAll("[data-path-command]"))
    b.addEventListener("click", () => {
      $("shader-menu-items").hidden = true;
      askPath(b.dataset.pathCommand, pathLabels[b.dataset.pathCommand]);
    });
  $("path-form").addEventListener("submit", (e) => {
    e.preventDefault();
    $("path-form").hidden = true;
    menuCommand({ command: pathCommand, path: $("path-input").value });
  });
  $("path-cancel").addEventListener("click", () => { $("path-form").hidden = true; });
  $("map-class").addEventListener("change", () => {
    $("map-file-row").hidden = !["Bitmap", "ZephraOSLTex"].includes($("map-class").value);
  });
  $("map-form").addEventListener("submit", async (e) => {
    e.preventDefault();
    const cls = $("map-class").value;
    let map = null;
    if (cls) {
      map = { class: cls };
      const file = $("map-file").value;
      if (file && cls === "Bitmap") map.filename = file;
      if (file && cls === "ZephraOSLTex") map.shader_file = file;
    }
    $("map-chooser").hidden = true;
    const { status, data } = await call("/api/tweak", { name: mapTweak, map });
    setStatus(status === 200 ? "" : (data && data.error) || "failed", status !== 200);
    await loadModel();
  });
  $("map-cancel").addEventListener("click", () => { $("map-chooser").hidden = true; });
  $("map-file-row").hidden = true;
}

wire();
loadModel();
frameLoop();
