// The paced page's cost in Debian's headless Chromium at 1920x1080 (ratio 1), beside a floor page
// that puts one 100x100 picture on a full-window canvas at each animation frame. Prints one JSON
// object:
//   floor_cpu, toy_cpu   the browser's processes (all of them: browser, renderer, GPU, utility),
//                        utime + stime over wall time in % of one core, over SECONDS after a second
//                        of warm-up
//   floor_pictures_per_s the floor's animation frames
//   steps_per_s, pictures_per_s, display_per_s   the toy's, from its page's counters
//
//   node browser_pace_bench.mjs SITE NODE_MODULES [SECONDS] [QUERY]   (SITE: build-web/site/)
import path from 'node:path';
import fs from 'node:fs';
import os from 'node:os';
import {pathToFileURL} from 'node:url';
import {serve} from '../tests/support/serve.mjs';
import {CHROMIUM_ARGS} from '../tests/support/chromium.mjs';

const [site, modules, secondsArg, query] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);
const {chromium} = await import(pathToFileURL(path.join(modules, 'playwright-core', 'index.mjs')).href);
const poll = {timeout: 60000, polling: 20};
const ticks = 100; // USER_HZ on Linux

// utime + stime in seconds of every process below this one (the browser and its children).
function childrenCpu() {
  const parents = new Map();
  const cpu = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let fields;
    try {
      fields = fs.readFileSync(`/proc/${name}/stat`, 'utf8').split(')').pop().trim().split(/\s+/);
    } catch {
      continue;
    }
    parents.set(Number(name), Number(fields[1]));
    cpu.set(Number(name), (Number(fields[11]) + Number(fields[12])) / ticks);
  }
  let total = 0;
  for (const [pid, seconds] of cpu) {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) {
      if (p === process.pid) {
        total += seconds;
        break;
      }
    }
  }
  return total;
}

// CPU in % of one core of the browser over `seconds`, and what `counters()` in the page gives
// at the start and at the end.
async function measure(page, counters) {
  await page.waitForTimeout(1000); // warm-up, not a wait for a condition
  const c0 = childrenCpu();
  const a = await page.evaluate(counters);
  const t0 = performance.now();
  await page.waitForTimeout(seconds * 1000); // the span measured
  const b = await page.evaluate(counters);
  const wall = (performance.now() - t0) / 1000;
  return {cpu: (100 * (childrenCpu() - c0)) / wall, a, b, wall};
}

async function inBrowser(use) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
    viewport: {width: 1920, height: 1080}, deviceScaleFactor: 1,
  });
  try {
    return await use(await context.newPage());
  } finally {
    await context.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

const floorSite = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-pace-floor-'));
fs.writeFileSync(path.join(floorSite, 'index.html'), `<!DOCTYPE html><html><head><style>
html, body { margin: 0; height: 100%; overflow: hidden; background: #000; }
canvas { display: block; width: 100vw; height: 100vh; }
</style></head><body><canvas></canvas><script>
var canvas = document.querySelector('canvas');
canvas.width = innerWidth * devicePixelRatio;
canvas.height = innerHeight * devicePixelRatio;
var context = canvas.getContext('2d', {alpha: false});
var picture = context.createImageData(100, 100);
for (var i = 0; i < picture.data.length; i += 4) {
  picture.data[i] = 0x02; picture.data[i + 1] = 0x97; picture.data[i + 2] = 0x39; picture.data[i + 3] = 255;
}
window.floorFrames = 0;
function frame() {
  var n = ++window.floorFrames;
  context.putImageData(picture, (n * 7) % (canvas.width - 100), (n * 3) % (canvas.height - 100));
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>`);
const floorServer = await serve(floorSite);
const floor = await inBrowser(async (page) => {
  await page.goto(floorServer.url);
  await page.waitForFunction(() => window.floorFrames > 0, null, poll);
  return measure(page, () => window.floorFrames);
});
floorServer.server.close();
fs.rmSync(floorSite, {recursive: true, force: true});

const {server, url} = await serve(site);
const toy = await inBrowser(async (page) => {
  await page.goto(url + (query || ''));
  await page.waitForFunction(() => window.quorvelantix.pictures > 0, null, poll);
  return measure(page, () => ({...window.quorvelantix}));
});
server.close();

console.log(JSON.stringify({
  floor_cpu: floor.cpu, floor_pictures_per_s: (floor.b - floor.a) / floor.wall,
  toy_cpu: toy.cpu,
  steps_per_s: (toy.b.steps - toy.a.steps) / toy.wall,
  pictures_per_s: (toy.b.pictures - toy.a.pictures) / toy.wall,
  display_per_s: (toy.b.displayFrames - toy.a.displayFrames) / toy.wall,
  seconds: toy.wall,
}));
