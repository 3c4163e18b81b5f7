// Pupils in a real browser: headless Chromium, driven through its DevTools
// protocol by playwright-core, opens pcweb's pages.
//   node browser_test.mjs PCWEB CHROMIUM WEB-DIR GROUP [SCREENSHOT.png]
// WEB-DIR holds the node_modules with playwright-core (pcweb/web). GROUP:
//   quiz      a pupil takes the quiz by typing; the sheet lands in the class
//             directory; leaving the page asks first while the program runs;
//             the class code
//   screen    the screen fits the window at a computer's, a smaller window's
//             and a phone's size, whole-pixel cells and crisp box-drawing
//             lines; the touch key bar sends the keys' bytes, its Esc ends
//             chartable
//   sessions  a session outlives its socket: reload, leaving by the header's
//             link and coming back, and a lost connection resume the same
//             quiz question, a second tab takes the session over, and the
//             page says why a session ended, by cause
//   teacher   the teacher logs in, sees the class live, watches a pupil's
//             screen, ends the pupil's session and downloads the results
// Exit status 0 when every check passed, 77 when the group was skipped.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {
  cp852, deadline, quizTest as test, readScreen, screenIncludes, startPcweb as startServer,
} from './browser_common.mjs';
import { check, decodePng, done } from './browser_common.mjs';

// The sessions group needs a server that sends "session TOKEN", resumes
// with "?resume=" and closes with 1001/4001/4002; on one without, it is
// skipped.
const serverResumes = true;

const [pcwebPath, chromiumPath, webDir, group, screenshotPath] = process.argv.slice(2);
const require = createRequire(path.resolve(webDir, 'package.json'));
const { chromium } = require('playwright-core');

const startPcweb = (classDir, more) => startServer(pcwebPath, classDir, more);


async function screenText(page) {
  return page.evaluate(readScreen);
}

async function waitFor(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: deadline });
    return true;
  } catch (e) {
    console.log('waited in vain for ' + what + ':\n' + (await page.evaluate(
      () => JSON.stringify(document.body.dataset) + '\n' + document.getElementById('message').textContent)));
    return false;
  }
}

async function waitForScreen(page, text) {
  try {
    await page.waitForFunction(screenIncludes, text, { timeout: deadline });
    return true;
  } catch (e) {
    console.log('screen without "' + text + '":\n' + (await screenText(page)));
    return false;
  }
}

async function waitForWatch(page, text) {
  try {
    await page.waitForFunction(([t, w]) => {
      const term = window[w];
      if (!term) return false;
      const b = term.buffer.active;
      for (let i = 0; i < term.rows; ++i) {
        const line = b.getLine(b.viewportY + i);
        if (line && line.translateToString(true).replace(/\u00a0/g, ' ').includes(t)) return true;
      }
      return false;
    }, [text, 'pcwebWatchTerminal'], { timeout: deadline });
    return true;
  } catch (e) {
    console.log('the watch without "' + text + '"');
    return false;
  }
}

async function waitForState(page, state) {
  return waitFor(page, 'state ' + state, (s) => document.body.dataset.state === s, state);
}

async function endText(page) {
  return page.evaluate(() => (document.getElementById('end').hidden ? '' : document.getElementById('end-text').textContent));
}

const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

// ---- quiz: a pupil takes the test ----

