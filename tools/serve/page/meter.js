// zel-read serve's meter page: follows the server's event stream (the
// session's state, then each reading), shows the white against its target
// (the differences, the luminance and the gains to turn, as the adjustment
// window), draws the u'v' diagram around the target and the drift, and
// sends the controls. Everything it draws comes from the server: the
// readings' numbers and their figures against the target as zel-read
// computed them, the loci from its colorimetry. After a failed reading the
// figures of the last good one stay, greyed, with its time.
"use strict";

const TOKEN = "@ZEL_TOKEN@";
const SIZE = 400;             // the diagram's side, in SVG units
const ZOOM_HALF_SPAN = 0.015; // u'v' from the centre of the zoomed diagram to its edge
const TRAIL = 60;             // readings in the diagram's trail
const CHART_SECONDS = 300;    // the drift charts' time span
const MIN_CHART_SECONDS = 10; // the shortest span they show
const MAX_KEPT = 3000;        // readings kept on the page
const GAIN_FULL_SCALE = 20;   // the percentage of a gain that fills its half of the bar
const GAIN_STEADY = 0.05;     // a gain within this percentage is left as it is
const PRIMARY_SETTLE_MS = 1500; // a primary fills the page this long before it is read
const PRIMARIES = ["red", "green", "blue"];

// readings: the good ones' log rows, with their event ids in ids; rows: every row.
const meter = { state: null, readings: [], ids: [], rows: [], lastId: 0, loci: null, whole: false, lastGood: null };
window.zelMeter = meter;

const $ = (id) => document.getElementById(id);
// The hidden attribute, which SVG elements have no property for.
const show = (id, shown) => $(id).toggleAttribute("hidden", !shown);
const SVG_NS = "http://www.w3.org/2000/svg";

function number(text) {
  return text === null || text === undefined || text === "" ? null : Number(text);
}

function uvOf(row) {
  const u = number(row.u_prime), v = number(row.v_prime);
  return u === null || v === null ? null : [u, v];
}

function targetUv() {
  const aim = meter.state && meter.state.aim;
  if (aim && aim.white_uv) return aim.white_uv;
  const t = meter.state && meter.state.target;
  if (!t) return null;
  const d = t[0] + 15 * t[1] + 3 * t[2];
  return [4 * t[0] / d, 9 * t[1] / d];
}

// The diagram's frame: [u0, v0, span], centred on the target (or the
// latest reading), or the whole of u'v'.
function frame() {
  if (meter.whole) return [0, 0, 0.65];
  const latest = meter.readings.length ? uvOf(meter.readings[meter.readings.length - 1]) : null;
  const centre = targetUv() || latest || [0.1978, 0.4683];
  return [centre[0] - ZOOM_HALF_SPAN, centre[1] - ZOOM_HALF_SPAN, 2 * ZOOM_HALF_SPAN];
}

function toSvg(uv, f) {
  return [((uv[0] - f[0]) / f[2]) * SIZE, SIZE - ((uv[1] - f[1]) / f[2]) * SIZE];
}

function points(list, f) {
  return list.map((uv) => toSvg(uv, f).map((c) => c.toFixed(2)).join(",")).join(" ");
}

function drawGrid(f) {
  const grid = $("grid");
  grid.replaceChildren();
  const step = meter.whole ? 0.1 : 0.005;
  for (let g = Math.ceil(f[0] / step) * step; g <= f[0] + f[2]; g += step) {
    const x = toSvg([g, 0], f)[0];
    grid.appendChild(svgElement("line", { x1: x, x2: x, y1: 0, y2: SIZE }));
  }
  for (let g = Math.ceil(f[1] / step) * step; g <= f[1] + f[2]; g += step) {
    const y = toSvg([0, g], f)[1];
    grid.appendChild(svgElement("line", { x1: 0, x2: SIZE, y1: y, y2: y }));
  }
  $("diagram-span").textContent = `u′ ${f[0].toFixed(4)} to ${(f[0] + f[2]).toFixed(4)}, ` +
    `v′ ${f[1].toFixed(4)} to ${(f[1] + f[2]).toFixed(4)}`;
}

