// The join screen on the projector, in headless Chromium at 1920 x 1080:
// the class code in huge type, the QR code on screen read back by zbarimg
// as the pupils' address, the pupils in and the test's state kept current;
// and the teacher's page closing and opening the test, which the pupil's
// page says in the server's words.
//   node join_browser_test.mjs PCWEB CHROMIUM WEB-DIR [SCREENSHOT.png]
// WEB-DIR holds the node_modules with playwright-core (pcweb/web).
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, deadline, done, quizTest, screenIncludes, startPcweb } from './browser_common.mjs';

const [pcwebPath, chromiumPath, webDir, screenshotPath] = process.argv.slice(2);
const require = createRequire(path.resolve(webDir, 'package.json'));
const { chromium } = require('playwright-core');

const classCode = '314159';
const teacherCode = 'ucitel-77-tabula';


async function waitFor(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: deadline });
    return true;
  } catch (e) {
    console.log('waited in vain for ' + what);
    return false;
  }
}

// A pupil's page opens the quiz with the class code; its message after.
async function pupilOpens(page, origin) {
  await page.goto(origin + '/quiz');
  await page.waitForSelector('#code-form:not([hidden])', { timeout: deadline });
  await page.fill('#code', classCode);
  await page.click('#code-form button');
}

// The text a QR code in the picture holds, as zbarimg reads it.
function readQr(file) {
  try {
    return execFileSync('zbarimg', ['--raw', '-q', file],
      { encoding: 'utf8', timeout: deadline, stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch (e) {
    return '';
  }
}

async function run(browser, classDir, work) {
  const pcweb = startPcweb(pcwebPath, classDir, ['--code', classCode, '--teacher-code', teacherCode]);
  try {
    const port = await pcweb.listening;
    const origin = 'http://127.0.0.1:' + port;
    const errors = [];
    const desk = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const teacher = await desk.newPage();
    teacher.on('pageerror', (error) => errors.push(String(error)));
    await teacher.goto(origin + '/ucitel');
    await teacher.fill('#code', teacherCode);
    await teacher.click('#login button');
    await teacher.waitForSelector('#lesson-test', { timeout: deadline });
    const testSays = (text) => waitFor(teacher, 'the test ' + text,
      (t) => (document.getElementById('lesson-test') || {}).textContent.includes(t), text);
    check('the teacher\'s page says the test is open', await testSays('Test je otvorený'));
    check('the teacher\'s page links the join screen',
      (await teacher.getAttribute('#join-link', 'href')) === '/ucitel/join');

    // Closed: the pupil's page says so in the server's words.
    await teacher.click('#test-close');
    check('the teacher\'s page says the test is closed', await testSays('Test je uzavretý'));
    const pupils = await browser.newContext({ viewport: { width: 1000, height: 620 } });
    const pupil = await pupils.newPage();
    pupil.on('pageerror', (error) => errors.push(String(error)));
    pupil.on('dialog', (dialog) => dialog.dismiss());
    await pupilOpens(pupil, origin);
    check('the pupil\'s page says the test is closed', await waitFor(pupil, 'the refusal',
      () => document.getElementById('message').textContent.includes('Test je už uzavretý.')));

    await teacher.click('#test-open');
    check('the teacher\'s page says the test is open again', await testSays('Test je otvorený'));
    const join = await desk.newPage();
    join.on('pageerror', (error) => errors.push(String(error)));
    await join.setViewportSize({ width: 1920, height: 1080 });
    await join.goto(origin + '/ucitel/join');
    check('no pupil yet', (await join.textContent('#join-count')) === '0');
    await pupilOpens(pupil, origin);
    try {
      await pupil.waitForFunction(screenIncludes, '1. Spusti test', { timeout: deadline });
      check('the pupil is in the quiz', true);
    } catch (e) {
      check('the pupil is in the quiz', false, await pupil.textContent('#message'));
    }
    check('the join screen counts the pupil', await waitFor(join, 'one pupil',
      () => document.getElementById('join-count').textContent === '1'));

    const look = await join.evaluate(() => {
      const code = document.getElementById('join-code');
      const style = getComputedStyle(code);
      const qr = document.querySelector('#join-qr svg').getBoundingClientRect();
      return {
        code: code.textContent,
        size: parseFloat(style.fontSize),
        colour: style.color,
        background: getComputedStyle(document.body).backgroundColor,
        address: document.getElementById('join-addresses').textContent.trim(),
        addressSize: parseFloat(getComputedStyle(document.getElementById('join-addresses')).fontSize),
        qr: { x: qr.x, y: qr.y, width: qr.width, height: qr.height },
        scrolls: document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
      };
    });
    check('the class code is there', look.code === classCode, look.code);
    check('the class code is huge (at least 150 px)', look.size >= 150, look.size);
    check('black on white', look.colour === 'rgb(0, 0, 0)' && look.background === 'rgb(255, 255, 255)',
      look.colour + ' on ' + look.background);
    check('the address is the quiz\'s, large', look.address === '127.0.0.1:' + port + '/quiz' && look.addressSize >= 48,
      look.address + ' at ' + look.addressSize);
    check('the QR code is large and on the screen', look.qr.width >= 600 && look.qr.width === look.qr.height &&
      look.qr.x >= 0 && look.qr.y >= 0 && look.qr.x + look.qr.width <= 1920 && look.qr.y + look.qr.height <= 1080,
      JSON.stringify(look.qr));
    check('nothing scrolls', !look.scrolls);
    const shot = path.join(work, 'qr.png');
    await join.screenshot({ path: shot, clip: look.qr });
    const read = readQr(shot);
    check('the QR code on the screen reads as the pupils\' address with the class code',
      read === origin + '/quiz?code=' + classCode, read);
    // A phone that reads it: in the quiz without typing the code, and the
    // code gone from the address bar.
    const phones = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true });
    const phone = await phones.newPage();
    phone.on('pageerror', (error) => errors.push(String(error)));
    await phone.goto(read);
    try {
      await phone.waitForFunction(screenIncludes, '1. Spusti test', { timeout: deadline });
      check('the QR code\'s address brings the pupil into the quiz', true);
    } catch (e) {
      check('the QR code\'s address brings the pupil into the quiz', false, await phone.textContent('#message'));
    }
    check('the class code is gone from the address bar', phone.url() === origin + '/quiz', phone.url());
    await phones.close();
    if (screenshotPath) await join.screenshot({ path: screenshotPath });

    // Closed from the teacher's page: the join screen follows.
    await teacher.click('#test-close');
    check('the join screen follows the test', await waitFor(join, 'the test closed',
      () => document.getElementById('join-test').textContent === 'Test je uzavretý.'));
    check('no error in the pages', errors.length === 0, errors.join('\n'));
    await pupils.close();
    await desk.close();
  } finally {
    pcweb.server.kill('SIGTERM');
    await pcweb.ended;
  }
}

const classDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_join_'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_join_shots_'));
fs.writeFileSync(path.join(classDir, 'kvizuj.cfg'), quizTest);
let browser;
try {
  browser = await chromium.launch({
    executablePath: chromiumPath, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  await run(browser, classDir, work);
} catch (e) {
  check('the run went through', false, e.stack);
} finally {
  if (browser) await browser.close();
  fs.rmSync(classDir, { recursive: true, force: true });
  fs.rmSync(work, { recursive: true, force: true });
}
done();
