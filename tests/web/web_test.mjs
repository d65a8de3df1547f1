// The browser suite: the web build's site (build-web/site/) served as plain files, without
// isolation headers, in Debian's headless Chromium driven through the DevTools protocol
// (playwright-core, pinned in package-lock.json).
//
//   node web_test.mjs SITE HEADLESS NODE_MODULES
//
// SITE: build-web/site/; HEADLESS: the snapshot tool the pictures are compared with; NODE_MODULES:
// where `npm ci` put the driver. Every wait polls for what it waits for, with a generous deadline.
import test from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {serve} from '../support/serve.mjs';
import {CHROMIUM_ARGS} from '../support/chromium.mjs';
import {decodePng} from './png.mjs';

const [site, headless, modules] = process.argv.slice(2);
const {chromium} = await import(pathToFileURL(path.join(modules, 'playwright-core', 'index.mjs')).href);

const DEADLINE = 60000;
// The page's pace when it is given none, in steps a second.
const DEFAULT_PACE = 10000;

// The site; beside it a copy that lacks its WebAssembly (a failed load), and one whose host sends
// the WebAssembly as application/octet-stream (which the browser does not compile as it streams).
const SITE_FILES = ['index.html', 'page.js', 'canvas.js', 'quorvelantix.js', 'quorvelantix.wasm', 'favicon.png',
                    'manifest.webmanifest', 'icon-192.png', 'icon-512.png', 'icon-maskable-512.png', 'sw.js'];
const FELT = [2, 151, 57];
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-site-'));
fs.mkdirSync(path.join(root, 'missing-wasm'));
fs.mkdirSync(path.join(root, 'plain-type'));
for (const name of SITE_FILES) {
  fs.copyFileSync(path.join(site, name), path.join(root, name));
  fs.copyFileSync(path.join(site, name), path.join(root, 'plain-type', name));
  if (name !== 'quorvelantix.wasm') fs.copyFileSync(path.join(site, name), path.join(root, 'missing-wasm', name));
}
const {server, url} = await serve(root, {types: {'/plain-type/quorvelantix.wasm': 'application/octet-stream'}});
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
  viewport: {width: 800, height: 600},
});

test.after(async () => {
  await browser.close();
  server.close();
  fs.rmSync(profile, {recursive: true, force: true});
  fs.rmSync(root, {recursive: true, force: true});
});

// A browser that cannot hand a canvas to a worker: the page puts the pixels itself.
const NO_OFFSCREEN = () => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; };

// A page at this viewport and device pixel ratio, with its console errors collected.
async function open(width, height, scale, query = '', init = null) {
  const page = await browser.newPage();
  if (init) await page.addInitScript(init);
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.emulateMedia({colorScheme: 'light'});
  const session = await browser.newCDPSession(page);
  await session.send('Emulation.setDeviceMetricsOverride',
                     {width, height, deviceScaleFactor: scale, mobile: false});
  await page.goto(url + query);
  return {page, errors, session};
}

const stats = (page) => page.evaluate(() => ({...window.quorvelantix}));