function svgElement(name, attributes) {
  const element = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  return element;
}

function drawDiagram() {
  const f = frame();
  drawGrid(f);
  if (meter.loci) {
    $("spectral-locus").setAttribute("points", points([...meter.loci.spectral, meter.loci.spectral[0]], f));
    $("planckian-locus").setAttribute("points", points(meter.loci.planckian, f));
  }
  const target = targetUv();
  show("crosshair", target !== null);
  if (target) {
    const [x, y] = toSvg(target, f).map((c) => c.toFixed(2));
    for (const [id, a, b] of [["crosshair-h", "y1", "y2"], ["crosshair-v", "x1", "x2"]]) {
      $(id).setAttribute(a, id === "crosshair-h" ? y : x);
      $(id).setAttribute(b, id === "crosshair-h" ? y : x);
    }
    $("crosshair").dataset.u = target[0].toFixed(6);
    $("crosshair").dataset.v = target[1].toFixed(6);
  }
  const trail = $("trail");
  trail.replaceChildren();
  const recent = meter.readings.slice(-TRAIL).map(uvOf).filter((uv) => uv !== null);
  recent.forEach((uv, i) => {
    const [cx, cy] = toSvg(uv, f);
    trail.appendChild(svgElement("circle", { cx, cy, r: 2.5, opacity: ((i + 1) / recent.length * 0.6).toFixed(3) }));
  });
  const latest = recent.length ? recent[recent.length - 1] : null;
  show("latest-point", latest !== null);
  if (latest) {
    const [cx, cy] = toSvg(latest, f);
    $("latest-point").setAttribute("cx", cx);
    $("latest-point").setAttribute("cy", cy);
  }
}

// One drift chart: `values` against the readings' times, with the target's value.
function drawChart(lineId, targetId, series, targetValue) {
  const shown = series.filter((p) => p[1] !== null);
  const values = shown.map((p) => p[1]).concat(targetValue === null ? [] : [targetValue]);
  if (!shown.length) return $(lineId).setAttribute("points", "");
  // The last minutes, or the whole session while it is shorter.
  const end = shown[shown.length - 1][0];
  const start = Math.max(end - CHART_SECONDS, shown[0][0]);
  const span = Math.max(end - start, MIN_CHART_SECONDS);
  let low = Math.min(...values), high = Math.max(...values);
  if (high - low < 1e-9) { low -= 0.5 * (Math.abs(low) || 1) * 1e-3; high += 0.5 * (Math.abs(high) || 1) * 1e-3; }
  const x = (t) => ((t - (end - span)) / span) * 600;
  $(`${lineId}-range`).textContent = `${low.toPrecision(6)} to ${high.toPrecision(6)}`;
  const y = (v) => 135 - ((v - low) / (high - low)) * 130;
  $(lineId).setAttribute("points", shown.map((p) => `${x(p[0]).toFixed(1)},${y(p[1]).toFixed(1)}`).join(" "));
  const line = $(targetId);
  show(targetId, targetValue !== null);
  if (targetValue !== null) {
    for (const [k, v] of [["x1", 0], ["x2", 600], ["y1", y(targetValue)], ["y2", y(targetValue)]]) line.setAttribute(k, v);
  }
  return undefined;
}

function targetLuminance() {
  const state = meter.state;
  if (state && state.aim && state.aim.luminance !== null) return state.aim.luminance;
  return state && state.target ? state.target[1] : null;
}

function drawCharts() {
  const good = meter.readings.filter((r) => r.Y !== null && r.Y !== "");
  const seconds = (r) => Date.parse(r.timestamp) / 1000;
  const target = targetUv();
  const from = target || (good.length ? uvOf(good[0]) : null);
  $("delta-from").textContent = target ? "target" : "first reading";
  drawChart("y-line", "y-target", good.map((r) => [seconds(r), number(r.luminance_cd_m2)]), targetLuminance());
  drawChart("duv-line", "duv-target", good.map((r) => {
    const uv = uvOf(r);
    return [seconds(r), uv && from ? Math.hypot(uv[0] - from[0], uv[1] - from[1]) : null];
  }), target ? 0 : null);
  if (good.length) $("chart-range").textContent = `the last ${CHART_SECONDS / 60} minutes to ${good[good.length - 1].timestamp}`;
}

