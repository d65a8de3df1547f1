// The browser figures of `make bench` (bench/bench.py): the site in Debian's headless Chromium
// at 1920x1080 (ratio 1), served as plain files. Prints one JSON object:
//   load_ms          navigation start to the first picture on the canvas (median of 3 loads)
//   steps_per_s      simulation steps per second over SECONDS, after a second of warm-up
//   pictures_per_s   pictures put on the canvas per second, display_per_s the display's frames
//   main_busy_share  the page's main thread: task time over wall time in the same span
//
//   node browser_bench.mjs SITE NODE_MODULES [SECONDS]   (SITE: build-web/site/)
import path from 'node:path';
import fs from 'node:fs';
import os from 'node:os';
import {pathToFileURL} from 'node:url';
import {serve} from '../tests/support/serve.mjs';
import {CHROMIUM_ARGS} from '../tests/support/chromium.mjs';

const [site, modules, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 5);
const {chromium} = await import(pathToFileURL(path.join(modules, 'playwright-core', 'index.mjs')).href);
const {server, url} = await serve(site);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
  viewport: {width: 1920, height: 1080}, deviceScaleFactor: 1,
});
const poll = {timeout: 60000, polling: 20};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const loads = [];
const phases = []; // program loaded, start-up done, first picture: ms after navigation
for (let i = 0; i < 3; i++) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.quorvelantix.firstPicture > 0, null, poll);
  const t = await page.evaluate(() => window.quorvelantix);
  loads.push(t.firstPicture);
  phases.push([t.loaded, t.startedUp, t.firstPicture].map(Math.round));
  await page.close();
}

const page = await context.newPage();
const session = await context.newCDPSession(page);
await session.send('Performance.enable');
await page.goto(url);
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
  load_ms: median(loads), loads_ms: loads, load_phases_ms: phases,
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