async function quizGroup(browser, classDir) {
  const pcweb = startPcweb(classDir);
  try {
    const port = await pcweb.listening;
    const origin = 'http://127.0.0.1:' + port;
    const context = await browser.newContext({ viewport: { width: 1000, height: 620 } });
    const page = await context.newPage();
    const elsewhere = [];
    page.on('request', (request) => {
      if (!request.url().startsWith(origin + '/') && !request.url().startsWith('ws://127.0.0.1:' + port + '/')) {
        elsewhere.push(request.url());
      }
    });
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    const unloadAsked = [];
    page.on('dialog', (dialog) => {
      unloadAsked.push(dialog.type());
      dialog.dismiss();
    });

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

    // Leaving the page mid-test asks first; staying keeps the test going.
    const question = page.waitForEvent('dialog', { timeout: deadline }).catch(() => null);
    await page.close({ runBeforeUnload: true });
    await question;
    check('leaving mid-test asks first', unloadAsked.includes('beforeunload'), JSON.stringify(unloadAsked));
    check('staying keeps the page', (await page.evaluate(() => document.body.dataset.state)) === 'running');

    await page.keyboard.type('b');
    check('the second question shows', await waitForScreen(page, 'Otazka      : 2 z 2'));
    await page.keyboard.type('dunaj');
    await page.keyboard.press('Enter');
    check('the mark shows', await waitForScreen(page, 'Znamka      : 1'));

    const sheet = fs.readFileSync(path.join(classDir, '1.tes'));
    const expected = Buffer.concat([Buffer.from('J'), cp852([0xa0]), Buffer.from('n Kov'), cp852([0xa0, 0x9f]),
      Buffer.from('\n1 2\n2 dunaj\n7\n')]);
    check('the sheet is in the class directory, in CP852', sheet.equals(expected),
      JSON.stringify(sheet.toString('latin1')));
    const register = fs.readFileSync(path.join(classDir, 'ziaci.txt'));
    check('the register has the pupil',
      register.equals(Buffer.concat([Buffer.from('1 '), expected.subarray(0, 9), Buffer.from('\n')])),
      JSON.stringify(register.toString('latin1')));

    // An exam: the result's key ends the quiz, and this browser has had
    // its one attempt.
    await page.keyboard.press('Enter');
    check('the program ended with exit 0',
      await waitFor(page, 'exit 0', () => document.body.dataset.closed === 'exit 0'));
    check('the page says the program ended', (await endText(page)) === 'Program skončil.', await endText(page));
    const retry = await context.newPage();
    await retry.goto(origin + '/quiz');
    check('a second test in the same browser is refused', await waitFor(retry, 'handed in',
      () => document.getElementById('message').textContent.startsWith('Test ste už odovzdali.')));
    await retry.close();
    check('nothing was loaded from elsewhere', elsewhere.length === 0, elsewhere.join('\n'));
    check('no error in the page', pageErrors.length === 0, pageErrors.join('\n'));

    // After the end the page is left without a question: nothing holds
    // the page when it is about to be left (Chromium runs the handlers
    // of a page once a close was refused, so the event is sent here).
    check('leaving after the end asks nothing', await page.evaluate(() => {
      const leaving = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(leaving);
      return !leaving.defaultPrevented;
    }));

    // With a class code the page asks for it, and again after a wrong one.
    const guarded = startPcweb(classDir, ['--code', '2468']);
    try {
      const guardedPort = await guarded.listening;
      const codePage = await context.newPage();
      await codePage.goto('http://127.0.0.1:' + guardedPort + '/chartable');
      await codePage.waitForSelector('#code-form:not([hidden])', { timeout: deadline });
      await codePage.fill('#code', '1111');
      await codePage.click('#code-form button');
      check('a wrong code is said to be wrong', await waitFor(codePage, 'the wrong code',
        () => document.getElementById('message').textContent.startsWith('Nesprávny kód')));
      await codePage.fill('#code', '2468');
      await codePage.click('#code-form button');
      check('the right code opens the program', await waitForScreen(codePage, '255 - '));
    } catch (e) {
      check('the class code on the page', false, e.stack);
    } finally {
      guarded.server.kill('SIGTERM');
      await guarded.ended;
    }
    await context.close();
  } finally {
    pcweb.server.kill('SIGTERM');
    check('pcweb ends on SIGTERM with 0', (await pcweb.ended) === 0, pcweb.log());
  }
}

// ---- screen: the screen fits the device ----

// The screen's place and size against the window's.
async function geometry(page) {
  return page.evaluate(() => {
    const t = window.pcwebTerminal;
    const s = document.querySelector('.xterm-screen').getBoundingClientRect();
    const room = document.getElementById('screen');
    const canvas = document.querySelector('.xterm-screen canvas');
    const keys = document.getElementById('keys');
    const k = keys.hidden ? null : keys.getBoundingClientRect();
    const root = document.documentElement;
    return {
      cols: t.cols, rows: t.rows, left: s.left, top: s.top, right: s.right, bottom: s.bottom,
      windowWidth: innerWidth, windowHeight: innerHeight, dpr: devicePixelRatio,
      scrollWidth: Math.max(root.scrollWidth, document.body.scrollWidth), clientWidth: root.clientWidth,
      scrollHeight: Math.max(root.scrollHeight, document.body.scrollHeight), clientHeight: root.clientHeight,
      roomWidth: room.clientWidth, roomHeight: room.clientHeight,
      canvasWidth: canvas ? canvas.width : 0, canvasHeight: canvas ? canvas.height : 0,
      renderer: document.body.dataset.renderer, keysTop: k ? k.top : null, keysBottom: k ? k.bottom : null,
    };
  });
}

