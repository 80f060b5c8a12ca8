// seisplotjs's SeedLink client, as a browser page would use it, against the orvex
// program capturing in real time: two stations over WebSocket (GET /seedlink,
// subprotocol SeedLink3.1). The samples it decodes must be the SUDS data file's
// samples of the same time span, record after record with no gap.
// usage: node seisplotjs_websocket.mjs BUILD_DIR SOURCE_DIR
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

// seisplotjs defines its page elements when loaded; Node has no DOM.
class Stub {}
for (const n of ["HTMLElement", "HTMLDivElement", "HTMLCanvasElement", "HTMLSpanElement", "HTMLInputElement",
                 "HTMLSelectElement", "HTMLTextAreaElement", "SVGElement", "Element", "Node"]) globalThis[n] = Stub;
globalThis.customElements = { define() {}, get() { return undefined; } };
globalThis.window = globalThis;
// Node before 22 has WebSocket only behind a flag: the ws package stands in.
globalThis.WebSocket ??= (await import("ws")).WebSocket;
const sp = await import("seisplotjs");

const [build, source] = process.argv.slice(2);
function fail(msg) {
  console.error("FAIL: " + msg);
  process.exit(1);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "orvex-seisplotjs-"));
fs.mkdirSync(path.join(dir, "c/rezu/pni"), { recursive: true });
fs.copyFileSync(path.join(source, "tests/config/fixtures/demo_uno.inp"), path.join(dir, "c/rezu/pni/uno.inp"));
execFileSync(path.join(build, "orvex-convert"), ["--root", path.join(dir, "c")], { stdio: "ignore" });
execFileSync(path.join(build, "orvex-synth"),
             ["--seconds", "6", "--seed", "5", "--pni", path.join(dir, "c/rezu/pni/uno.pni"), path.join(dir, "t.wav")],
             { stdio: "ignore" });

// The station replays the telemetry in real time and serves SeedLink meanwhile.
const station = spawn(path.join(build, "orvex"),
                      ["--root", "c", "--headless", "--run", "--capture", "wav:t.wav", "--playback", "null",
                       "--clock-start", "2026-12-12T10:00:00Z", "--ring", "ring", "--seedlink", "0"],
                      { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
let stderr = "";
const exited = new Promise((resolve) => station.on("exit", (code) => resolve(code)));
const port = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error("no port in: " + stderr)), 20000);
  station.stderr.on("data", (d) => {
    stderr += d;
    const m = /SeedLink and HTTP on 127\.0\.0\.1:(\d+)/.exec(stderr);
    if (m) {
      clearTimeout(timer);
      resolve(Number(m[1]));
    }
  });
}).catch((e) => fail(e.message));

const received = new Map();  // "NET.STA.LOC.CHA" -> [{startMs, samples, rate}]
const errors = [];
const sl = new sp.seedlink.SeedlinkConnection(
  `ws://127.0.0.1:${port}/seedlink`,
  ["STATION NOR1 XX", "SELECT EHZ.D", "STATION SUR2 XX", "SELECT EHZ.D"],
  (packet) => {
    const r = packet.miniseed;
    const id = r.codes();
    if (!received.has(id)) received.set(id, []);
    received.get(id).push({ startMs: r.header.startTime.toMillis(), samples: Array.from(r.decompress()),
                            rate: r.header.sampleRate });
  },
  (e) => errors.push(e));
const closed = new Promise((resolve) => sl.setOnClose(() => resolve()));
await sl.connect();
if (!sl.helloLines[0]?.startsWith("SeedLink v3.1")) fail("hello: " + JSON.stringify(sl.helloLines));

const code = await exited;
await Promise.race([closed, new Promise((r) => setTimeout(r, 3000))]);
if (code !== 0) fail("station exit " + code + "\n" + stderr);
if (errors.length) fail("client errors: " + errors.map((e) => e.message).join("; "));

// The SUDS samples: "EPOCH CHANNEL STATION SAMPLE" lines of every data file.
const suds = new Map();
const files = [];
(function walk(d) {
  for (const e of fs.readdirSync(d, { withFileTypes: true })) {
    const p = path.join(d, e.name);
    if (e.isDirectory()) walk(p);
    else if (/\.dem$/i.test(e.name)) files.push(p);
  }
})(path.join(dir, "c"));
files.sort();
for (const f of files) {
  for (const line of execFileSync(path.join(build, "orvex-suds"), ["dump", f], { maxBuffer: 1 << 28 })
    .toString().split("\n")) {
    const [t, , sta, v] = line.split(" ");
    if (!v) continue;
    if (!suds.has(sta)) suds.set(sta, { times: [], values: [] });
    suds.get(sta).times.push(Number(t) * 1000);
    suds.get(sta).values.push(Number(v));
  }
}

if (received.size !== 2) fail("streams received: " + [...received.keys()].join(", "));
for (const [id, records] of received) {
  const sta = id.split(".")[1];
  const ref = suds.get(sta);
  if (!ref) fail("no SUDS channel for " + id);
  records.sort((a, b) => a.startMs - b.startMs);
  const rate = records[0].rate;
  if (Math.abs(rate - 44100 / 512) > 1e-9) fail(`${id}: rate ${rate}`);
  // The first record is placed by its time (within a sample); every later one must then
  // sit exactly where its own time says, with the same samples.
  const near = ref.times.findIndex((t) => t > records[0].startMs - 1500 / rate);
  let base = -1;
  for (let k = Math.max(0, near - 1); k <= near + 2 && base < 0; ++k) {
    if (records[0].samples.every((v, i) => ref.values[k + i] === v)) base = k;
  }
  if (base < 0) fail(`${id}: first record's samples not in the SUDS file near its time`);
  let total = 0, expectedNext = base;
  for (const r of records) {
    const at = base + Math.round((r.startMs - records[0].startMs) * rate / 1000);
    if (at !== expectedNext) fail(`${id}: record at ${new Date(r.startMs).toISOString()} leaves a gap or overlap`);
    // The data file holds whole records: the tail after its last one is not in it.
    for (let i = 0; i < r.samples.length && at + i < ref.values.length; ++i) {
      if (ref.values[at + i] !== r.samples[i])
        fail(`${id}: sample ${i} of the record at ${r.startMs} differs (${r.samples.slice(i - 2, i + 3)} vs ${ref.values.slice(at + i - 2, at + i + 3)}; suds ${ref.values.length} samples, index ${at + i})`);
    }
    expectedNext = at + r.samples.length;
    total += Math.max(0, Math.min(r.samples.length, ref.values.length - at));
  }
  if (total < 400) fail(`${id}: only ${total} samples compared`);
  console.log(`${id}: ${records.length} records, ${total} samples equal to the SUDS samples`);
}
fs.rmSync(dir, { recursive: true, force: true });
console.log("PASS");
