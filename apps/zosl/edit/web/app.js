// The editor page: draws the object's rollouts from the server's model, sends
// every change back as a request, and shows the preview frames as they come.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
const state = { model: null, revision: 0, sourceDirty: false, frameSequence: 0, pending: new Map(), controls: new Map() };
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

function labelledRow(label, help, ...controls) {
  const r = el("div", { className: "row" }, el("span", { className: "label", textContent: label }), ...controls);
  if (help) r.title = help;
  return r;
}

const toHex = (rgb) => "#" + rgb.slice(0, 3).map((v) =>
  Math.round(Math.min(1, Math.max(0, v)) * 255).toString(16).padStart(2, "0")).join("");
const fromHex = (hex) => [1, 3, 5].map((i) => parseInt(hex.substr(i, 2), 16) / 255);

// Parameters hold single-precision floats: 0.05 arrives as 0.0500000007, and
// is shown with the digits a float has.
const shownNumber = (v) => (Number.isInteger(v) ? String(v) : String(Number(v.toPrecision(7))));

function numberInput(value, min, max, integer, onValue) {
  const input = el("input", { type: "number", value: shownNumber(value) });
  input.step = integer ? "1" : "0.01";
  if (min !== null && min !== undefined) input.min = String(min);
  if (max !== null && max !== undefined) input.max = String(max);
  input.addEventListener("input", () => {
    if (input.value === "" || Number.isNaN(Number(input.value))) return;
    onValue(integer ? Math.round(Number(input.value)) : Number(input.value), input);
  });
  return input;
}

// The rollouts come from the object's parameter dialog (the model `zosl
// dialog` prints): a row is the controls at one height, its label the static
// text among them. Controls bound to a parameter carry its block, name,
// element, range, tool tip and exact value.
function dialogRows(rollout) {
  const byHeight = new Map();
  for (const c of rollout.controls) {
    if (!byHeight.has(c.y)) byHeight.set(c.y, []);
    byHeight.get(c.y).push(c);
  }
  return [...byHeight.keys()].sort((a, b) => a - b).map((y) => {
    const controls = byHeight.get(y);
    const label = controls.find((c) => c.class === "Static" && !c.param);
    return { label: label ? label.text : "", controls: controls.filter((c) => c !== label) };
  });
}

// "Tile Scale......" shows as "Tile Scale" (the page draws its own leader).
// The main block's rows are labelled with internal names: "clamping_limit"
// shows as "Clamping limit".
function labelText(text, internalName) {
  const label = text.replace(/\.+$/, "").trim();
  if (!internalName) return label;
  const words = label.replace(/_/g, " ");
  return words.charAt(0).toUpperCase() + words.slice(1);
}

const elementOf = (param) => (Array.isArray(param.value) ? param.value[param.element] : param.value);
// A tweak is named by its shader parameter (its block parameter carries the label).
const nameOf = (param) => (param.block === "tweaks" ? param.shader_parameter : param.name);

// Where a change to a parameter goes: tweaks and main parameters have their
// own requests; a vector or table sends all its elements at once.
function sender(param) {
  const name = nameOf(param), key = param.block + ":" + name;
  if (param.block === "tweaks") return (value, control) => send(key, "/api/tweak", { name, value }, control);
  return (value, control) => send(key, "/api/general", { name, value }, control);
}

// The page's control for one dialog control, and how it shows a new value.
function pageControl(c, row) {
  const param = c.param;
  if (!param) {
    if (c.class === "Button" && c.id === saveObjectCodeButton) {
      const button = el("button", { type: "button", textContent: c.text });
      button.addEventListener("click", () => askPath("save_object_code", "Save object code to"));
      return { element: button, show: () => { button.disabled = !state.model.has_object_code; } };
    }
    return null;
  }
  const sendValue = sender(param);
  const tweak = param.block === "tweaks";
  if (c.class === "ComboBox") {
    const select = el("select");
    (c.items || []).forEach((label, i) => select.append(el("option", { value: String(i), textContent: label })));
    if (tweak)
      select.addEventListener("change", () =>
        send("tweaks:" + nameOf(param), "/api/preset", { name: nameOf(param), index: select.selectedIndex }, select));
    else
      select.disabled = true; // the output in use follows the shader; the list shows which one it is
    return { element: select, show: (d) => { select.selectedIndex = Math.max(0, d.selected); } };
  }
  if (c.class === "Button" && "checked" in c) {
    const box = el("input", { type: "checkbox" });
    box.addEventListener("change", () => sendValue(box.checked, box));
    return { element: box, show: (d) => { box.checked = !!d.checked; } };
  }
  if (c.class === "ColorSwatch") {
    const swatch = el("input", { type: "color" });
    swatch.addEventListener("input", () => {
      const rgb = fromHex(swatch.value);
      const now = swatch.current || [];
      sendValue(now.length === 4 ? [...rgb, now[3]] : rgb, swatch);
    });
    return { element: swatch, show: (d) => { swatch.current = d.param.value; swatch.value = toHex(d.param.value); } };
  }
  if (c.class === "CustButton") {
    const button = el("button", { type: "button", className: "map-button" });
    if (tweak) button.addEventListener("click", () => chooseMap(nameOf(param)));
    else button.addEventListener("click", () => askPath("open", "Open shader", param.value || ""));
    return { element: button, show: (d) => { button.textContent = d.text || "None"; } };
  }
  if (c.class === "CustEdit" && row.controls.some((s) => s.class === "SpinnerControl" && s.param &&
                                                        s.param.name === param.name && s.param.element === param.element)) {
    const input = numberInput(elementOf(param), param.min, param.max, param.integer, (x, inp) => {
      if (!Array.isArray(param.value)) return sendValue(x, inp);
      const values = Array.from(inp.parentElement.querySelectorAll("input"), (e) => Number(e.value));
      values[Number(inp.dataset.component)] = x;
      sendValue(values, inp);
    });
    return { element: input, show: (d) => { input.value = shownNumber(elementOf(d.param)); } };
  }
  if (c.class === "CustEdit" || c.class === "Edit") {
    const text = el("input", { type: "text" });
    text.addEventListener("change", () => sendValue(text.value, text));
    return { element: text, show: (d) => { text.value = d.param.value === null ? "" : String(d.param.value); } };
  }
  return null;
}

