// zel-read serve --patches and serve --calibrate: follows the server's
// event stream, paints the patch the run waits for and reports it painted
// once the browser has rendered it, and shows the progress and how the run
// ended. The colour is the chart's RGB given to CSS as it is (a
// calibration's grey, as a dithered tile of the codes next to it): the
// browser's colour management decides what reaches the display.
"use strict";

const TOKEN = "@ZEL_TOKEN@";

// reported: the patch whose painting the server accepted; reports: every
// report's patch and answer, for the tests.
// pending: the patch whose report is on its way.
// shown: the patch the page shows, its tile too for a calibration's grey.
const run = {
  state: null, painted: null, shown: null, pending: null, reported: null, reports: [], readings: 0, ended: false,
  events: null,
};
window.zelPatches = run;

const $ = (id) => document.getElementById(id);
const show = (id, shown) => $(id).toggleAttribute("hidden", !shown);

function duration(seconds) {
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  return minutes < 60 ? `${minutes} min ${seconds % 60} s` : `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

function post(path, fields) {
  return fetch(`${path}?token=${TOKEN}`, { method: "POST", body: new URLSearchParams(fields) });
}

// Two animation frames: the first runs before the patch is painted, the
// second once the frame with it has been.
function afterPainted(callback) {
  requestAnimationFrame(() => requestAnimationFrame(callback));
}

async function report(index) {
  run.pending = index;
  const response = await post("painted", { index: String(index) });
  run.pending = null;
  run.reports.push([index, response.status]);
  if (response.ok) run.reported = index;
}

// Paints the patch unless it is painted already, and reports it once the
// browser has rendered it, unless the server has taken (or is being sent)
// that report: a state sent again, after a pause or a reconnection, does
// not report twice.
function paint(patches) {
  const index = patches.index;
  if (run.painted !== index) {
    run.painted = index;
    const [r, g, b] = patches.rgb;
    $("patch").style.backgroundColor = `rgb(${r}% ${g}% ${b}%)`;
    if (patches.calibration) return paintTile(index, patches.rgb);
    run.shown = index;
  }
  return afterPainted(() => reportPainted(index));
}

// A calibration's grey, once its tile is decoded (and so painted in the
// next frame).
function paintTile(index, rgb) {
  const tile = new Image();
  tile.src = ditheredTile(rgb);
  const shown = (image) => {
    if (run.painted !== index) return;
    $("patch").style.backgroundImage = image;
    $("patch").style.backgroundSize = `${TILE / window.devicePixelRatio}px`;
    run.shown = index;
    afterPainted(() => reportPainted(index));
  };
  // A tile the browser cannot decode leaves the nearest code, rather than
  // a run that never goes on.
  return tile.decode().then(() => shown(`url(${tile.src})`), () => shown("none"));
}

// A later state may have moved on meanwhile.
function reportPainted(index) {
  if (run.shown === index && run.reported !== index && run.pending !== index) report(index);
}

// A calibration's grey lies between two of the browser's 8-bit codes, a
// step of several percent of a dark grey's luminance: the patch is a tile
// of the two codes next to each channel's value in Bayer's ordered dither,
// its pixels the screen's own, so that the instrument (which averages over
// thousands of them) sees the value between to a sixteenth of a code.
const TILE = 4;
const BAYER = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5];

function ditheredTile(rgb) {
  const canvas = document.createElement("canvas");
  canvas.width = TILE;
  canvas.height = TILE;
  const context = canvas.getContext("2d");
  const image = context.createImageData(TILE, TILE);
  for (let p = 0; p < TILE * TILE; p += 1) {
    for (let c = 0; c < 3; c += 1) {
      const code = (rgb[c] * 255) / 100;
      const low = Math.floor(code);
      const share = Math.round((code - low) * TILE * TILE);
      image.data[4 * p + c] = Math.min(255, low + (BAYER[p] < share ? 1 : 0));
    }
    image.data[4 * p + 3] = 255;
  }
  context.putImageData(image, 0, 0);
  return canvas.toDataURL("image/png");
}

function progressText(patches) {
  if (patches.calibration) return `reading ${patches.number} of at most ${patches.calibration.most}`;
  const left = patches.seconds_left === null ? "" : `, about ${duration(patches.seconds_left)} left`;
  return `patch ${patches.number} of ${patches.total}${left}`;
}

const signed = (value, decimals) => (value < 0 ? "" : "+") + value.toFixed(decimals);

// The calibration's last pass, in the terminal's words.
function passText(last) {
  return `pass ${last.pass}: ${last.readings} readings; white ${last.white_delta_uv.toFixed(4)} u'v' and `
    + `${signed(100 * last.white_luminance_error, 1)} % from the target; greys from 10 % up within `
    + `${last.greys_delta_uv.toFixed(4)} u'v' and ${(100 * last.greys_luminance_error).toFixed(1)} %`;
}

function showPass(calibration) {
  show("pass", calibration !== null && calibration.last !== null);
  if (calibration !== null && calibration.last !== null) $("pass").textContent = passText(calibration.last);
}

// How a calibration ended: its .cal is written only once the curves are done.
function calibrationEnd(patches) {
  const { last, readings } = patches.calibration;
  const passes = last === null ? 0 : last.pass;
  return {
    done: `done: ${patches.output} written, from ${readings} readings in ${passes} passes`,
    stopped: `stopped after ${readings} readings; ${patches.output} was not written`,
    interrupted: `ended by Ctrl-C after ${readings} readings; ${patches.output} was not written`,
  }[patches.stage];
}

function showEnd(patches) {
  run.ended = true;
  run.events.close();
  const kept = `${patches.kept} of ${patches.total} patches`;
  const words = {
    done: `done: ${patches.total} patches measured, written to ${patches.output}`,
    stopped: `stopped after ${kept}; ${patches.output} keeps them, and --resume measures the rest`,
    interrupted: `ended by Ctrl-C after ${kept}; ${patches.output} keeps them, and --resume measures the rest`,
  };
  if (patches.kept === 0 && patches.stage !== "done") words[patches.stage] = `${patches.output} was not written`;
  $("finished").textContent = patches.calibration ? calibrationEnd(patches) : words[patches.stage];
  show("finished", true);
  show("failure", patches.error !== null);
  if (patches.error !== null) {
    $("error-name").textContent = patches.error;
    $("advice").textContent = patches.advice;
  }
  $("progress").textContent = patches.calibration
    ? `${patches.calibration.readings} readings taken`
    : `${patches.kept} of ${patches.total} patches measured`;
  $("pause").disabled = true;
}

function showState(state) {
  run.state = state;
  const patches = state.patches;
  if (!patches) return;
  $("title").textContent = patches.calibration ? "zel-read calibrate" : "zel-read patches";
  document.title = $("title").textContent;
  showPass(patches.calibration);
  const status = patches.stage === "showing" && state.paused ? "paused" : patches.stage;
  $("status").textContent = status;
  $("status").className = `status ${status}`;
  $("pause").textContent = state.paused ? "resume" : "pause";
  if (["done", "stopped", "interrupted"].includes(patches.stage)) return showEnd(patches);
  $("progress").textContent = progressText(patches);
  $("patch-name").textContent = patches.calibration
    ? `RGB ${patches.rgb.join(" ")} %`
    : `${patches.id}: RGB ${patches.rgb.join(" ")} %`;
  if (patches.stage === "showing") paint(patches);
  return undefined;
}

function showReading(event) {
  const row = JSON.parse(event.data).row;
  run.readings += 1;
  $("last-reading").textContent = row.error !== null
    ? `last reading: ${row.error}`
    : `last reading: X ${row.X} Y ${row.Y} Z ${row.Z}`;
}

function connect() {
  run.events = new EventSource(`events?token=${TOKEN}`);
  run.events.addEventListener("state", (event) => showState(JSON.parse(event.data)));
  run.events.addEventListener("reading", showReading);
  run.events.onerror = () => {
    if (run.ended) return;
    $("status").textContent = "no connection to zel-read";
    $("status").className = "status stopped";
  };
}

async function control(action) {
  const response = await post("control", { action, value: "" });
  show("control-error", !response.ok);
  if (!response.ok) $("control-error").textContent = (await response.text()).trim();
}

function fullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen();
}

$("fullscreen").addEventListener("click", fullScreen);
$("patch").addEventListener("click", fullScreen);
$("pause").addEventListener("click", () => control(run.state && run.state.paused ? "resume" : "pause"));
connect();
