// Opens the station's monitor page in headless Chromium (the system's browser, driven by
// puppeteer-core, which never downloads one) and checks what the page has drawn.
// It also reads a dataselect window back with seisplotjs's parser (in the page) and
// checks it against the SDS day file the station wrote.
// usage: node monitor_page.mjs URL SCREENSHOT.png QUAKE_START_ISO QUAKE_SECONDS [SDS_DAY_FILE]
import puppeteer from "puppeteer-core";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const [url, screenshot, quakeStartIso, quakeSecondsText, sdsDayFile] = process.argv.slice(2);
const quakeSeconds = Number(quakeSecondsText);
const browserPath = ["chromium", "chromium-browser"].map((name) => {
  try {
    return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
  } catch {
    return "";
  }
}).find((p) => p !== "");
if (!browserPath) {
  console.error("no chromium on this machine (scripts/install-deps installs it)");
  process.exit(2);
}

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exitCode = 1;
}

const browser = await puppeteer.launch({
  executablePath: browserPath,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
});
const problems = [];
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1800 });
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warn") problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  // Chromium reports a fetch answered "204 No Content" as aborted; that is no failure.
  page.on("requestfailed", (r) => {
    if (r.response()?.status() === 204) return;
    problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`);
  });
  page.on("response", (r) => {
    if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
    if (!r.url().startsWith(url)) problems.push(`request outside the station: ${r.url()}`);
  });
  await page.goto(url, { waitUntil: "load" });

  // Every active channel's live trace drawn: its seismogram holds samples and its
  // canvas has pixels painted.
  await page.waitForFunction(() => {
    const m = window.orvexMonitor;
    if (!m || !m.channels || !m.live) return false;
    const drawn = m.live.organizedDisplay.seisData.filter((sdd) => sdd.seismogram && sdd.seismogram.numPoints > 0);
    return drawn.length >= m.channels.length;
  }, { timeout: 30000, polling: 250 });

  // The helicorder has loaded its day and drawn the quake.
  await page.waitForFunction(() => window.orvexMonitor.heliLoaded > 0, { timeout: 30000 });
  await new Promise((r) => setTimeout(r, 1500));  // the helicorder's lines and a few animation steps

  const drawn = await page.evaluate((quakeStartIso, quakeSeconds) => {
    // Pixels with ink in each column of a canvas.
    function columns(canvas) {
      const ctx = canvas.getContext("2d");
      const { width, height } = canvas;
      const data = ctx.getImageData(0, 0, width, height).data;
      const ink = new Array(width).fill(0);
      for (let y = 0; y < height; y++)
        for (let x = 0; x < width; x++) if (data[(y * width + x) * 4 + 3] > 0) ink[x]++;
      return ink;
    }
    function canvasesUnder(root) {
      const out = [];
      const walk = (node) => {
        if (node.tagName === "CANVAS") out.push(node);
        if (node.shadowRoot) walk(node.shadowRoot);
        for (const child of node.children ?? []) walk(child);
      };
      walk(root);
      return out;
    }
    function deepText(node) {
      if (node.tagName === "STYLE") return "";
      let text = node.nodeType === Node.TEXT_NODE ? node.textContent : "";
      if (node.shadowRoot) text += deepText(node.shadowRoot);
      for (const child of node.childNodes ?? []) text += deepText(child);
      return text;
    }
    const m = window.orvexMonitor;
    const liveGraphs = [...m.live.organizedDisplay.shadowRoot.querySelectorAll("sp-organized-display-item")];
    const liveTitles = liveGraphs.map((g) => deepText(g));
    const liveInk = canvasesUnder(m.live.organizedDisplay).map((c) => columns(c).reduce((a, b) => a + b, 0));

    // The helicorder line that holds the quake: ink per column inside the quake's
    // seconds against the quiet minute before it.
    const heli = m.heli.element;
    const lines = [...heli.shadowRoot.querySelectorAll("sp-seismograph")];
    const dayStart = Date.parse(m.heli.day.start.toISO());
    const quakeStart = Date.parse(quakeStartIso);
    const lineMs = (24 * 3600 * 1000) / lines.length;
    const lineIndex = Math.floor((quakeStart - dayStart) / lineMs);
    const lineStart = dayStart + lineIndex * lineMs;
    const canvas = canvasesUnder(lines[lineIndex])[0];
    const ink = columns(canvas);
    const at = (ms) => Math.floor(((ms - lineStart) / lineMs) * canvas.width);
    const mean = (a, b) => {
      const part = ink.slice(Math.max(0, a), Math.max(a + 1, b));
      return part.reduce((s, v) => s + v, 0) / part.length;
    };
    return {
      channels: m.channels,
      liveTitles,
      liveInk,
      heliLines: lines.length,
      heliLine: lineIndex,
      quakeInk: mean(at(quakeStart), at(quakeStart + quakeSeconds * 1000)),
      quietInk: mean(at(quakeStart - 35000), at(quakeStart - 5000)),
      events: [...document.querySelectorAll("#events tbody tr")].map((r) => r.textContent),
      plotLinks: document.querySelectorAll("#events a.plot-link").length,
      stateFile: document.getElementById("state-file").textContent,
      stateCard: document.getElementById("state-card").textContent,
      stateClock: document.getElementById("state-clock").textContent,
      packets: m.packets,
    };
  }, quakeStartIso, quakeSeconds);
  console.log(JSON.stringify({ ...drawn, liveTitles: drawn.liveTitles.map((t) => t.slice(0, 40)) }));

  if (drawn.channels.length === 0) fail("no channels");
  for (const codes of drawn.channels) {
    const station = codes.split(".")[1];
    if (!drawn.liveTitles.some((t) => t.includes(station))) fail(`no live trace titled ${station}`);
  }
  if (drawn.liveInk.filter((n) => n > 100).length < drawn.channels.length) fail("live traces not drawn for every channel");
  if (drawn.packets === 0) fail("no SeedLink packet reached the page");
  if (drawn.heliLines !== 48) fail(`helicorder has ${drawn.heliLines} lines, not 48 of 30 minutes`);
  if (!(drawn.quietInk > 0)) fail("helicorder shows no data before the quake");
  if (!(drawn.quakeInk > 3 * drawn.quietInk)) fail(`helicorder does not show the quake (ink ${drawn.quakeInk} vs ${drawn.quietInk})`);
  if (drawn.events.length === 0 || drawn.plotLinks !== drawn.events.length) fail("event list empty or without plot links");
  if (!/\.DEM$/i.test(drawn.stateFile)) fail(`status shows no data file: ${drawn.stateFile}`);
  if (!/overruns/.test(drawn.stateCard) || !/clock/.test(drawn.stateClock)) fail("status lacks the sound card or the clock");

  if (sdsDayFile) {
    // A window whose ends fall inside records: the answer is whole archived records,
    // byte for byte a run of the day file, that seisplotjs decodes into samples covering
    // the window and no record without a sample in it.
    const start = "2026-12-12T10:00:20.123Z", end = "2026-12-12T10:00:50.456Z";
    const got = await page.evaluate(async (start, end) => {
      const q = `/fdsnws/dataselect/1/query?sta=NOR1&cha=EHZ&starttime=${start.slice(0, -1)}&endtime=${end.slice(0, -1)}`;
      const response = await fetch(q);
      const bytes = new Uint8Array(await response.arrayBuffer());
      const records = window.orvexMonitor.miniseed.parseDataRecords(bytes.buffer).map((r) => ({
        codes: r.codes(),
        start: r.header.startTime.toMillis(),
        last: r.header.endTime.toMillis(),
        rate: r.header.sampleRate,
        decoded: r.decompress().length,
        count: r.header.numSamples,
      }));
      let binary = "";
      for (const b of bytes) binary += String.fromCharCode(b);
      return { status: response.status, base64: btoa(binary), records };
    }, start, end);
    const answer = Buffer.from(got.base64, "base64");
    const day = readFileSync(sdsDayFile);
    const at = day.indexOf(answer);
    if (got.status !== 200 || answer.length === 0 || answer.length % 512 !== 0) fail(`dataselect answered ${got.status}, ${answer.length} bytes`);
    else if (at < 0 || at % 512 !== 0) fail("dataselect answer is not a run of the archive's records");
    const t0 = Date.parse(start), t1 = Date.parse(end);
    const period = 1000 / got.records[0].rate;
    if (!(got.records[0].start <= t0 && got.records[got.records.length - 1].last >= t1 - period)) fail("dataselect does not cover the window");
    for (const r of got.records) {
      if (r.codes !== "XX.NOR1..EHZ" || r.decoded !== r.count) fail(`record ${r.codes} decoded ${r.decoded} of ${r.count}`);
      if (r.last < t0 || r.start >= t1) fail("dataselect sent a record with no sample in the window");
    }
    for (let i = 1; i < got.records.length; i++)
      if (Math.abs(got.records[i].start - (got.records[i - 1].last + period)) > period / 2) fail("dataselect records do not follow on");
  }

  // The first event's plot link draws its window from dataselect.
  await page.evaluate(() => document.querySelector("#events a.plot-link").click());
  await page.waitForFunction(() => window.orvexMonitor.plotted > 0, { timeout: 15000 });
  await new Promise((r) => setTimeout(r, 1000));
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: screenshot, fullPage: true });
} catch (e) {
  fail(e.stack ?? String(e));
} finally {
  await browser.close();
}
for (const p of problems) fail(p);
if (process.exitCode) process.exit(process.exitCode);
console.log("monitor page: all checks passed");
