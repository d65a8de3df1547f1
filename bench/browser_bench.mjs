// The browser figures of `make bench` (bench/bench.py): the site in Debian's headless Chromium
// at 1920x1080 (ratio 1), served as plain files. Prints one JSON object:
//   load_ms          a first visit (a new browser profile, nothing cached): navigation start to the
//                    first picture on the canvas (median of 5 loads); load_phases_ms: when page.js
//                    ran, the Worker was made, its script began, the program was loaded, its
//                    start-up was done and the first picture shown
//   second_visit_ms  the same for a visit after one that left the site in the service worker's
//                    cache (median of 5 loads); second_visit_phases_ms likewise
//   floor_ms, floor_second_ms   the browser's own part of a load: a page whose first script starts a
//                    Worker that compiles the site's .wasm, navigation start to the page hearing
//                    that it is compiled; in new profiles, and again in the same profile (medians
//                    of 5). The toy cannot show a picture before that.
//   loaded           all of the above again with two busy loops beside the browser
//   steps_per_s      simulation steps per second over SECONDS at ?steps-per-second=max, after a
//                    second of warm-up
//   pictures_per_s   pictures put on the canvas per second, display_per_s the display's frames
//   main_busy_share  the page's main thread: task time over wall time in the same span
//
//   node browser_bench.mjs SITE NODE_MODULES [SECONDS]   (SITE: build-web/site/)
import path from 'node:path';
import fs from 'node:fs';
import os from 'node:os';
import {spawn} from 'node:child_process';
import {pathToFileURL} from 'node:url';
import {serve} from '../tests/support/serve.mjs';
import {CHROMIUM_ARGS} from '../tests/support/chromium.mjs';

const [site, modules, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 5);
const {chromium} = await import(pathToFileURL(path.join(modules, 'playwright-core', 'index.mjs')).href);
const {server, url} = await serve(site);
const launch = (dir) => chromium.launchPersistentContext(dir, {
  executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
  viewport: {width: 1920, height: 1080}, deviceScaleFactor: 1,
});
const poll = {timeout: 60000, polling: 20};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const LOADS = 5;

// One load of the page in `browser`: navigation start to the first picture, and its phases.
async function load(browser) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.quorvelantix.firstPicture > 0, null, poll);
  const t = await page.evaluate(() => window.quorvelantix);
  await page.close();
  return {ms: t.firstPicture, phases: [t.started, t.workerMade, t.workerBegan, t.loaded, t.startedUp, t.firstPicture].map(Math.round)};
}

// The floor: the same server, a site of its own beside the toy's files.
const floorSite = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-floor-'));
fs.copyFileSync(path.join(site, 'quorvelantix.wasm'), path.join(floorSite, 'quorvelantix.wasm'));
fs.writeFileSync(path.join(floorSite, 'index.html'), `<!DOCTYPE html><html><head><script>
var worker = new Worker('floor.js');
worker.onmessage = function () { window.floorReady = performance.now(); };
</script></head><body></body></html>`);
fs.writeFileSync(path.join(floorSite, 'floor.js'),
                 "WebAssembly.compileStreaming(fetch('quorvelantix.wasm')).then(function () { postMessage(0); });");
const floorServer = await serve(floorSite);
async function floorLoad(browser) {
  const page = await browser.newPage();
  await page.goto(floorServer.url);
  await page.waitForFunction(() => window.floorReady > 0, null, poll);
  const ms = await page.evaluate(() => window.floorReady);
  await page.close();
  return ms;
}

// A browser in a new profile of its own, for `use`.
async function inNewProfile(use) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
  const browser = await launch(dir);
  try {
    return await use(browser);
  } finally {
    await browser.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// Every kind of load, LOADS of each: the floor (first and again), first visits (each in a new
// profile, nothing cached) and second visits (after one visit, until the service worker controls
// the page, loads from its cache).
async function visits() {
  const floorFirst = [], floorSecond = [], first = [], second = [];
  for (let i = 0; i < LOADS; i++) {
    await inNewProfile(async (browser) => {
      floorFirst.push(await floorLoad(browser));
      floorSecond.push(await floorLoad(browser));
    });
  }
  for (let i = 0; i < LOADS; i++) first.push(await inNewProfile(load));
  await inNewProfile(async (browser) => {
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null,
                               null, poll);
    await page.close();
    for (let i = 0; i < LOADS; i++) second.push(await load(browser));
  });
  return {
    load_ms: median(first.map((l) => l.ms)), loads_ms: first.map((l) => l.ms),
    load_phases_ms: first.map((l) => l.phases),
    second_visit_ms: median(second.map((l) => l.ms)), second_visits_ms: second.map((l) => l.ms),
    second_visit_phases_ms: second.map((l) => l.phases),
    floor_ms: median(floorFirst), floor_second_ms: median(floorSecond),
  };
}

const quiet = await visits();
// The same with two busy loops beside the browser.
const busy = [0, 1].map(() => spawn('sh', ['-c', 'while :; do :; done'], {stdio: 'ignore'}));
let loaded;
try {
  loaded = await visits();
} finally {
  for (const loop of busy) loop.kill('SIGKILL');
}
floorServer.server.close();
fs.rmSync(floorSite, {recursive: true, force: true});

// The running toy as fast as it goes (its steps set beside the native program's), in a profile of
// its own.
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
const context = await launch(profile);
const page = await context.newPage();
const session = await context.newCDPSession(page);
await session.send('Performance.enable');
await page.goto(url + '?steps-per-second=max');
await page.waitForFunction(() => window.quorvelantix.pictures > 0, null, poll);
await page.waitForTimeout(1000); // warm-up, not a wait for a condition
const sample = async () => {
  const {metrics} = await session.send('Performance.getMetrics');
  const task = metrics.find((m) => m.name === 'TaskDuration').value;
  const s = await page.evaluate(() => ({...window.quorvelantix, now: performance.now()}));
  return {task, ...s};
};
const a = await sample();
await page.waitForTimeout(seconds * 1000); // the span measured
const b = await sample();
const wall = (b.now - a.now) / 1000;
const bytes = {};
for (const name of fs.readdirSync(site)) {
  if (fs.statSync(path.join(site, name)).isFile()) bytes[name] = fs.statSync(path.join(site, name)).size;
}
console.log(JSON.stringify({
  ...quiet, loaded,
  steps_per_s: (b.steps - a.steps) / wall,
  frames_per_s: (b.frames - a.frames) / wall,
  pictures_per_s: (b.pictures - a.pictures) / wall,
  display_per_s: (b.displayFrames - a.displayFrames) / wall,
  main_busy_share: (b.task - a.task) / wall,
  seconds: wall, files: bytes,
}));
await context.close();
server.close();
fs.rmSync(profile, {recursive: true, force: true});
