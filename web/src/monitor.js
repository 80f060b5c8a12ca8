// The station's monitor page: live traces over the station's own SeedLink-over-WebSocket
// endpoint, a helicorder of the current UTC day from the archive extended live, the
// station's state and the trigger's events. Every figure comes from the station itself;
// the page fetches nothing from elsewhere.
import {
  animatedseismograph,
  helicorder,
  luxon,
  miniseed,
  organizeddisplay,
  scale,
  seedlink,
  seismogram,
  seismographconfig,
  stationxml,
} from "seisplotjs";

const { DateTime, Duration, Interval } = luxon;

const LIVE_SECONDS = 120;
const STATE_EVERY_MS = 3000;
const EVENTS_EVERY_MS = 4000;
const RECONNECT_MS = 5000;
const HELI_REDRAW_MS = 4000;
const HELI_HEIGHT = 900;
const HELI_PIECE_HOURS = 3;
const PLOT_MARGIN_SECONDS = 30;

const $ = (id) => document.getElementById(id);

// The station's clock as the page sees it: the browser's clock moved by how far the
// latest record's end is ahead of it. A replay runs on its own recorded time, and a
// station's clock need not agree with the browser's.
const clock = { skewMs: null };
function stationNow() {
  return DateTime.utc().plus({ milliseconds: clock.skewMs ?? 0 });
}
function noteStationTime(time) {
  const skew = time.toMillis() - Date.now();
  if (clock.skewMs === null || skew > clock.skewMs) clock.skewMs = skew;
}

function fmt(time) {
  return time ? time.toUTC().toISO({ suppressMilliseconds: false, includeOffset: false }).replace("T", " ") : "";
}

function setConnection(text, ok) {
  const el = $("connection");
  el.textContent = text;
  el.className = "connection " + (ok ? "live" : "down");
}

async function fetchOk(url) {
  const response = await fetch(url, { cache: "no-store" });
  if (response.status === 204 || response.status === 404) return null;
  if (!response.ok) throw new Error(`${url}: ${response.status} ${await response.text()}`);
  return response;
}

async function fetchRecords(start, end, codes) {
  const params = new URLSearchParams({
    starttime: start.toUTC().toISO({ includeOffset: false }),
    endtime: end.toUTC().toISO({ includeOffset: false }),
    nodata: "204",
  });
  if (codes) {
    const [net, sta, loc, cha] = codes.split(".");
    params.set("net", net);
    params.set("sta", sta);
    params.set("loc", loc === "" ? "--" : loc);
    params.set("cha", cha);
  }
  const response = await fetchOk(`/fdsnws/dataselect/1/query?${params}`);
  if (!response) return [];
  return miniseed.parseDataRecords(await response.arrayBuffer());
}

// ---- the station's state

function renderState(s) {
  $("state-file").textContent = s.dataFile || "(no data file open)";
  $("state-rate").textContent = s.sampleRate ? `${s.sampleRate} Hz per channel` : "";
  $("state-time").textContent = s.time ? `${s.timeText}  (${s.time.replace("T", " ").replace("Z", "")} UTC)` : "";
  $("station-time").textContent = s.time ? s.time.replace("T", " ").slice(0, 19) + " UTC" : "";
  $("state-free").textContent = s.freeMegabytes === null ? "unknown" : `${s.freeMegabytes} MB`;
  $("state-card").textContent = `${s.soundCard.overruns} overruns, ${s.soundCard.lostFrames} frames lost since start`;
  const c = s.clock;
  // A figure the station could not tell comes as null.
  const fixed = (v, digits) => (typeof v === "number" ? v.toFixed(digits) : "?");
  $("state-clock").textContent = c.signalClock
    ? "signal clock (replay): exact"
    : `${c.systemClockSynchronized ? "system clock synchronized" : "system clock NOT synchronized"}, ` +
      `error ±${fixed(c.estimatedErrorSeconds === null ? null : c.estimatedErrorSeconds * 1000, 1)} ms, card rate ${fixed(c.rateErrorPpm, 1)} ppm, ` +
      `re-anchored ${c.reanchors} times`;
  const clients = s.clients || [];
  $("state-clients").textContent = clients.length === 0
    ? "none"
    : clients.map((k) => `${k.address ?? "?"} (${k.protocol ?? ""})`).join(", ");
}

async function pollState() {
  try {
    const response = await fetchOk("/status.json");
    const s = await response.json();
    renderState(s);
    monitor.status = s;
  } catch (e) {
    setConnection("station not answering", false);
  }
  setTimeout(pollState, STATE_EVERY_MS);
}

// ---- events

function eventWindow(e) {
  const start = DateTime.fromISO(e.start, { zone: "utc" });
  const end = e.end ? DateTime.fromISO(e.end, { zone: "utc" }) : start.plus({ seconds: 120 });
  return [start.minus({ seconds: PLOT_MARGIN_SECONDS }), end.plus({ seconds: PLOT_MARGIN_SECONDS })];
}

