// A pupil in a real browser: headless Chromium, driven through its DevTools
// protocol by playwright-core, opens pcweb's /quiz page, takes the test by
// typing, and the sheet appears in the class directory.
//   node browser_test.mjs PCWEB CHROMIUM WEB-DIR [SCREENSHOT.png]
// WEB-DIR holds the node_modules with playwright-core (pcweb/web).
import { execFileSync, spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [pcwebPath, chromiumPath, webDir, screenshotPath] = process.argv.slice(2);
const require = createRequire(path.resolve(webDir, 'package.json'));
const { chromium } = require('playwright-core');

const deadline = 20000;
const cp852 = (bytes) => Buffer.from(bytes);
// The test in CP852: "Ko\xe7ice" is Košice.
const test = Buffer.concat([
  Buffer.from('Skusobny test\nTrieda A\n1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n'),
  Buffer.from('+\nHlavne mesto\nSlovenska?\n-\n0 Ko'), cp852([0xe7]), Buffer.from('ice\n3 Bratislava\n1 Nitra\n+\n'),
  Buffer.from('Ktora rieka tecie cez Bratislavu?\n-\n4 Dunaj\n+\n'),
]);

let failures = 0;
let passes = 0;
function check(what, ok, detail) {
  if (ok) {
    passes += 1;
    console.log('ok: ' + what);
  } else {
    failures += 1;
    console.log('FAILED: ' + what + (detail === undefined ? '' : '\n' + detail));
  }
}

function startPcweb(classDir, more = []) {
  // Run as root (as in CI), pcweb runs the programs as another account.
  const account = process.getuid() === 0 ? ['--user', 'nobody'] : [];
  if (account.length > 0) {
    const id = (flag) => Number(execFileSync('id', [flag, 'nobody'], { encoding: 'utf8' }));
    fs.chownSync(classDir, id('-u'), id('-g'));
  }
  const server = spawn(pcwebPath, ['--listen', '127.0.0.1:0', '--class-dir', classDir, ...account, ...more], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  const listening = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('pcweb did not listen:\n' + log)), deadline);
    server.stderr.on('data', (chunk) => {
      log += chunk;
      const m = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
  });
  const ended = new Promise((resolve) => server.on('exit', (code, signal) => resolve(signal || code)));
  return { server, listening, ended, log: () => log };
}

// The terminal's rows as xterm.js's DOM renderer shows them.
async function screenText(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll('.xterm-rows > div'))
      .map((row) => row.textContent.replace(/\u00a0/g, ' ').trimEnd())
      .join('\n'),
  );
}

async function waitForScreen(page, text) {
  try {
    await page.waitForFunction(
      (t) =>
        Array.from(document.querySelectorAll('.xterm-rows > div')).some((row) =>
          row.textContent.replace(/\u00a0/g, ' ').includes(t),
        ),
      text,
      { timeout: deadline },
    );
    return true;
  } catch (e) {
    console.log('screen without "' + text + '":\n' + (await screenText(page)));
    return false;
  }
}

const classDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_browser_'));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_chromium_'));
fs.writeFileSync(path.join(classDir, 'kvizuj.cfg'), test);
const pcweb = startPcweb(classDir);
let browser;
try {
  const port = await pcweb.listening;
  const origin = 'http://127.0.0.1:' + port;
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 1000, height: 620 },
  });
  const page = browser.pages()[0] || (await browser.newPage());
  const elsewhere = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(origin + '/') && !request.url().startsWith('ws://127.0.0.1:' + port + '/')) {
      elsewhere.push(request.url());
    }
  });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));

  await page.goto(origin + '/quiz');
  check('the menu shows', await waitForScreen(page, '1. Spusti test'));
  await page.keyboard.type('1');
  check('the name is asked for', await waitForScreen(page, 'Zadaj svoje meno:'));
  // Accented letters the way a keyboard layout gives them: typed text.
  await page.keyboard.type('Ján Kováč');
  await page.keyboard.press('Enter');
  check('the first question shows', await waitForScreen(page, 'Otazka      : 1 z 2'));
  check('the name shows with its accents', (await screenText(page)).includes('Meno ziaka  : Ján Kováč'));
  check('the answers show with theirs', (await screenText(page)).includes('a) Košice'));
  if (screenshotPath) await page.screenshot({ path: screenshotPath });
  await page.keyboard.type('b');
  check('the second question shows', await waitForScreen(page, 'Otazka      : 2 z 2'));
  await page.keyboard.type('dunaj');
  await page.keyboard.press('Enter');
  check('the mark shows', await waitForScreen(page, 'Znamka      : 1'));

  const sheet = fs.readFileSync(path.join(classDir, '1.tes'));
  const expected = Buffer.concat([Buffer.from('J'), cp852([0xa0]), Buffer.from('n Kov'), cp852([0xa0, 0x9f]),
    Buffer.from('\n1 2\n2 dunaj\n7\n')]);
  check('the sheet is in the class directory, in CP852', sheet.equals(expected), JSON.stringify(sheet.toString('latin1')));
  const register = fs.readFileSync(path.join(classDir, 'ziaci.txt'));
  check('the register has the pupil', register.equals(Buffer.concat([Buffer.from('1 '), expected.subarray(0, 9), Buffer.from('\n')])),
    JSON.stringify(register.toString('latin1')));

  await page.keyboard.press('Enter');
  check('back at the menu', await waitForScreen(page, '1. Spusti test'));
  await page.keyboard.type('3');
  try {
    await page.waitForFunction(() => document.body.dataset.closed === 'exit 0', null, { timeout: deadline });
    check('the program ended with exit 0', true);
  } catch (e) {
    check('the program ended with exit 0', false, await page.evaluate(() => document.body.dataset.closed));
  }
  check('the page says the program ended', (await page.textContent('#message')).startsWith('Program skončil.'));
  check('nothing was loaded from elsewhere', elsewhere.length === 0, elsewhere.join('\n'));
  check('no error in the page', pageErrors.length === 0, pageErrors.join('\n'));

  // With a class code the page asks for it, and again after a wrong one.
  const guarded = startPcweb(classDir, ['--code', '2468']);
  try {
    const guardedPort = await guarded.listening;
    await page.goto('http://127.0.0.1:' + guardedPort + '/chartable');
    await page.waitForSelector('#code-form:not([hidden])', { timeout: deadline });
    await page.fill('#code', '1111');
    await page.click('#code-form button');
    await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('Nesprávny kód'),
      null, { timeout: deadline });
    check('a wrong code is said to be wrong', true);
    await page.fill('#code', '2468');
    await page.click('#code-form button');
    check('the right code opens the program', await waitForScreen(page, '255 - '));
  } catch (e) {
    check('the class code on the page', false, e.stack);
  } finally {
    guarded.server.kill('SIGTERM');
    await guarded.ended;
  }
} catch (e) {
  check('the run went through', false, e.stack);
} finally {
  if (browser) await browser.close();
  pcweb.server.kill('SIGTERM');
  check('pcweb ends on SIGTERM with 0', (await pcweb.ended) === 0, pcweb.log());
  fs.rmSync(classDir, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(passes + ' passed, ' + failures + ' failed');
process.exit(failures === 0 ? 0 : 1);