function showText(id, value, fallback) {
  $(id).textContent = value === null || value === undefined || value === "" ? fallback : value;
}

function fixed(value, decimals, sign) {
  return value === null || value === undefined ? null : (sign && value > 0 ? "+" : "") + Number(value).toFixed(decimals);
}

// One gain's bar: half the track for GAIN_FULL_SCALE %, right of the
// middle to turn it up, left to turn it down.
function showGain(id, percent) {
  const gain = $(id);
  const fill = gain.querySelector(".gain-fill");
  const direction = percent === null ? "none" : percent > GAIN_STEADY ? "up" : percent < -GAIN_STEADY ? "down" : "steady";
  gain.dataset.direction = direction;
  const width = percent === null ? 0 : Math.min(Math.abs(percent) / GAIN_FULL_SCALE, 1) * 50;
  fill.style.width = `${width}%`;
  fill.style.left = direction === "down" ? `${50 - width}%` : "50%";
  const words = { up: "up", down: "down", steady: "as it is", none: "" };
  gain.querySelector(".gain-value").textContent = percent === null ? "–" : `${fixed(percent, 1, true)} % ${words[direction]}`;
}

function showAdjustment(figures) {
  const f = figures || {};
  showText("adjust-duv", fixed(f.delta_uv, 4), "–");
  showText("adjust-dx", fixed(f.delta_x, 4, true), "–");
  showText("adjust-dy", fixed(f.delta_y, 4, true), "–");
  showText("delta-e", fixed(f.delta_e2000, 2), "–");
  const aim = meter.state && meter.state.aim;
  showText("adjust-luminance", f.luminance_percent === null || f.luminance_percent === undefined ? null
    : `${fixed(f.luminance_percent, 1)} % of ${fixed(aim && aim.luminance, 1)} cd/m²`, "–");
  const gains = f.gains || null;
  ["gain-red", "gain-green", "gain-blue"].forEach((id, c) => showGain(id, gains ? gains[c] : null));
}

// Greyed with the last good reading's time while readings fail; as new once one succeeds.
function markStale(stale) {
  for (const id of ["reading", "adjustment"]) $(id).classList.toggle("stale", stale);
  show("stale", stale && meter.lastGood !== null);
  if (stale && meter.lastGood !== null) $("stale-time").textContent = meter.lastGood;
}

function showReading(entry) {
  const row = entry.row;
  const failed = row.error !== null || row.code !== null;
  show("failure", failed);
  markStale(failed);
  if (failed) {
    showText("error-name", row.error, `error ${row.code}`);
    showText("advice", entry.advice, "");
    return;
  }
  meter.lastGood = row.timestamp;
  showAdjustment(entry.adjustment);
  showText("luminance", fixed(row.luminance_cd_m2, 3), "–");
  showText("chroma-x", fixed(row.chromaticity_x, 4), "–");
  showText("chroma-y", fixed(row.chromaticity_y, 4), "–");
  showText("u-prime", fixed(row.u_prime, 4), "–");
  showText("v-prime", fixed(row.v_prime, 4), "–");
  showText("cct", row.cct_k === null ? null : `${fixed(row.cct_k, 0)} K`, "–");
  showText("duv", fixed(row.duv, 4, true), "–");
  showText("taken", row.timestamp, "–");
}