function checkFit(what, g, rows, renderer = 'webgl') {
  const detail = JSON.stringify(g);
  check(what + ': the terminal stays 80 x ' + rows, g.cols === 80 && g.rows === rows, detail);
  check(what + ': the whole screen is inside the window',
    g.left >= 0 && g.top >= 0 && g.right <= g.windowWidth && g.bottom <= g.windowHeight, detail);
  check(what + ': no scrollbars', g.scrollWidth <= g.clientWidth && g.scrollHeight <= g.clientHeight &&
    g.clientWidth === g.windowWidth && g.clientHeight === g.windowHeight, detail);
  // The largest that fits: a cell one pixel wider or taller would not.
  const cellWidth = (g.right - g.left) / g.cols;
  const cellHeight = (g.bottom - g.top) / g.rows;
  check(what + ': the screen is as large as fits',
    (cellWidth + 1) * g.cols > g.roomWidth || (cellHeight + 1) * g.rows > g.roomHeight, detail);
  check(what + ': the ' + renderer + ' renderer', g.renderer === renderer, detail);
  if (renderer === 'webgl') {
    check(what + ': cells of whole device pixels', g.canvasWidth % g.cols === 0 && g.canvasHeight % g.rows === 0 &&
      g.canvasWidth === Math.round((g.right - g.left) * g.dpr), detail);
  }
  if (g.keysTop !== null) {
    check(what + ': the key bar below the screen, inside the window',
      g.keysTop >= g.bottom && g.keysBottom <= g.windowHeight, detail);
  }
}

async function openRunning(context, origin, program, query = '') {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(origin + '/' + program + query);
  await waitForState(page, 'running');
  return { page, errors };
}

// The colours in a screenshot of box-drawing cells: a crisp line has the
// line's colour and the background's, no blurred shades between.
async function boxDrawingColours(page) {
  const cell = await page.evaluate(() => {
    const t = window.pcwebTerminal;
    const b = t.buffer.active;
    const s = document.querySelector('.xterm-screen').getBoundingClientRect();
    const w = s.width / t.cols;
    const h = s.height / t.rows;
    // Cells of lines away from the cursor's row.
    for (let y = 0; y < t.rows; ++y) {
      if (y === b.cursorY) continue;
      const line = b.getLine(b.viewportY + y);
      for (let x = 0; x < t.cols; ++x) {
        const ch = line.getCell(x).getChars();
        if (/[─│═║]/.test(ch)) return { x: s.left + x * w, y: s.top + y * h, width: w, height: h, ch };
      }
    }
    return null;
  });
  if (!cell) return null;
  const shot = decodePng(await page.screenshot({ clip: cell }));
  const colours = new Set();
  for (let y = 0; y < shot.height; ++y) for (let x = 0; x < shot.width; ++x) colours.add(shot.colour(x, y));
  return { ch: cell.ch, colours: [...colours], cell };
}

