// pcweb over TLS in a real browser: headless Chromium opens the page on
// https with a certificate the test makes (self-signed, so its errors are
// ignored), and the program's socket is a wss one that brings its screen.
//   node tls_browser_test.mjs PCWEB CHROMIUM WEB-DIR
// WEB-DIR holds the node_modules with playwright-core (pcweb/web).
import { execFileSync, spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, done } from './browser_common.mjs';

const [pcwebPath, chromiumPath, webDir] = process.argv.slice(2);
const require = createRequire(path.resolve(webDir, 'package.json'));
const { chromium } = require('playwright-core');
const deadline = 20000;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_tls_browser_'));
const cert = path.join(dir, 'cert.pem');
const key = path.join(dir, 'key.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
  '-days', '2', '-subj', '/CN=127.0.0.1', '-keyout', key, '-out', cert], { stdio: 'ignore' });
fs.chmodSync(key, 0o600);
const classDir = path.join(dir, 'class');
fs.mkdirSync(classDir);
// Run as root (as in CI), pcweb runs the programs as another account.
const account = process.getuid() === 0 ? ['--user', 'nobody'] : [];
if (account.length > 0) {
  fs.chmodSync(dir, 0o711);
  const id = (flag) => Number(execFileSync('id', [flag, 'nobody'], { encoding: 'utf8' }));
  fs.chownSync(classDir, id('-u'), id('-g'));
}

const server = spawn(pcwebPath, ['--listen', '127.0.0.1:0', '--class-dir', classDir, '--tls-cert', cert,
  '--tls-key', key, ...account], { stdio: ['ignore', 'ignore', 'pipe'] });
let log = '';
const ended = new Promise((resolve) => server.on('exit', (code, signal) => resolve(signal || code)));
const listening = new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('pcweb did not listen:\n' + log)), deadline);
  server.stderr.on('data', (chunk) => {
    log += chunk;
    const m = /listening on https:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
    if (m) {
      clearTimeout(timer);
      resolve(Number(m[1]));
    }
  });
});

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_chromium_'));
let browser;
try {
  const port = await listening;
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    ignoreHTTPSErrors: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = browser.pages()[0] || (await browser.newPage());
  const sockets = [];
  let screen = '';
  page.on('websocket', (ws) => {
    sockets.push(ws.url());
    ws.on('framereceived', (frame) => {
      screen += typeof frame.payload === 'string' ? frame.payload : frame.payload.toString('utf8');
    });
  });
  const response = await page.goto('https://127.0.0.1:' + port + '/chartable');
  check('the page comes over https', response.status() === 200 && response.url().startsWith('https://'),
    response.url());
  // Frames as they come, under the deadline.
  const start = Date.now();
  while (!screen.includes('255 - ') && Date.now() - start < deadline) await page.waitForTimeout(50);
  check('the program socket is wss', sockets.some((url) => url.startsWith('wss://127.0.0.1:' + port + '/ws/chartable')),
    sockets.join('\n'));
  check("the program's screen comes through it", screen.includes('255 - '), screen.slice(0, 400));
} catch (e) {
  check('the run went through', false, e.stack);
} finally {
  if (browser) await browser.close();
  server.kill('SIGTERM');
  check('pcweb ends on SIGTERM with 0', (await ended) === 0, log);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
done();