function renderEvents(events) {
  const body = document.querySelector("#events tbody");
  body.replaceChildren();
  $("events-none").hidden = events.length !== 0;
  for (const e of events.slice().reverse()) {
    const row = body.insertRow();
    row.className = "event";
    const [from, to] = eventWindow(e);
    const cells = [String(e.number), String(e.subnet), fmt(DateTime.fromISO(e.start)),
      e.end ? fmt(DateTime.fromISO(e.end)) : "going on", e.alarm ? "yes" : "no", e.dataFile || "(none open)"];
    for (const text of cells) row.insertCell().textContent = text;
    const link = document.createElement("a");
    link.textContent = "plot";
    link.className = "plot-link";
    link.href = `#plot=${from.toISO()}/${to.toISO()}`;
    row.insertCell().appendChild(link);
  }
}

async function pollEvents() {
  try {
    const response = await fetchOk("/events.json");
    const text = await response.text();
    // Redrawn only when something changed, so a link is not replaced under the pointer.
    if (text !== monitor.eventsText) {
      monitor.eventsText = text;
      monitor.events = JSON.parse(text);
      renderEvents(monitor.events);
    }
  } catch (e) {
    setConnection("station not answering", false);
  }
  setTimeout(pollEvents, EVENTS_EVERY_MS);
}

async function showPlotFromHash() {
  const match = /^#plot=([^/]+)\/(.+)$/.exec(decodeURIComponent(location.hash));
  if (!match) return;
  const start = DateTime.fromISO(match[1], { zone: "utc" });
  const end = DateTime.fromISO(match[2], { zone: "utc" });
  if (!start.isValid || !end.isValid) return;
  $("plot-section").hidden = false;
  $("plot-title").textContent = `${fmt(start)} to ${fmt(end)} UTC`;
  const records = await fetchRecords(start, end, null);
  const window = Interval.fromDateTimes(start, end);
  const list = miniseed.seismogramPerChannel(records).map((s) => {
    const sdd = seismogram.SeismogramDisplayData.fromSeismogram(s);
    sdd.timeRange = window;
    return sdd;
  });
  const config = new seismographconfig.SeismographConfig();
  config.fixedTimeScale = window;
  config.linkedAmplitudeScale = new scale.IndividualAmplitudeScale();
  const display = new organizeddisplay.OrganizedDisplay(list, config);
  $("plot").replaceChildren(display);
  monitor.plotted = list.length;
  $("plot-section").scrollIntoView();
}

// ---- streams, live traces and helicorder

async function loadChannels() {
  for (;;) {
    try {
      const response = await fetchOk("/fdsnws/station/1/query?level=channel");
      if (response) {
        const xml = new DOMParser().parseFromString(await response.text(), "application/xml");
        const networks = stationxml.parseStationXml(xml);
        const channels = [];
        for (const n of networks)
          for (const s of n.stations)
            for (const c of s.channels) channels.push(c);
        if (channels.length > 0) return { networks, channels };
      }
    } catch (e) {
      setConnection("station not answering", false);
    }
    await new Promise((r) => setTimeout(r, 2000));
  }
}

function channelCodes(c) {
  return `${c.station.network.networkCode}.${c.station.stationCode}.${c.locationCode}.${c.channelCode}`;
}

function startLive(networks, channels) {
  const config = new seismographconfig.SeismographConfig();
  config.linkedAmplitudeScale = new scale.IndividualAmplitudeScale();
  config.isYAxis = true;
  const rt = animatedseismograph.createRealtimeDisplay({
    duration: Duration.fromObject({ seconds: LIVE_SECONDS }),
    networkList: networks,
    seismographConfig: config,
  });
  // Each channel keeps its own amplitude scale, so a quiet channel is not drawn flat
  // beside one that shakes.
  rt.config.seismographConfig.linkedAmplitudeScale = new scale.IndividualAmplitudeScale();
  // The display follows the station's clock, not the browser's.
  const scaler = rt.animationScaler;
  scaler.step = function () {
    this.timeScale.offset = stationNow().diff(this.alignmentTime);
  };
  $("live").replaceChildren(rt.organizedDisplay);
  scaler.animate();
  monitor.live = rt;

  const stations = new Map();
  for (const c of channels) stations.set(channelCodes(c).split(".").slice(0, 2).join("."), c.station);
  const stationCommands = [...stations.values()].map((s) => `STATION ${s.stationCode} ${s.network.networkCode}`);

  const url = `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/seedlink`;
  const connect = () => {
    // Multi-station mode: each station is asked for with its own TIME command (the last
    // one is sent by the connection itself), beginning with what the live window shows,
    // from the station's packet ring.
    const from = stationNow().minus({ seconds: LIVE_SECONDS });
    const time = `TIME ${from.toFormat("yyyy,LL,dd,HH,mm,ss")}`;
    const request = stationCommands.flatMap((c, i) => (i < stationCommands.length - 1 ? [c, time] : [c]));
    const conn = new seedlink.SeedlinkConnection(url, request, (packet) => {
      const record = packet.miniseed;
      noteStationTime(record.header.endTime ?? record.header.startTime);
      monitor.packets += 1;
      rt.packetHandler(packet);
      heliAppend(record);
    }, (error) => {
      setConnection(`SeedLink: ${error.message}`, false);
    });
    conn.setTimeCommand(from);
    conn.setOnClose(() => {
      setConnection("SeedLink closed, reconnecting", false);
      setTimeout(connect, RECONNECT_MS);
    });
    conn.connect().then(() => {
      if (conn.isConnected()) setConnection("live", true);
    });
  };
  connect();
}