async function screenGroup(browser, classDir) {
  // Many pages one after another from one address: each closed page's
  // program ends at once rather than waiting to be resumed.
  const pcweb = startPcweb(classDir, ['--resume-minutes', '0']);
  try {
    const port = await pcweb.listening;
    const origin = 'http://127.0.0.1:' + port;
    const errors = [];

    // A computer's screen, then the window made smaller.
    const desk = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    for (const [program, rows] of [['quiz', 25], ['minefield', 50]]) {
      const { page, errors: e } = await openRunning(desk, origin, program);
      await waitForScreen(page, program === 'quiz' ? '1. Spusti test' : 'Najst');
      checkFit(program + ' at 1366 x 768', await geometry(page), rows);
      if (program === 'minefield') {
        const lines = await boxDrawingColours(page);
        check(program + ': box-drawing lines crisp (two colours in a line\'s cell)', lines && lines.colours.length <= 2,
          JSON.stringify(lines));
      }
      const before = await page.evaluate(() => document.body.dataset.fontSize);
      await page.setViewportSize({ width: 1024, height: 600 });
      await waitFor(page, 'a new font size', (b) => document.body.dataset.fontSize !== b, before);
      checkFit(program + ' at 1024 x 600 after 1366 x 768', await geometry(page), rows);
      errors.push(...e);
      await page.close();
    }
    await desk.close();

    // Where WebGL is missing, the DOM renderer: it fits as well.
    const small = await browser.newContext({ viewport: { width: 1024, height: 600 } });
    {
      const { page, errors: e } = await openRunning(small, origin, 'minefield', '?renderer=dom');
      await waitForScreen(page, 'Najst');
      const g = await geometry(page);
      checkFit('minefield without WebGL at 1024 x 600', g, 50, 'dom');
      const lineColours = await boxDrawingColours(page);
      console.log('measured: a "' + lineColours.ch + '" cell without WebGL has ' + lineColours.colours.length +
        ' colours (with WebGL: 2)');
      const lines = await page.evaluate(() => document.querySelectorAll('.xterm-rows > div').length);
      check('without WebGL the DOM renderer draws the rows', lines === 50, String(lines));
      errors.push(...e);
    }
    await small.close();

    // A phone: touch, 390 x 844; the key bar shows by itself.
    const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true });
    for (const [program, rows] of [['quiz', 25], ['minefield', 50]]) {
      const { page, errors: e } = await openRunning(phone, origin, program);
      checkFit(program + ' at 390 x 844 (touch)', await geometry(page), rows);
      check(program + ' at 390 x 844: the key bar shows on a touch screen',
        await page.evaluate(() => !document.getElementById('keys').hidden));
      errors.push(...e);
      await page.close();
    }

    // The key bar's keys send the keys' bytes; its Esc ends chartable.
    {
      const page = await phone.newPage();
      page.on('pageerror', (error) => errors.push(String(error)));
      const expected = ['\x1b[D', '\x1b[A', '\x1b[B', '\x1b[C', '\r', '\x7f'];
      const sent = [];
      let allSent;
      const allArrived = new Promise((resolve) => { allSent = resolve; });
      const timer = setTimeout(allSent, deadline);
      page.on('websocket', (ws) => ws.on('framesent', (frame) => {
        sent.push(Buffer.from(frame.payload).toString('latin1'));
        if (sent.length === expected.length) allSent();
      }));
      await page.goto(origin + '/chartable');
      await waitForScreen(page, '255 - ');
      for (const key of ['left', 'up', 'down', 'right', 'enter', 'backspace']) {
        await page.tap('#keys button[data-key="' + key + '"]');
      }
      await allArrived;
      clearTimeout(timer);
      check('the key bar sends arrows, Enter and Backspace as the keys do',
        JSON.stringify(sent) === JSON.stringify(expected), JSON.stringify(sent));
      await page.tap('#keys button[data-key="esc"]');
      check('the key bar\'s Esc ends chartable',
        await waitFor(page, 'exit 0', () => document.body.dataset.closed === 'exit 0'));
      check('the page says the program ended', (await endText(page)) === 'Program skončil.', await endText(page));
    }
    await phone.close();
    check('no error in the pages', errors.length === 0, errors.join('\n'));
  } finally {
    pcweb.server.kill('SIGTERM');
    await pcweb.ended;
  }
}

// ---- sessions: a session outlives its socket ----

// Between the browser and pcweb: cut() drops every connection and turns new
// ones away until mend().
function startCutter(targetPort) {
  const sockets = new Set();
  let cutOff = false;
  const proxy = net.createServer((client) => {
    if (cutOff) {
      client.destroy();
      return;
    }
    const upstream = net.connect(targetPort, '127.0.0.1');
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
      s.on('error', () => {});
    }
    client.pipe(upstream);
    upstream.pipe(client);
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  });
  const listening = new Promise((resolve) => proxy.listen(0, '127.0.0.1', () => resolve(proxy.address().port)));
  return {
    listening,
    cut() {
      cutOff = true;
      for (const s of sockets) s.destroy();
    },
    mend() {
      cutOff = false;
    },
    close: () => new Promise((resolve) => proxy.close(resolve)),
  };
}