// Draws a row; its controls are remembered by rollout and control id so that
// later models only update their values.
function drawRow(row, rolloutKey, hook) {
  const shown = [];
  let tip = null;
  for (const c of row.controls) {
    const made = pageControl(c, row);
    if (!made) continue;
    if (c.param) {
      tip = tip || c.param.tooltip || null;
      made.element.dataset[hook] = nameOf(c.param);
    }
    made.show(c);
    state.controls.set(rolloutKey + ":" + c.id, made);
    shown.push({ made, param: c.param });
  }
  // The elements of one vector sit together under one hook.
  const vector = shown.length > 1 && shown.every((s) => s.param && s.param.name === shown[0].param.name);
  let controls = shown.map((s) => s.made.element);
  if (vector) {
    const group = el("span", { className: "vector" }, ...controls);
    controls.forEach((e, i) => { delete e.dataset[hook]; e.dataset.component = String(shown[i].param.element); });
    group.dataset[hook] = nameOf(shown[0].param);
    controls = [group];
  }
  return row.label ? labelledRow(labelText(row.label, hook === "general"), tip, ...controls) : el("div", { className: "row single" }, ...controls);
}

// What the rollouts are made of, values aside: while a change keeps it, the
// controls stay and only their values follow, so one being used is never replaced.
function dialogShape(rollouts) {
  return JSON.stringify(rollouts.map((r) => [r.title, r.controls.map((c) => [
    c.class, c.id, c.y, c.param ? [c.param.name, c.param.element, c.param.min, c.param.max, c.param.tooltip] : c.text,
    c.items])]));
}

const saveObjectCodeButton = 9004;
const isGeneral = (r) => r.block === "main" && r.map === 0;

function drawRollout(rollout, index, rows) {
  const hook = rollout.block === "tweaks" ? "tweak" : "general";
  rows.replaceChildren(...dialogRows(rollout).map((r) => drawRow(r, index, hook)));
}

function showDialog(model) {
  const rollouts = (model.dialog && model.dialog.rollouts) || [];
  const shape = dialogShape(rollouts);
  if (shape === state.dialogShape) {
    rollouts.forEach((r, index) => {
      for (const c of r.controls) {
        const made = state.controls.get(index + ":" + c.id);
        if (made && !made.element.contains(document.activeElement)) made.show(c);
      }
    });
    return;
  }
  state.dialogShape = shape;
  state.controls = new Map();
  const generated = $("generated");
  generated.replaceChildren();
  rollouts.forEach((r, index) => {
    if (isGeneral(r)) drawRollout(r, index, $("general"));
    if (r.block !== "tweaks") return;
    const rows = el("div", { className: "rows" });
    const box = el("div", { className: "rollout" }, el("h2", { textContent: r.title }), rows);
    box.dataset.rollout = r.title;
    generated.append(box);
    drawRollout(r, index, rows);
  });
  if (!generated.children.length)
    generated.append(el("div", { className: "rollout" },
                        el("h2", { textContent: "Parameters" }), el("div", { className: "empty", textContent: "no parameters" })));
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
  showDialog(model);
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
      // The host scene is offered where it was opened from, or beside the
      // render scene the object came from.
      const initial = b.dataset.pathCommand === "save_scene" && state.model ? state.model.scene_file : "";
      askPath(b.dataset.pathCommand, pathLabels[b.dataset.pathCommand], initial);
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