function showState(state) {
  meter.state = state;
  $("model").textContent = state.model;
  $("id-text").textContent = state.id_text;
  $("calibration-in-use").textContent = state.calibration;
  $("calibration").value = String(state.calibration);
  if (document.activeElement !== $("interval")) $("interval").value = state.interval_ms;
  $("pause").textContent = state.paused ? "resume" : "pause";
  $("target-shown").textContent = state.target ? state.target.join(", ") : "none";
  const aim = state.aim;
  const aimWords = [];
  if (aim && aim.white) aimWords.push(`x, y ${aim.white[0].toFixed(4)}, ${aim.white[1].toFixed(4)}`);
  if (aim && aim.luminance !== null) aimWords.push(`${aim.luminance.toFixed(1)} cd/m²`);
  $("aim-shown").textContent = aimWords.length ? aimWords.join(" at ") : "no target";
  show("gains-absent", !(aim && aim.primaries));
  const status = state.paused ? "paused" : state.instrument;
  const words = { reading: "reading", failing: "reading failed", unplugged: "instrument unplugged", paused: "paused" };
  $("status").textContent = words[status] || status;
  $("status").className = `status ${status}`;
  show("notice", state.notice !== "");
  $("notice").textContent = state.notice;
  drawDiagram();
  drawCharts();
}

function onReading(event) {
  const id = Number(event.lastEventId);
  if (id <= meter.lastId) return;  // already shown before a reconnection
  meter.lastId = id;
  const entry = JSON.parse(event.data);
  meter.rows.push(entry.row);
  if (entry.row.error === null && entry.row.code === null) {
    meter.readings.push(entry.row);
    meter.ids.push(id);
  }
  if (meter.rows.length > MAX_KEPT) meter.rows.shift();
  if (meter.readings.length > MAX_KEPT) {
    meter.readings.shift();
    meter.ids.shift();
  }
  showReading(entry);
  drawDiagram();
  drawCharts();
}

function connect() {
  const events = new EventSource(`events?token=${TOKEN}`);
  events.addEventListener("state", (event) => showState(JSON.parse(event.data)));
  events.addEventListener("reading", onReading);
  // EventSource reconnects by itself; the page says so meanwhile.
  events.onerror = () => { $("status").textContent = "no connection to zel-read"; $("status").className = "status failing"; };
}

async function control(action, value) {
  const body = new URLSearchParams({ action, value: value === undefined ? "" : value });
  const response = await fetch(`control?token=${TOKEN}`, { method: "POST", body });
  show("control-error", !response.ok);
  if (!response.ok) $("control-error").textContent = (await response.text()).trim();
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How many primary readings zel-read has taken in this session.
const primariesTaken = () => (meter.state && meter.state.aim ? meter.state.aim.primaries_taken : 0);

// Resolves once the state says a primary reading after the `before`th has been taken.
function primaryRead(before) {
  return new Promise((resolve) => {
    const check = () => (primariesTaken() > before ? resolve() : setTimeout(check, 50));
    check();
  });
}

// Each primary fills the page, painted and settled before zel-read is
// told that its next reading is of it; then the next one.
async function readPrimaries() {
  const field = $("field");
  $("primaries-read").disabled = true;
  try {
    for (const name of PRIMARIES) {
      field.dataset.colour = name;
      show("field", true);
      await nextFrame();
      await pause(PRIMARY_SETTLE_MS);
      const before = primariesTaken();
      await control("primary", name);
      if (!$("control-error").hidden) return;
      await primaryRead(before);
    }
  } finally {
    show("field", false);
    field.dataset.colour = "";
    $("primaries-read").disabled = false;
  }
}

function wireControls() {
  $("primaries-read").addEventListener("click", readPrimaries);
  $("pause").addEventListener("click", () => control(meter.state && meter.state.paused ? "resume" : "pause"));
  $("interval-set").addEventListener("click", () => control("interval", $("interval").value));
  $("calibration").addEventListener("change", () => control("calibration", $("calibration").value));
  $("target-set").addEventListener("click", () => control("target", $("target").value.replace(/\s+/g, "")));
  $("take-target").addEventListener("click", () => control("take-target"));
  $("diagram-toggle").addEventListener("click", () => {
    meter.whole = !meter.whole;
    $("diagram-toggle").textContent = meter.whole ? "zoom to the target" : "whole diagram";
    drawDiagram();
  });
}

async function start() {
  wireControls();
  const response = await fetch(`loci.json?token=${TOKEN}`);
  meter.loci = await response.json();
  drawDiagram();
  connect();
}

start();