async function startQuizTest(page, name) {
  await waitForScreen(page, '1. Spusti test');
  await page.keyboard.type('1');
  await waitForScreen(page, 'Zadaj svoje meno:');
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  return waitForScreen(page, 'Otazka      : 1 z 2');
}

async function sessionsGroup(browser, classDir) {
  // One browser starts the quiz again and again here: retakes allowed.
  const pcweb = startPcweb(classDir, ['--retakes']);
  const cutter = startCutter(await pcweb.listening);
  try {
    const origin = 'http://127.0.0.1:' + (await cutter.listening);
    const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    const errors = [];
    const page = await context.newPage();
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('dialog', (dialog) => dialog.accept());

    // Reload mid-test: the same question, the same pupil.
    await page.goto(origin + '/quiz');
    check('a test is under way', await startQuizTest(page, 'Eva'));
    await page.keyboard.type('b');
    check('the second question shows', await waitForScreen(page, 'Otazka      : 2 z 2'));
    const token = await page.evaluate(() => localStorage.getItem('pcweb-session-quiz'));
    check('the page keeps the session\'s token', /^[A-Za-z0-9_=.~-]{22,}$/.test(token || ''), token);
    await page.reload();
    check('reloaded, the same question shows', await waitForScreen(page, 'Otazka      : 2 z 2'));
    check('reloaded, the same pupil', (await screenText(page)).includes('Meno ziaka  : Eva'));
    check('reloaded, the same session', (await page.evaluate(() => localStorage.getItem('pcweb-session-quiz'))) === token);

    // Left by the header's link to the programs, and come back: by Back,
    // then by the list's link.
    const comebacks = [
      ['Back', () => page.goBack({ timeout: deadline })],
      ['the list\'s link', async () => {
        await page.click('a[href="/quiz"]');
        await page.waitForURL(origin + '/quiz', { timeout: deadline });
      }],
    ];
    for (const [how, comeBack] of comebacks) {
      await page.click('header a');
      await page.waitForURL(origin + '/', { timeout: deadline });
      await comeBack();
      check('come back by ' + how + ', the same question', await waitForScreen(page, 'Otazka      : 2 z 2'));
      check('come back by ' + how + ', the same session',
        (await page.evaluate(() => localStorage.getItem('pcweb-session-quiz'))) === token);
    }

    // A lost connection: the page says so, tries again and resumes.
    cutter.cut();
    check('a lost connection is said while the page tries again', await waitFor(page, 'reconnecting',
      () => document.body.dataset.state === 'reconnecting' &&
        document.getElementById('message').textContent === 'Spojenie sa prerušilo, pripájam znova…'));
    cutter.mend();
    check('the page resumes by itself', await waitForState(page, 'running'));
    check('resumed, the status line goes', (await page.textContent('#message')) === '');
    check('resumed, the same question', await waitForScreen(page, 'Otazka      : 2 z 2'));

    // A second tab takes the session over; the first says where it went.
    const second = await context.newPage();
    second.on('pageerror', (error) => errors.push(String(error)));
    await second.goto(origin + '/quiz');
    check('a second tab shows the same question', await waitForScreen(second, 'Otazka      : 2 z 2'));
    check('the first tab says the program went to another window',
      await waitFor(page, 'moved', () => document.body.dataset.ended === 'moved'));
    check('... in its own words', (await endText(page)) === 'Program je teraz otvorený v inom okne alebo na inej karte.',
      await endText(page));
    await page.close();

    // The test finished in the second tab: one pupil, one whole sheet.
    await second.keyboard.type('dunaj');
    await second.keyboard.press('Enter');
    check('the mark shows', await waitForScreen(second, 'Znamka      : 1'));
    const register = fs.readFileSync(path.join(classDir, 'ziaci.txt'), 'latin1');
    check('one register line', register === '1 Eva\n', JSON.stringify(register));
    check('one whole sheet', fs.readFileSync(path.join(classDir, '1.tes'), 'latin1') === 'Eva\n1 2\n2 dunaj\n7\n');
    await second.keyboard.press('Enter');
    await waitFor(second, 'the end', () => document.body.dataset.ended === 'exit');
    check('the token is dropped at the program\'s end',
      (await second.evaluate(() => localStorage.getItem('pcweb-session-quiz'))) === null);

    // An unknown token: 410, said as such.
    await second.evaluate(() => localStorage.setItem('pcweb-session-quiz', 'AAAAAAAAAAAAAAAAAAAAAA'));
    await second.reload();
    check('an unknown session is said to be gone', await waitFor(second, 'expired',
      () => document.body.dataset.ended === 'expired'));
    const quizKept = ' Odpovede, ktoré ste už zadali, zostávajú uložené.';
    check('... with the answers kept',
      (await endText(second)) === 'Predchádzajúce spustenie programu sa už nedá obnoviť.' + quizKept, await endText(second));
    check('... and a new start offered', (await second.textContent('#again')) === 'Spustiť znova');
    await second.click('#again');
    check('the new start opens a new quiz', await waitForScreen(second, '1. Spusti test'));

    // The server stops: 1001.
    check('started again', await startQuizTest(second, 'Jana'));
    pcweb.server.kill('SIGTERM');
    check('the server\'s stop is said as such', await waitFor(second, 'server', () => document.body.dataset.ended === 'server'));
    check('... in its own words', (await endText(second)) === 'Server sa zastavil a program ukončil.' + quizKept,
      await endText(second));
    check('the server\'s stop drops the token',
      (await second.evaluate(() => localStorage.getItem('pcweb-session-quiz'))) === null);

    // No input for too long: 4002.
    const idle = startPcweb(classDir, ['--idle-minutes', '0.02']);
    try {
      const idlePage = await context.newPage();
      idlePage.on('pageerror', (error) => errors.push(String(error)));
      await idlePage.goto('http://127.0.0.1:' + (await idle.listening) + '/quiz');
      check('an idle pupil is hung up', await waitFor(idlePage, 'idle', () => document.body.dataset.ended === 'idle'));
      check('... said as such',
        (await endText(idlePage)) === 'Program sa ukončil, lebo dlho nedostal žiadny vstup.' + quizKept,
        await endText(idlePage));
    } finally {
      idle.server.kill('SIGTERM');
      await idle.ended;
    }
    check('no error in the pages', errors.length === 0, errors.join('\n'));
    await context.close();
  } finally {
    await cutter.close();
    pcweb.server.kill('SIGTERM');
    await pcweb.ended;
  }
}