// Waits here, in the test, until `condition()` holds, with the same deadline.
async function poll(condition, failure) {
  for (const end = Date.now() + DEADLINE; !condition();) {
    assert.ok(Date.now() < end, failure);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
const until = (page, fn, arg) => page.waitForFunction(fn, arg, {timeout: DEADLINE, polling: 20});

// The canvas's pixels as RGB bytes, rows top-down, wherever they are drawn (the worker's canvas or
// the page's).
async function canvasRgb(page) {
  const b64 = await page.evaluate(async () => {
    const data = await window.quorvelantixPixels();
    const rgb = new Uint8Array((data.length / 4) * 3);
    for (let i = 0, j = 0; i < data.length; i += 4, j += 3) {
      rgb[j] = data[i]; rgb[j + 1] = data[i + 1]; rgb[j + 2] = data[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(b64, 'base64');
}

function blank(rgb, width, boxes) {
  for (const [x, y, w, h] of boxes)
    for (let row = Math.max(y, 0); row < y + h; row++)
      rgb.fill(0, (row * width + Math.max(x, 0)) * 3, (row * width + x + w) * 3);
  return rgb;
}

function headlessPicture(width, height, seed, frames) {
  const file = path.join(os.tmpdir(), `qv-web-${process.pid}-${width}x${height}-${frames}.ppm`);
  const state = file.replace(/ppm$/, 'json');
  const run = spawnSync(headless, ['--screen', `${width}x${height}`, '--seed', String(seed),
                                   '--frames', String(frames), '--window-ppm', file, '--state-json', state],
                        {timeout: DEADLINE});
  assert.equal(run.status, 0, `${headless} failed: ${run.stderr}`);
  const ppm = fs.readFileSync(file);
  const dump = JSON.parse(fs.readFileSync(state, 'utf8'));
  const readout = dump.readout;
  const balls = dump.balls.map((b) => `${b.X} ${b.Y} ${b.VX} ${b.VY}\n`).join('');
  fs.rmSync(file);
  fs.rmSync(state);
  const header = ppm.subarray(0, 40).toString('latin1').match(/^P6\n(\d+) (\d+)\n255\n/);
  assert.ok(header, 'the snapshot tool wrote no PPM');
  assert.deepEqual([+header[1], +header[2]], [width, height]);
  return {pixels: Buffer.from(ppm.subarray(header[0].length)), readout, balls};
}

function firstDifference(a, b, width, names = ['page', 'snapshot tool']) {
  if (a.length !== b.length) return `${names[0]} has ${a.length} bytes, ${names[1]} ${b.length}`;
  for (let i = 0; i < a.length; i++)
    if (a[i] !== b[i]) {
      const pixel = Math.floor(i / 3);
      return `first differing pixel at (${pixel % width}, ${Math.floor(pixel / width)}): ` +
             `${names[0]} ${a.subarray(pixel * 3, pixel * 3 + 3).join(',')}, ${names[1]} ${b.subarray(pixel * 3, pixel * 3 + 3).join(',')}`;
    }
  return null;
}

// The folder is what a static host is given (and what the zip holds): the site's files alone.
test('the site folder holds the site\'s files and nothing else', () => {
  assert.deepEqual(fs.readdirSync(site).sort(), [...SITE_FILES].sort());
});

// What the browser installs: the manifest as Chromium reads it, its icons as drawn, and Chromium's
// own verdict on whether the site can be installed.
test('the site can be installed: its manifest, its icons, and no installability error', async () => {
  const {page, errors, session} = await open(1024, 768, 1);
  await until(page, () => window.quorvelantix.pictures > 0);
  const manifest = await session.send('Page.getAppManifest');
  assert.equal(new URL(manifest.url).pathname, '/manifest.webmanifest');
  assert.deepEqual(manifest.errors, []);
  const data = JSON.parse(manifest.data);
  assert.equal(data.name, 'quorvelantix');
  assert.equal(data.display, 'fullscreen');
  assert.deepEqual(data.display_override, ['fullscreen', 'standalone']);
  assert.equal(new URL(data.start_url, manifest.url).href, url);
  assert.equal(new URL(data.scope, manifest.url).href, url);
  const felt = '#' + FELT.map((v) => v.toString(16).padStart(2, '0')).join('');
  assert.equal(data.background_color, felt);
  assert.equal(data.theme_color, felt);
  assert.deepEqual(data.icons.map((i) => [i.src, i.sizes, i.purpose]),
                   [['icon-192.png', '192x192', 'any'], ['icon-512.png', '512x512', 'any'],
                    ['icon-maskable-512.png', '512x512', 'maskable']]);
  for (const icon of data.icons) {
    const response = await page.request.get(new URL(icon.src, manifest.url).href);
    assert.equal(response.headers()['content-type'], 'image/png', icon.src);
    const png = decodePng(await response.body());
    const side = Number(icon.sizes.split('x')[0]);
    assert.deepEqual([png.width, png.height], [side, side], icon.src);
    // The red ball is in every icon, a tenth of it at least.
    let red = 0;
    for (let i = 0; i < png.rgb.length; i += 3) if (png.rgb[i] > 100 && png.rgb[i] > png.rgb[i + 1] + 60) red++;
    assert.ok(red > side * side / 10, `${icon.src}: ${red} red pixels of ${side * side}`);
    if (icon.purpose !== 'maskable') continue;
    // The felt to every edge, and the ball within the middle circle (80 % of the side) that every
    // platform's mask keeps.
    let outside = 0, edgesFelt = true;
    for (let y = 0; y < side; y++) {
      for (let x = 0; x < side; x++) {
        const i = 3 * (y * side + x);
        const isFelt = png.rgb[i] === FELT[0] && png.rgb[i + 1] === FELT[1] && png.rgb[i + 2] === FELT[2];
        if ((x === 0 || y === 0 || x === side - 1 || y === side - 1) && !isFelt) edgesFelt = false;
        if (!isFelt && Math.hypot(x + 0.5 - side / 2, y + 0.5 - side / 2) > 0.4 * side) outside++;
      }
    }
    assert.ok(edgesFelt, 'the maskable icon is felt to its edges');
    assert.equal(outside, 0, 'pixels of the ball outside the maskable icon\'s safe circle');
  }
  // Chromium decides once it has the manifest and its icons.
  let verdict = null;
  const deadline = Date.now() + DEADLINE;
  do {
    verdict = (await session.send('Page.getInstallabilityErrors')).installabilityErrors;
    if (verdict.length === 0) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  } while (Date.now() < deadline);
  assert.deepEqual(verdict, []);
  assert.deepEqual(errors, []);
  await page.close();
});

// A browser profile of its own on a server of its own, which the test can stop: the site from the
// service worker's cache alone. Its requests are listed; hold(pathname) keeps the answers to a
// path back until the returned function is called; versions has the service worker's versions as
// the browser itself has them (the page's view of its registration can lag behind), once a page
// watches them (watch(page)): version id to status.
async function ownBrowser(folder) {
  const held = new Map();
  const served = await serve(folder, {gate: (pathname) => (held.get(pathname) || {}).answer || null});
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS, viewport: {width: 800, height: 600},
  });
  const requests = [];
  served.server.on('request', (request) => requests.push(new URL(request.url, 'http://localhost').pathname));
  const versions = new Map();
  return {
    ...served, context, requests, versions,
    hold(pathname) {
      const gate = {};
      gate.answer = new Promise((resolve) => { gate.release = resolve; });
      held.set(pathname, gate);
      return () => { held.delete(pathname); gate.release(); };
    },
    async watch(page) {
      const session = await context.newCDPSession(page);
      session.on('ServiceWorker.workerVersionUpdated', (e) => {
        for (const v of e.versions) versions.set(Number(v.versionId), v.status);
      });
      await session.send('ServiceWorker.enable');
    },
    // Whether the newest of n versions is activated.
    activated(n) {
      return versions.size === n && versions.get(Math.max(...versions.keys())) === 'activated';
    },
    async close() {
      for (const gate of held.values()) gate.release();
      held.clear();
      await context.close();
      served.server.closeAllConnections();
      served.server.close();
      fs.rmSync(dir, {recursive: true, force: true});
    },
  };
}

// Build B in the folder: build A with another title, a mark in the program's script, and another
// digest.
const B_CACHE = 'quorvelantix-b0b0b0b0b0b0b0b0';
function becomeBuildB(folder) {
  const edit = (name, from, to) => {
    const file = path.join(folder, name);
    const text = fs.readFileSync(file, 'utf8');
    assert.ok(text.includes(from), `${name} holds ${from}`);
    fs.writeFileSync(file, text.replace(from, to));
  };
  edit('index.html', '<title>quorvelantix</title>', '<title>quorvelantix B</title>');
  edit('quorvelantix.js', 'var Module=', "self.qvBuild='B';var Module=");
  edit('sw.js', /const BUILD = '([0-9a-f]+)'/.exec(fs.readFileSync(path.join(folder, 'sw.js'), 'utf8'))[0],
       `const BUILD = '${B_CACHE.slice('quorvelantix-'.length)}'`);
}

// Build A served from a folder of its own to a browser of its own, a page of it running and under
// its service worker: `use(own, page, folder)`.
async function onBuildA(use) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-builds-'));
  for (const name of SITE_FILES) fs.copyFileSync(path.join(site, name), path.join(folder, name));
  const own = await ownBrowser(folder);
  try {
    const page = await own.context.newPage();
    await own.watch(page);
    await page.goto(own.url);
    await until(page, () => window.quorvelantix.pictures > 3);
    await controlled(page);
    await use(own, page, folder);
  } finally {
    await own.close();
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

// Asks the page's registration to look for a new build.
const update = (page) => page.evaluate(async () => {
  const r = await navigator.serviceWorker.getRegistration();
  await r.update();
  return r.scope;
});

const controlled = (page) => until(page, () => navigator.serviceWorker && navigator.serviceWorker.controller !== null);

test('after one visit the site runs with its server stopped, and a fixed run is the same', async () => {
  const own = await ownBrowser(site);
  try {
    const page = await own.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(own.url);
    await until(page, () => window.quorvelantix.pictures > 3);
    await controlled(page);
    // The server itself goes, not only the browser's connection.
    own.server.closeAllConnections();
    await new Promise((resolve) => own.server.close(resolve));
    await assert.rejects(fetch(own.url), 'the server still answers');

    await page.reload();
    await until(page, () => window.quorvelantix.pictures > 3);
    const first = (await stats(page)).steps;
    await until(page, (before) => window.quorvelantix.steps > before + 1000, first);
    const wasm = await page.evaluate(async () => (await fetch('quorvelantix.wasm')).headers.get('content-type'));
    assert.equal(wasm, 'application/wasm');

    const [width, height, frames] = [800, 600, 40];
    await page.goto(own.url + `?seed=3&frames=${frames}`);
    await until(page, () => window.quorvelantix.final);
    const s = await stats(page);
    assert.deepEqual([s.exitCode, s.steps, s.width, s.height], [0, frames * 11, width, height]);
    const tool = headlessPicture(width, height, 3, frames);
    assert.equal(s.balls, tool.balls);
    const difference = firstDifference(blank(await canvasRgb(page), width, s.boxes), blank(tool.pixels, width, s.boxes),
                                       width);
    assert.equal(difference, null, difference);
    assert.deepEqual([...errors, ...s.errors], []);
  } finally {
    await own.close();
  }
});

// Build B is build A with another title and another digest. A page of A keeps A's files, also for
// a Worker it starts after B has taken over; the next load is B, whole.
test('a new build takes over at the next load, and the files of two builds never meet', () => onBuildA(async (own, page, folder) => {
  assert.equal(await page.title(), 'quorvelantix');

  becomeBuildB(folder);
  own.requests.length = 0;

  // B's worker installs and takes over while the page of A runs: a second version, activated.
  assert.equal(own.versions.size, 1);
  assert.equal(await update(page), own.url);
  await poll(() => own.activated(2), 'build B\'s service worker was not activated');
  // A new viewport size: the page of A starts a new Worker, which must be A's.
  await page.setViewportSize({width: 640, height: 480});
  await until(page, () => window.quorvelantix.runs === 2 && window.quorvelantix.pictures > 3);
  assert.equal(await page.title(), 'quorvelantix');
  const aScript = await page.evaluate(async () => (await fetch('quorvelantix.js')).text());
  assert.ok(!aScript.includes("qvBuild='B'"), 'the page of build A got build B\'s program');

  // The next load is B, whole: its page and its program.
  await page.reload();
  await until(page, () => window.quorvelantix.pictures > 3);
  assert.equal(await page.title(), 'quorvelantix B');
  const bScript = await page.evaluate(async () => (await fetch('quorvelantix.js')).text());
  assert.ok(bScript.includes("qvBuild='B'"), 'the page of build B got build A\'s program');
  // Every file of B came from the server once, when B's worker installed; nothing else was
  // fetched from it meanwhile.
  const fetched = own.requests.filter((p) => p !== '/sw.js').sort();
  const expected = SITE_FILES.filter((n) => n !== 'sw.js').map((n) => '/' + n).sort();
  assert.deepEqual(fetched, expected);
}));

// A page of build A loaded while build B's worker is still filling its cache: B's cache stays
// whole, and once B has taken over the site runs offline as B.
test('a load while a new build installs leaves the new build\'s files whole, offline too', () => onBuildA(async (own, page, folder) => {
  // B installs, and its WebAssembly is slow to come.
  becomeBuildB(folder);
  const release = own.hold('/quorvelantix.wasm');
  own.requests.length = 0;
  await update(page);
  await poll(() => own.requests.includes('/quorvelantix.wasm'), 'build B\'s install fetched no WebAssembly');
  assert.equal(own.versions.size, 2);
  assert.notEqual(own.versions.get(Math.max(...own.versions.keys())), 'activated');

  // Meanwhile the page loads again: still A.
  await page.reload();
  await until(page, () => window.quorvelantix.pictures > 3);
  assert.equal(await page.title(), 'quorvelantix');

  release();
  await poll(() => own.activated(2), 'build B\'s service worker was not activated');
  const cached = await page.evaluate(async (name) => (await caches.has(name) ?
    (await (await caches.open(name)).keys()).map((r) => new URL(r.url).pathname) : null), B_CACHE);
  assert.deepEqual(cached && cached.sort(), SITE_FILES.filter((n) => n !== 'sw.js').map((n) => '/' + n).sort());

  own.server.closeAllConnections();
  await new Promise((resolve) => own.server.close(resolve));
  await page.reload();
  await until(page, () => window.quorvelantix.pictures > 3);
  assert.equal(await page.title(), 'quorvelantix B');
}));

// ---- On a phone: touch, a device pixel ratio of 2.625 or 3, the screen kept on ----------------

// The Screen Wake Lock as the page uses it, watched: every request and every release counted, the
// sentinel a stand-in (headless Chromium has no screen to keep on).
const WATCH_WAKE_LOCK = () => {
  window.qvWake = {requests: 0, releases: 0, held: 0};
  const lock = {
    request(type) {
      window.qvWake.requests++;
      window.qvWake.held++;
      const sentinel = new EventTarget();
      let released = false;
      sentinel.type = type;
      sentinel.release = () => {
        if (!released) {
          released = true;
          window.qvWake.releases++;
          window.qvWake.held--;
          sentinel.dispatchEvent(new Event('release'));
        }
        return Promise.resolve();
      };
      return Promise.resolve(sentinel);
    },
  };
  Object.defineProperty(Navigator.prototype, 'wakeLock', {get: () => lock, configurable: true});
};

async function openPhone(width, height, scale, query = '', init = WATCH_WAKE_LOCK) {
  const page = await browser.newPage();
  if (init) await page.addInitScript(init);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const session = await browser.newCDPSession(page);
  await session.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: scale, mobile: true});
  await session.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
  await page.goto(url + query);
  return {page, errors, session};
}

const touch = (session, type, points) =>
  session.send('Input.dispatchTouchEvent', {type, touchPoints: points.map(([x, y], id) => ({x, y, id}))});

for (const [width, height, scale] of [[390, 844, 3], [412, 915, 2.625]]) {
  test(`a phone at ${width}x${height}, ratio ${scale}: the canvas in device pixels, and a fixed run is the snapshot tool's`, async () => {
    const {page, errors} = await openPhone(width, height, scale, '?seed=3&frames=3');
    await until(page, () => window.quorvelantix.final);
    const s = await stats(page);
    const [deviceWidth, deviceHeight] = [Math.round(width * scale), Math.round(height * scale)];
    assert.deepEqual([s.width, s.height, s.scale], [deviceWidth, deviceHeight, scale]);
    const size = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      return [r.width, r.height, visualViewport.width, visualViewport.height];
    });
    assert.deepEqual(size, [width, height, width, height]);
    const tool = headlessPicture(deviceWidth, deviceHeight, 3, 3);
    assert.equal(s.balls, tool.balls);
    const difference = firstDifference(blank(await canvasRgb(page), deviceWidth, s.boxes),
                                       blank(tool.pixels, deviceWidth, s.boxes), deviceWidth);
    assert.equal(difference, null, difference);
    assert.deepEqual([...errors, ...s.errors], []);
    await page.close();
  });
}

test('a phone: a pinch and a swipe neither end the toy nor zoom; a tap ends it; the screen is kept on until then', async () => {
  const {page, errors, session} = await openPhone(390, 844, 3);
  await until(page, () => window.quorvelantix.pictures > 3 && window.qvWake.held === 1);
  assert.equal((await stats(page)).hint, true, 'the full-screen hint was not shown');
  assert.match(await page.evaluate(() => document.getElementById('status').textContent), /install/i);
  // A pinch: one finger, a second, both apart, both up.
  await touch(session, 'touchStart', [[150, 400]]);
  await touch(session, 'touchStart', [[150, 400], [240, 440]]);
  await touch(session, 'touchMove', [[120, 380], [280, 470]]);
  await touch(session, 'touchMove', [[90, 360], [320, 500]]);
  await touch(session, 'touchEnd', []);
  // A swipe: one finger that moves.
  await touch(session, 'touchStart', [[200, 600]]);
  await touch(session, 'touchMove', [[200, 500]]);
  await touch(session, 'touchMove', [[200, 300]]);
  await touch(session, 'touchEnd', []);
  const before = (await stats(page)).steps;
  await until(page, (steps) => window.quorvelantix.steps > steps + 1000, before);
  const after = await page.evaluate(() => ({ended: window.quorvelantix.ended, zoom: visualViewport.scale,
                                            x: scrollX, y: scrollY, runs: window.quorvelantix.runs}));
  assert.deepEqual(after, {ended: false, zoom: 1, x: 0, y: 0, runs: 1});
  // The tab hidden and shown again: the browser lets go of a lock while the page is hidden, and the
  // page asks again once it is visible.
  const showing = (state) => page.evaluate((visibility) => {
    Object.defineProperty(document, 'visibilityState', {get: () => visibility, configurable: true});
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
  await showing('hidden');
  await until(page, () => window.qvWake.held === 0);
  await showing('visible');
  await until(page, () => window.qvWake.held === 1 && window.qvWake.requests === 2);
  // A tap.
  await touch(session, 'touchStart', [[195, 420]]);
  await touch(session, 'touchEnd', []);
  await until(page, () => window.quorvelantix.ended);
  const s = await stats(page);
  assert.equal(s.exitCode, 0);
  await until(page, () => window.qvWake.held === 0);
  const wake = await page.evaluate(() => window.qvWake);
  assert.deepEqual(wake, {requests: 2, releases: 2, held: 0});
  assert.deepEqual([...errors, ...s.errors], []);
  await page.close();
});

test('a phone turned: the toy starts afresh at the new size', async () => {
  const {page, session} = await openPhone(390, 844, 3);
  await until(page, () => window.quorvelantix.pictures > 3);
  await session.send('Emulation.setDeviceMetricsOverride', {width: 844, height: 390, deviceScaleFactor: 3, mobile: true,
                                                             screenOrientation: {type: 'landscapePrimary', angle: 90}});
  await until(page, () => window.quorvelantix.runs === 2 && window.quorvelantix.pictures > 3);
  const s = await stats(page);
  assert.deepEqual([s.width, s.height, s.ended], [2532, 1170, false]);
  await page.close();
});

test('the page loads from a plain host, not cross-origin isolated, without console errors', async () => {
  const {page, errors} = await open(1024, 768, 1);
  await until(page, () => window.quorvelantix.pictures > 3);
  assert.equal(await page.evaluate(() => window.crossOriginIsolated), false);
  assert.equal(await page.evaluate(() => typeof SharedArrayBuffer === 'function' && window.crossOriginIsolated), false);
  assert.equal(await page.evaluate(() => document.getElementById('status').hidden), true);
  assert.deepEqual(errors, []);
  assert.deepEqual((await stats(page)).errors, []);
  await page.close();
});

for (const [width, height, scale] of [[1024, 768, 1], [960, 540, 2]]) {
  test(`the canvas covers a ${width}x${height} viewport at device pixel ratio ${scale} in device pixels`, async () => {
    const {page, errors} = await open(width, height, scale);
    await until(page, () => window.quorvelantix.pictures > 0);
    const c = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const r = canvas.getBoundingClientRect();
      return {width: canvas.width, height: canvas.height, left: r.left, top: r.top, cssWidth: r.width,
              cssHeight: r.height, dpr: devicePixelRatio};
    });
    assert.deepEqual(c, {width: width * scale, height: height * scale, left: 0, top: 0, cssWidth: width,
                         cssHeight: height, dpr: scale});
    const s = await stats(page);
    assert.deepEqual([s.width, s.height, s.scale], [width * scale, height * scale, scale]);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

// CSS-pixel sizes of the viewport, its device pixel ratio, the frames to run, whether the worker
// draws on the canvas (else the page does), the copy of the site, and the pace (null: the default,
// 10,000 steps a second; 'max' where the run is long).
const PICTURES = [
  [1024, 768, 1, 1, true, '', null],
  [1024, 768, 1, 40, true, '', null],
  [1024, 768, 1, 40, false, '', null],
  [960, 540, 2, 7, true, '', null],
  [960, 540, 2, 7, false, '', null],
  [333, 211, 1, 25, true, '', null],
  [800, 600, 1, 400, true, '', null],
  [800, 600, 1, 400, false, '', 'max'],
  [640, 360, 1, 20000, true, '', 'max'],
  [640, 360, 1, 40, true, 'plain-type/', null],
];
for (const [width, height, scale, frames, handOver, folder, pace] of PICTURES) {
  const drawer = handOver ? 'the worker draws' : 'the page draws';
  const host = folder ? ', the .wasm sent as application/octet-stream' : '';
  const paced = pace ? `steps-per-second=${pace}` : 'paced by default';
  const query = `${folder}?seed=3&frames=${frames}` + (pace ? `&steps-per-second=${pace}` : '');
  test(`?seed=3&frames=${frames} at ${width}x${height} (ratio ${scale}, ${drawer}${host}, ${paced}) is the snapshot tool's picture`, async () => {
    const {page, errors} = await open(width, height, scale, query, handOver ? null : NO_OFFSCREEN);
    await until(page, () => window.quorvelantix.final);
    const s = await stats(page);
    assert.equal(s.offscreen, handOver);
    assert.equal(s.exitCode, 0);
    assert.equal(s.steps, frames * 11);
    // Paced, a picture shows the last of the frames due by then, the only one composed; at full
    // speed, every frame is.
    if (pace === 'max') assert.equal(s.frames, frames);
    else assert.ok(s.frames >= 1 && s.frames <= frames, `${s.frames} frames drawn of ${frames}`);
    // Paced, the run's steps take their time: from the program's start to its end.
    if (!pace) assert.ok(s.seconds >= frames * 11 / DEFAULT_PACE, `${s.steps} steps in ${s.seconds} s`);
    const deviceWidth = width * scale, deviceHeight = height * scale;
    // The readout: two boxes at (10, 10) and (10, 30) times the ratio, white with dark text.
    assert.equal(s.boxes.length, 2);
    assert.deepEqual(s.boxes.map((b) => [b[0], b[1]]), [[10 * scale, 10 * scale], [10 * scale, 30 * scale]]);
    const canvas = await canvasRgb(page);
    for (const [x, y, w, h] of s.boxes) {
      let white = 0, dark = 0;
      for (let row = y; row < Math.min(y + h, deviceHeight); row++)
        for (let col = x; col < Math.min(x + w, deviceWidth); col++) {
          const i = (row * deviceWidth + col) * 3;
          const sum = canvas[i] + canvas[i + 1] + canvas[i + 2];
          if (sum === 765) white++;
          if (sum < 200) dark++;
        }
      assert.ok(white > w * h / 3 && dark > 0, `the readout box at ${x},${y} is not dark text on white`);
    }
    const tool = headlessPicture(deviceWidth, deviceHeight, 3, frames);
    assert.deepEqual(s.readout, tool.readout);
    // Every bit of the balls' state, as the x87 computed it.
    assert.match(s.balls, /^(\S+ \S+ \S+ \S+\n){2}$/);
    assert.equal(s.balls, tool.balls);
    const expected = blank(tool.pixels, deviceWidth, s.boxes);
    const got = blank(canvas, deviceWidth, s.boxes);
    assert.equal(got.length, expected.length);
    const difference = firstDifference(got, expected, deviceWidth);
    assert.equal(difference, null, difference);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

// The canvas the page shows is the one the worker drew: a screenshot of the page, in device
// pixels, is byte for byte the canvas's pixels (the readout included).
for (const handOver of [true, false]) {
  test(`the page shows what is drawn on its canvas (${handOver ? 'the worker draws' : 'the page draws'})`, async () => {
    const {page, errors, session} = await open(640, 360, 2, '?seed=5&frames=30', handOver ? null : NO_OFFSCREEN);
    await until(page, () => window.quorvelantix.final);
    // The line that says the toy has ended covers the bottom: the rows above it are compared.
    const rows = await page.evaluate(() => Math.floor(document.getElementById('status').getBoundingClientRect().top * 2));
    assert.ok(rows > 600, `the status line starts at device row ${rows}`);
    const canvas = (await canvasRgb(page)).subarray(0, rows * 1280 * 3);
    let shot = null, seen = null;
    // A screenshot waits for a composited frame; the last picture may take one more to arrive.
    for (let i = 0; i < 50; i++) {
      const {data} = await session.send('Page.captureScreenshot', {format: 'png'});
      shot = decodePng(Buffer.from(data, 'base64'));
      seen = shot.rgb.subarray(0, rows * 1280 * 3);
      if (seen.equals(canvas)) break;
    }
    assert.deepEqual([shot.width, shot.height], [1280, 720]);
    const difference = firstDifference(seen, canvas, 1280, ['screenshot', 'canvas']);
    assert.equal(difference, null, difference);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('the balls move; right and middle clicks, the wheel and keys do not end the toy; a left click does', async () => {
  const {page, errors} = await open(800, 600, 1);
  await until(page, () => window.quorvelantix.pictures > 2);
  const first = await canvasRgb(page);
  const boxes = (await stats(page)).boxes;
  await until(page, () => window.quorvelantix.pictures > 10);
  let moved = false;
  for (let i = 0; i < 100 && !moved; i++) {
    const now = await canvasRgb(page);
    moved = Buffer.compare(blank(now, 800, boxes), blank(Buffer.from(first), 800, boxes)) !== 0;
  }
  assert.ok(moved, 'the picture outside the readout never changed');

  const inputs = [
    () => page.mouse.click(400, 300, {button: 'right'}),
    () => page.mouse.click(400, 300, {button: 'middle'}),
    async () => { await page.mouse.move(400, 300); await page.mouse.wheel(0, 120); },
    () => page.keyboard.press('KeyA'),
    () => page.keyboard.press('Escape'),
  ];
  for (const input of inputs) {
    const before = (await stats(page)).frames;
    await input();
    // Still running: the frames go on after the input.
    await until(page, (n) => window.quorvelantix.frames > n + 50 || window.quorvelantix.ended, before);
    assert.equal((await stats(page)).ended, false);
  }
  assert.equal((await stats(page)).runs, 1);

  await page.mouse.click(400, 300, {button: 'left'});
  await until(page, () => window.quorvelantix.final);
  const ended = await stats(page);
  assert.equal(ended.exitCode, 0);
  assert.match(await page.evaluate(() => document.getElementById('status').textContent), /ended.*[Rr]eload/);
  const last = await canvasRgb(page);
  // Sixty display frames later nothing more was drawn, and the worker took no step.
  await page.evaluate(() => new Promise((resolve) => {
    let n = 0;
    const next = () => (++n === 60 ? resolve() : requestAnimationFrame(next));
    requestAnimationFrame(next);
  }));
  const later = await stats(page);
  assert.deepEqual([later.frames, later.steps, later.pictures], [ended.frames, ended.steps, ended.pictures]);
  assert.equal(Buffer.compare(await canvasRgb(page), last), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a new viewport size starts the toy afresh on a canvas of the new size', async () => {
  const {page, session} = await open(640, 480, 1);
  await until(page, () => window.quorvelantix.pictures > 2);
  await session.send('Emulation.setDeviceMetricsOverride', {width: 500, height: 400, deviceScaleFactor: 2, mobile: false});
  await until(page, () => window.quorvelantix.runs === 2 && window.quorvelantix.pictures > 2);
  const c = await page.evaluate(() => [document.getElementById('screen').width, document.getElementById('screen').height]);
  assert.deepEqual(c, [1000, 800]);
  await page.close();
});

// ---- The pace: steps a second as the page is asked, none while it is hidden -------------------

// The steps a second over `span` seconds of the worker's clock, from the page's counters.
async function stepRate(page, span) {
  const a = await stats(page);
  await until(page, (t) => window.quorvelantix.seconds >= t, a.seconds + span);
  const b = await stats(page);
  return (b.steps - a.steps) / (b.seconds - a.seconds);
}

// The pace asked for, and the steps a second it must give (wide bounds: a pace, not a speed).
// `max` is as fast as it goes, far beyond the default pace.
const PACES = [
  ['', DEFAULT_PACE * 0.75, DEFAULT_PACE * 1.05],
  ['?steps-per-second=1000', 750, 1050],
  ['?steps-per-second=100000', 75000, 105000],
  ['?steps-per-second=max', DEFAULT_PACE * 2, Infinity],
];
for (const [query, low, high] of PACES) {
  test(`${query || 'the default pace'}: from ${low} to ${high} steps a second`, async () => {
    const {page, errors} = await open(640, 360, 1, query);
    await until(page, () => window.quorvelantix.pictures > 3);
    const rate = await stepRate(page, 3);
    assert.ok(rate >= low && rate <= high, `${rate} steps a second`);
    const s = await stats(page);
    assert.equal(s.stepsPerSecond, query.endsWith('max') ? 0 : (Number(query.split('=')[1]) || DEFAULT_PACE));
    assert.deepEqual([...errors, ...s.errors], []);
    await page.close();
  });
}

// Headless Chromium keeps every page visible (a minimised window, a tab over it, a frozen
// lifecycle leave document.hidden false): the page is told it is hidden as a browser tells it.
const showing = (page, state) => page.evaluate((visibility) => {
  Object.defineProperty(document, 'visibilityState', {get: () => visibility, configurable: true});
  Object.defineProperty(document, 'hidden', {get: () => visibility === 'hidden', configurable: true});
  document.dispatchEvent(new Event('visibilitychange'));
}, state);

test('a hidden page takes no step; visible again, it goes on from where it was, without a burst', async () => {
  const {page, errors} = await open(640, 360, 1);
  await until(page, () => window.quorvelantix.pictures > 3);
  await showing(page, 'hidden');
  // The steps stand still for a whole second of the worker's clock.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const end = performance.now() + 60000;
    let since = null;
    const look = () => {
      const s = window.quorvelantix;
      if (!since || s.steps !== since.steps) since = {steps: s.steps, seconds: s.seconds};
      if (s.seconds - since.seconds >= 1) return resolve();
      if (performance.now() > end) return reject(new Error(`the steps went on: ${s.steps}`));
      setTimeout(look, 20);
    };
    look();
  }));
  const hidden = await stats(page);
  assert.equal(hidden.ended, false);
  await showing(page, 'visible');
  await until(page, (n) => window.quorvelantix.steps !== n, hidden.steps);
  const first = await stats(page);
  // No more than the steps due since the page was seen again, give or take a frame's.
  const due = DEFAULT_PACE * (first.seconds - hidden.seconds);
  assert.ok(first.steps - hidden.steps <= due + 500,
            `${first.steps - hidden.steps} steps at once after ${first.seconds - hidden.seconds} s`);
  await until(page, (n) => window.quorvelantix.steps > n + 1000, first.steps);
  assert.deepEqual([...errors, ...(await stats(page)).errors], []);
  await page.close();
});

// A pace the page cannot take: one line says why, and the toy does not start.
for (const value of ['50', '1000001', '0', '2.5', '1e4', 'fast', '']) {
  test(`?steps-per-second=${value} says what is wrong and does not start`, async () => {
    const {page, errors} = await open(640, 360, 1, `?steps-per-second=${value}`);
    await until(page, () => !/^Starting/.test(document.getElementById('status').textContent));
    const status = await page.evaluate(() => [document.getElementById('status').textContent,
                                              document.getElementById('status').hidden]);
    assert.deepEqual(status, [`steps-per-second: ${value} is not a whole number from 100 to 1000000, or max`, false]);
    const s = await stats(page);
    assert.deepEqual([s.runs, s.pictures, s.steps], [0, 0, 0]);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

// What a person sees when the toy cannot run: one line on the page, never a blank page.
const BROKEN = [
  ['a browser without WebAssembly', () => { delete window.WebAssembly; }, '', /needs WebAssembly/],
  ['a site whose .wasm is missing', null, 'missing-wasm/', /could not be loaded/],
];
for (const [name, init, folder, line] of BROKEN) {
  test(`${name} shows one line that says so`, async () => {
    const page = await browser.newPage();
    if (init) await page.addInitScript(init);
    await page.goto(url + folder);
    await until(page, () => !document.getElementById('status').hidden &&
                            !/^Starting/.test(document.getElementById('status').textContent));
    assert.match(await page.evaluate(() => document.getElementById('status').textContent), line);
    await page.close();
  });
}