const heli = { codes: null, minutes: 30, sdd: null, element: null, day: null, pending: [], loading: false, dirty: false };

function heliAppend(record) {
  if (!heli.codes || record.codes() !== heli.codes) return;
  if (heli.loading || !heli.sdd) {
    heli.pending.push(record);
    return;
  }
  const segment = miniseed.createSeismogramSegment(record);
  if (!heli.day.contains(segment.startTime)) {
    if (segment.startTime >= heli.day.end) loadHelicorder();
    return;
  }
  if (heli.sdd.seismogram) {
    if (segment.startTime < heli.sdd.seismogram.endTime) return;  // already drawn from the archive
    heli.sdd.append(segment);
  } else {
    heli.sdd.seismogram = new seismogram.Seismogram([segment]);
  }
  heli.dirty = true;
}

async function loadHelicorder() {
  heli.loading = true;
  const now = stationNow();
  const dayStart = now.startOf("day");
  heli.day = Interval.fromDateTimes(dayStart, dayStart.plus({ days: 1 }));
  $("heli-day").textContent = `${dayStart.toFormat("yyyy-LL-dd")} UTC`;
  // In pieces of a few hours: each answer stays small whatever the sample rate.
  const records = [];
  const seen = new Set();
  const until = now.plus({ minutes: 1 });
  for (let from = dayStart; from < until; from = from.plus({ hours: HELI_PIECE_HOURS })) {
    const to = DateTime.min(from.plus({ hours: HELI_PIECE_HOURS }), until);
    // A record across a piece's end comes in both answers: keep it once.
    for (const r of await fetchRecords(from, to, heli.codes)) {
      const key = r.header.startTime.toMillis();
      if (seen.has(key)) continue;
      seen.add(key);
      records.push(r);
    }
  }
  const seis = miniseed.seismogramPerChannel(records).find((s) => s.codes() === heli.codes);
  heli.sdd = seis ? seismogram.SeismogramDisplayData.fromSeismogram(seis) : new seismogram.SeismogramDisplayData(heli.day);
  heli.sdd.timeRange = heli.day;
  const config = new helicorder.HelicorderConfig(heli.day);
  config.numLines = (24 * 60) / heli.minutes;
  config.maxHeight = HELI_HEIGHT;
  config.lineSeisConfig.minHeight = 8;
  config.title = heli.codes;
  const element = new helicorder.Helicorder([heli.sdd], config);
  $("heli").replaceChildren(element);
  heli.element = element;
  heli.loading = false;
  const pending = heli.pending;
  heli.pending = [];
  for (const r of pending) heliAppend(r);
  monitor.heliLoaded += 1;
}

function startHelicorder(channels) {
  const select = $("heli-channel");
  for (const c of channels) {
    const option = document.createElement("option");
    option.value = channelCodes(c);
    option.textContent = channelCodes(c);
    select.appendChild(option);
  }
  heli.codes = select.value;
  select.addEventListener("change", () => {
    heli.codes = select.value;
    loadHelicorder();
  });
  $("heli-minutes").addEventListener("change", (e) => {
    heli.minutes = Number(e.target.value);
    loadHelicorder();
  });
  setInterval(() => {
    if (heli.dirty && heli.element) {
      heli.dirty = false;
      heli.element.seisDataUpdated();
    }
  }, HELI_REDRAW_MS);
  return loadHelicorder();
}

// What the page has drawn, for scripts and tests that drive the page.
const monitor = { status: null, events: [], packets: 0, heliLoaded: 0, plotted: 0, live: null, heli, miniseed };
window.orvexMonitor = monitor;

async function main() {
  pollState();
  pollEvents();
  window.addEventListener("hashchange", showPlotFromHash);
  const { networks, channels } = await loadChannels();
  monitor.channels = channels.map(channelCodes);
  // The station's time before the first record arrives: its latest clock step.
  if (monitor.status && monitor.status.time) noteStationTime(DateTime.fromISO(monitor.status.time, { zone: "utc" }));
  else {
    const response = await fetchOk("/status.json");
    const s = await response.json();
    if (s.time) noteStationTime(DateTime.fromISO(s.time, { zone: "utc" }));
  }
  startLive(networks, channels);
  await startHelicorder(channels);
  showPlotFromHash();
}

main();