// ---- teacher: the class live, a pupil watched, a session ended, the results ----

async function teacherGroup(browser, classDir) {
  const teacherCode = 'ucitel-77-tabula';
  const pcweb = startPcweb(classDir, ['--teacher-code', teacherCode]);
  try {
    const port = await pcweb.listening;
    const origin = 'http://127.0.0.1:' + port;
    const errors = [];
    const pupils = await browser.newContext({ viewport: { width: 900, height: 560 } });
    const pupil = await pupils.newPage();
    pupil.on('pageerror', (error) => errors.push(String(error)));
    pupil.on('dialog', (dialog) => dialog.dismiss());
    await pupil.goto(origin + '/quiz');
    check('the pupil starts the test', await startQuizTest(pupil, 'Eva'));

    const desk = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    const teacher = await desk.newPage();
    teacher.on('pageerror', (error) => errors.push(String(error)));
    teacher.on('dialog', (dialog) => dialog.accept());
    await teacher.goto(origin + '/ucitel');
    check('the page asks for the teacher\'s code', (await teacher.locator('#code').count()) === 1);
    await teacher.fill('#code', 'zly-kod');
    await teacher.click('#login button');
    check('a wrong code is said to be wrong', (await teacher.locator('#code').count()) === 1 &&
      (await teacher.textContent('#message')).length > 0, await teacher.textContent('#message'));
    await teacher.fill('#code', teacherCode);
    await teacher.click('#login button');
    check('the class shows the pupil with the answers so far',
      await waitFor(teacher, 'the pupil\'s row', () => {
        const row = document.querySelector('#sessions tbody tr');
        return row !== null && row.querySelector('.number').textContent === '1' &&
          row.querySelector('.name').textContent === 'Eva' && row.textContent.includes('0 z 2');
      }));
    check('the test is checked on the page', (await teacher.textContent('#check h2')).includes('Test je v poriadku'),
      await teacher.textContent('#check'));

    // The pupil's screen, read-only, and then the pupil's next answer.
    await teacher.click('#sessions tbody tr button:has-text("Pozrieť")');
    check('the watch shows the pupil\'s question', await waitForWatch(teacher, 'Otazka      : 1 z 2'));
    await teacher.click('#screen');
    await teacher.keyboard.type('c');
    await pupil.keyboard.type('b');
    check('the watch follows the pupil', await waitForWatch(teacher, 'Otazka      : 2 z 2'));
    check('the class sees the answer',
      await waitFor(teacher, 'one answered', () => document.querySelector('#sessions tbody tr').textContent.includes('1 z 2')));
    check('a key on the watch reached no program',
      fs.readFileSync(path.join(classDir, '1.tes'), 'latin1') === 'Eva\n1 2\n',
      JSON.stringify(fs.readFileSync(path.join(classDir, '1.tes'), 'latin1')));
    check('the results follow the answer', await waitFor(teacher, 'the points so far',
      () => document.querySelector('#results-table tbody').textContent.includes('3 / 7')));
    if (screenshotPath) await teacher.screenshot({ path: screenshotPath, fullPage: true });

    // Ended by the teacher: the pupil's page says who ended it.
    await teacher.click('#sessions tbody tr button:has-text("Ukončiť")');
    check('the pupil\'s page says the teacher ended it',
      await waitFor(pupil, 'the teacher', () => document.body.dataset.ended === 'teacher'));
    check('... in its own words', (await endText(pupil)).startsWith('Program ukončil učiteľ.'), await endText(pupil));
    check('the class shows the session ended, folded away',
      await waitFor(teacher, 'ended row', () => document.querySelector('#ended-sessions tbody tr.ended') !== null));

    // The results, downloaded as a file.
    await teacher.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    const [download] = await Promise.all([
      teacher.waitForEvent('download', { timeout: deadline }),
      teacher.click('a[href="/ucitel/results.csv"]'),
    ]);
    const csv = fs.readFileSync(await download.path(), 'utf8');
    check('the CSV downloads with the pupil', download.suggestedFilename() === 'vysledky.csv' && csv.includes('Eva'), csv);

    // A name of 255 letters without a blank wraps: neither the teacher's
    // page nor the report grows wider than the window.
    const longName = 'Dlhemeno'.repeat(32).slice(0, 255);
    // Another browser: this one's test was ended by the teacher.
    const otherBrowser = await browser.newContext({ viewport: { width: 900, height: 560 } });
    const other = await otherBrowser.newPage();
    await other.goto(origin + '/quiz');
    check('a pupil with a long name starts the test', await startQuizTest(other, longName));
    // The register's line holds the number too, and a line is read up to
    // 255 bytes: the results show the name a little shorter.
    const shown = longName.slice(0, 240);
    const shows = (selector) => teacher.waitForFunction(([where, name]) =>
      document.querySelector(where).textContent.includes(name), [selector, shown], { timeout: deadline })
      .then(() => true, () => false);
    check('the class shows the long name', await shows('#sessions'));
    check('the results show the long name', await shows('#results-table'),
      await teacher.evaluate(() => document.querySelector('#results').textContent));
    const fits = (page) => page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
    check('the teacher\'s page is no wider than the window', await fits(teacher));
    const report = await desk.newPage();
    await report.goto(origin + '/ucitel/report.html');
    check('the report names the pupil', (await report.textContent('#trieda')).includes(shown));
    check('the report is no wider than the window', await fits(report));
    check('no error in the pages', errors.length === 0, errors.join('\n'));
    await otherBrowser.close();
    await pupils.close();
    await desk.close();
  } finally {
    pcweb.server.kill('SIGTERM');
    await pcweb.ended;
  }
}

if (group === 'sessions' && !serverResumes) {
  console.log('skipped: the server does not resume sessions');
  process.exit(77);
}
const classDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_browser_'));
fs.writeFileSync(path.join(classDir, 'kvizuj.cfg'), test);
let browser;
try {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
  if (group === 'quiz') await quizGroup(browser, classDir);
  else if (group === 'screen') await screenGroup(browser, classDir);
  else if (group === 'sessions') await sessionsGroup(browser, classDir);
  else if (group === 'teacher') await teacherGroup(browser, classDir);
  else check('a known group', false, group);
} catch (e) {
  check('the run went through', false, e.stack);
} finally {
  if (browser) await browser.close();
  fs.rmSync(classDir, { recursive: true, force: true });
}
done();
