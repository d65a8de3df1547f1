// docs/screenshot-web.png: the page in headless Chromium at device pixel ratio 2.
//   node screenshot.mjs SITE NODE_MODULES OUTPUT
import path from 'node:path';
import fs from 'node:fs';
import os from 'node:os';
import {pathToFileURL} from 'node:url';
import {serve} from '../support/serve.mjs';
import {CHROMIUM_ARGS} from '../support/chromium.mjs';

const [site, modules, output] = process.argv.slice(2);
const {chromium} = await import(pathToFileURL(path.join(modules, 'playwright-core', 'index.mjs')).href);
const {server, url} = await serve(site);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
  viewport: {width: 960, height: 540}, deviceScaleFactor: 2,
});
const page = await context.newPage();
await page.goto(url + '?seed=7&steps-per-second=max');
await page.waitForFunction(() => window.quorvelantix.frames > 3000 && window.quorvelantix.pictures > 30,
                           null, {timeout: 60000, polling: 50});
await page.screenshot({path: output});
await context.close();
server.close();
fs.rmSync(profile, {recursive: true, force: true});
