// The class at a glance in headless Chromium: a class of 30 pupils over
// real sockets (pupils writing at their own pace, handed in, disconnected,
// typing their name, one ended by the teacher from the page, one who left
// at the menu) and another program; the teacher's page at 1366 x 768
// shows them all, writing first, the counts on top, the ended folded away,
// no English and no exit codes; a phone stacks the rows; printed, the page
// is a sheet without buttons.
//   node glance_browser_test.mjs PCWEB CHROMIUM WEB-DIR [SCREENSHOT.png]
// The pupils are sockets of this script, not browsers: 30 pages with a
// terminal each would take the test machine's two cores for a minute, and
// the server sees the same keys either way (the pupil's page itself is
// tested by browser_test.mjs).
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, deadline, done, startPcweb } from './browser_common.mjs';

const [pcwebPath, chromiumPath, webDir, screenshotPath] = process.argv.slice(2);
const require = createRequire(path.resolve(webDir, 'package.json'));
const { chromium } = require('playwright-core');
// Node's own WebSocket from Node 22 on; before, the ws package of the lock.
const Socket = globalThis.WebSocket ?? require('ws');


// Ten choice questions, the right answer always a: a test of 10 points.
function tenQuestions() {
  let text = 'Test z matematiky\nTrieda 7.A\n1 10 9\n2 8 7\n3 6 5\n4 4 3\n5 2 0\n';
  for (let q = 1; q <= 10; ++q) {
    text += '+\nKolko je ' + q + ' + ' + q + '?\n-\n1 ' + 2 * q + '\n0 ' + (2 * q + 1) + '\n0 ' + (2 * q - 1) + '\n';
  }
  return Buffer.from(text + '+\n');
}

// The class: what each pupil does. answers: the letters typed (a is right).
const names = ['Adam Baláž', 'Bianka Čierna', 'Dávid Ďurica', 'Ema Šťastná', 'Filip Hudák', 'Gabriela Ivanová',
  'Hugo Jurčo', 'Ivana Kráľová', 'Jakub Lukáč', 'Karolína Malá', 'Lukáš Novák', 'Mária Oravcová',
  'Nikolas Pekár', 'Natália Rybárová', 'Oliver Sedlák', 'Petra Tóthová', 'Richard Urban', 'Simona Vargová',
  'Tomáš Zeman', 'Veronika Žáková', 'Martin Horváth', 'Zuzana Kollárová', 'Samuel Bartoš', 'Lucia Mrázová',
  'Matej Polák', 'Sofia Ondrejková', 'Peter Kováč', 'Laura Šimková', 'Michal Gajdoš', 'Timea Fodorová'];
const writing = 18;  // the first 18 write; one of them is ended by the teacher
const finished = 8;
const endedByTeacher = names[5];
const disconnected = [names[26], names[27]];
const class30 = names.map((name, i) => {
  if (i < writing) return { name, answers: 'a'.repeat((i * 7) % 10) };
  if (i < writing + finished) return { name, answers: 'a'.repeat(10 - ((i - writing) % 6)) + 'b'.repeat((i - writing) % 6) };
  if (i < writing + finished + 2) return { name, answers: 'a'.repeat(3 + 3 * (i - writing - finished)), leaves: true };
  if (i === 28) return { name, naming: true };
  return { name, quits: true };
});

// A pupil's socket: what has come (the screen's bytes as text) and the keys.
function pupilSocket(origin, program) {
  const ws = new Socket(origin.replace('http:', 'ws:') + '/ws/' + program);
  ws.binaryType = 'arraybuffer';
  const decoder = new TextDecoder();
  const pupil = { ws, text: '', closed: false, waiters: [] };
  ws.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) pupil.text += decoder.decode(event.data, { stream: true });
    pupil.waiters = pupil.waiters.filter((w) => !w());
  };
  ws.onclose = () => {
    pupil.closed = true;
    pupil.waiters = pupil.waiters.filter((w) => !w());
  };
  pupil.send = (keys) => ws.send(new TextEncoder().encode(keys));
  // Resolves true once the server has closed the socket; false at the deadline.
  pupil.waitClosed = () => new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), deadline);
    const w = () => {
      if (!pupil.closed) return false;
      clearTimeout(timer);
      resolve(true);
      return true;
    };
    if (!w()) pupil.waiters.push(w);
  });
  // Resolves true once the screen's bytes hold text; false at the deadline or the end.
  pupil.waitFor = (text) => new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), deadline);
    const w = () => {
      if (pupil.text.includes(text) || pupil.closed) {
        clearTimeout(timer);
        resolve(pupil.text.includes(text));
        return true;
      }
      return false;
    };
    if (!w()) pupil.waiters.push(w);
  });
  return pupil;
}

// Waits in the page; false at the deadline, with what the class showed.
async function waitFor(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: deadline });
    return true;
  } catch (e) {
    console.log('waited in vain for ' + what + ':\n' + (await page.evaluate(() => document.getElementById('class').innerText)));
    return false;
  }
}

// In the page: the text a reader sees, and words of the server's own
// language or exit codes in it.
function foreignWords() {
  const english = /\b(running|detached|ended|writing|finished|disconnected|registering|unfinished|browser|closed|resumed|exit|idle|lost|null|undefined|NaN)\b|kód \d/gi;
  return document.body.innerText.match(english) || [];
}

const classDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_glance_'));
fs.writeFileSync(path.join(classDir, 'kvizuj.cfg'), tenQuestions());
const teacherCode = 'ucitel-77-tabula';
const pcweb = startPcweb(pcwebPath, classDir,
  ['--teacher-code', teacherCode, '--max-sessions', '40', '--max-sessions-per-address', '40']);
let browser;
const sockets = [];
try {
  const port = await pcweb.listening;
  const origin = 'http://127.0.0.1:' + port;
  browser = await chromium.launch({
    executablePath: chromiumPath, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const desk = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  const teacher = await desk.newPage();
  const errors = [];
  teacher.on('pageerror', (error) => errors.push(String(error)));
  teacher.on('dialog', (dialog) => dialog.accept());
  await teacher.goto(origin + '/ucitel');
  await teacher.fill('#code', teacherCode);
  await teacher.click('#login button');
  await teacher.waitForSelector('#counts', { timeout: deadline });

  // The class comes in at once, each pupil at the pace of the keys.
  const started = await Promise.all(class30.map(async (p) => {
    const s = pupilSocket(origin, 'quiz');
    sockets.push(s);
    p.socket = s;
    if (!(await s.waitFor('Spusti test'))) return false;
    if (p.quits) s.send('3');
    else if (p.naming) s.send('1');
    else s.send('1' + p.name + '\r' + p.answers);
    return true;
  }));
  check('30 pupils start the quiz', started.every(Boolean));
  const chart = pupilSocket(origin, 'chartable');
  sockets.push(chart);

  // The row of a pupil by name, once it shows the answers typed.
  const rowShows = (name, answered) => waitFor(teacher, name + ' ' + answered, ([n, a]) =>
    [...document.querySelectorAll('#sessions tbody tr')].some((r) =>
      r.querySelector('.name').textContent === n && r.querySelector('.answered').textContent === a), [name, answered]);
  // Two leave mid-test, their browsers closed: their sessions wait.
  for (const p of class30.filter((q) => q.leaves)) {
    check(p.name + '\'s answers show', await rowShows(p.name, p.answers.length + ' z 10'));
    p.socket.ws.close();
  }
  // The teacher ends one pupil's test from the page.
  const ended = class30.find((p) => p.name === endedByTeacher);
  check(ended.name + '\'s answers show', await rowShows(ended.name, ended.answers.length + ' z 10'));
  await teacher.locator('#sessions tbody tr', { has: teacher.locator('td.name', { hasText: ended.name }) })
    .locator('button', { hasText: 'Ukončiť' }).click();
  check('the ended pupil\'s quiz ends', await ended.socket.waitClosed());

  const counts = 'píše 17 · odovzdané 8 · odpojení 2 · zadáva meno 1 · ukončené učiteľom 1 · nedokončené 1';
  check('the counts on top', await waitFor(teacher, 'the counts',
    (c) => document.getElementById('counts').textContent === c, counts),
  await teacher.textContent('#counts'));
  check('every writing pupil shows the answers typed', await waitFor(teacher, 'the answers',
    (expected) => expected.every(([n, a]) => [...document.querySelectorAll('#sessions tbody tr')].some((r) =>
      r.querySelector('.name').textContent === n && r.querySelector('.answered').textContent === a)),
    class30.filter((p) => p.answers !== undefined && p.name !== endedByTeacher)
      .map((p) => [p.name, p.answers.length + ' z 10'])));
  check('the handed in show their points and marks', await waitFor(teacher, 'the results',
    () => [...document.querySelectorAll('#sessions tr[data-state="finished"]')].map((r) =>
      r.querySelector('.points').textContent + '/' + r.querySelector('.mark').textContent)
      .sort().join(' ') === '10 z 10/1 10 z 10/1 5 z 10/3 6 z 10/3 7 z 10/2 8 z 10/2 9 z 10/1 9 z 10/1'));

  // Writing first, then the pupil typing a name, the disconnected, the
  // handed in; in each by number.
  const rows = await teacher.evaluate(() => [...document.querySelectorAll('#sessions tbody tr')].map((r) => ({
    state: r.dataset.state, number: Number(r.querySelector('.number').textContent),
    name: r.querySelector('.name').textContent, text: r.innerText,
  })));
  const place = { writing: 0, registering: 1, disconnected: 2, finished: 3 };
  const inOrder = rows.every((r, i) => i === 0 || place[rows[i - 1].state] < place[r.state] ||
    (place[rows[i - 1].state] === place[r.state] && rows[i - 1].number < r.number));
  check('28 pupils at the test, writing first, each group by number', rows.length === 28 && inOrder,
    rows.map((r) => r.state + ' ' + r.number).join(', '));
  check('the disconnected are said so', rows.filter((r) => r.state === 'disconnected').map((r) => r.name).sort()
    .join() === [...disconnected].sort().join() && rows.every((r) => r.state !== 'disconnected' || r.text.includes('odpojený')));
  check('the last key is told as time since', rows.every((r) => r.state === 'registering' || /teraz|pred \d+ (s|min)/.test(r.text)),
    rows.map((r) => r.text).join('\n'));

  // The ended without a result, folded away with their count.
  const fold = await teacher.evaluate(() => {
    const d = document.getElementById('ended');
    return {
      shown: !d.hidden, open: d.open, summary: d.querySelector('summary').textContent,
      rowsSeen: [...d.querySelectorAll('tbody tr')].filter((r) => r.checkVisibility()).length,
    };
  });
  check('the ended are folded away with their count',
    fold.shown && !fold.open && fold.summary.endsWith(': 2') && fold.rowsSeen === 0, JSON.stringify(fold));
  check('the other program in a list of its own', await waitFor(teacher, 'chartable',
    () => !document.getElementById('other-programs').hidden &&
      document.querySelector('#programs tbody tr').innerText.includes('chartable')));

  // 1366 x 768: all 30 at a glance, readable, no wider than the window.
  const fit = await teacher.evaluate(() => {
    window.scrollTo(0, 0);
    const summary = document.querySelector('#ended summary').getBoundingClientRect();
    const cell = getComputedStyle(document.querySelector('#sessions td.name'));
    return { bottom: summary.bottom, height: innerHeight, font: parseFloat(cell.fontSize),
      wide: document.documentElement.scrollWidth <= innerWidth };
  });
  check('at 1366 x 768 every pupil is on the screen, in letters of 14 px at least',
    fit.bottom <= fit.height && fit.font >= 14 && fit.wide, JSON.stringify(fit));
  check('no English and no exit codes on the page', (await teacher.evaluate(foreignWords)).length === 0,
    (await teacher.evaluate(foreignWords)).join(', '));
  if (screenshotPath) await teacher.screenshot({ path: screenshotPath });

  // Unfolded: the teacher's end and the pupil who left, in words.
  await teacher.click('#ended summary');
  const endedText = await teacher.evaluate(() => [...document.querySelectorAll('#ended-sessions tbody tr')]
    .map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
  check('unfolded, the teacher\'s end and the unfinished', endedText.length === 2 &&
    endedText.some((t) => t.includes(endedByTeacher) && t.includes('ukončené učiteľom')) &&
    endedText.some((t) => t.includes('nedokončené')), endedText.join('\n'));
  check('... without English or exit codes', (await teacher.evaluate(foreignWords)).length === 0,
    (await teacher.evaluate(foreignWords)).join(', '));
  await teacher.click('#ended summary');

  // A pupil's screen, looked at from the first row.
  await teacher.locator('#sessions tbody tr').first().locator('button', { hasText: 'Pozrieť' }).click();
  check('"Pozrieť" shows the pupil\'s screen', await waitFor(teacher, 'the watch', () => {
    const t = window.pcwebWatchTerminal;
    if (!t) return false;
    const b = t.buffer.active;
    for (let i = 0; i < t.rows; ++i) {
      const line = b.getLine(b.viewportY + i);
      if (line && line.translateToString(true).includes('Otazka')) return true;
    }
    return false;
  }));

  // Printed: the class and the results, no buttons, no watch, no login.
  await teacher.emulateMedia({ media: 'print' });
  const printed = await teacher.evaluate(() => {
    const seen = (e) => e !== null && e.getClientRects().length > 0;
    return {
      buttons: [...document.querySelectorAll('button')].filter(seen).map((b) => b.textContent),
      watch: seen(document.getElementById('watch')), header: seen(document.querySelector('body > header')),
      classList: seen(document.querySelector('#sessions tbody tr')), results: seen(document.getElementById('results-table')),
      colours: getComputedStyle(document.body).printColorAdjust,
    };
  });
  check('printed: no button, no watch, no login header; the class, the results, their colours',
    printed.buttons.length === 0 && !printed.watch && !printed.header && printed.classList && printed.results &&
    printed.colours === 'exact', JSON.stringify(printed));
  // A4 less the page's margins of 12 mm: 186 mm, 703 CSS pixels.
  await teacher.setViewportSize({ width: 703, height: 1000 });
  check('printed, as wide as A4 at most', await teacher.evaluate(() => document.documentElement.scrollWidth <= innerWidth),
    await teacher.evaluate(() => document.documentElement.scrollWidth));
  await teacher.emulateMedia({ media: 'screen' });

  // A phone: the rows stack, nothing wider than the window.
  await teacher.setViewportSize({ width: 390, height: 844 });
  const phone = await teacher.evaluate(() => {
    const row = document.querySelector('#sessions tbody tr');
    const name = row.querySelector('.name').getBoundingClientRect();
    const button = row.querySelector('button').getBoundingClientRect();
    const over = [...document.querySelectorAll('body *')].filter((e) => e.getBoundingClientRect().right > innerWidth)
      .slice(0, 5).map((e) => e.tagName + '#' + e.id + '.' + e.className + ' ' + Math.round(e.getBoundingClientRect().right));
    return { wide: document.documentElement.scrollWidth <= innerWidth, stacked: button.top >= name.bottom, over,
      right: row.getBoundingClientRect().right <= innerWidth };
  });
  check('on a phone the rows stack within the window', phone.wide && phone.stacked && phone.right, JSON.stringify(phone));
  check('no error in the page', errors.length === 0, errors.join('\n'));
  await desk.close();
} catch (e) {
  check('the run went through', false, e.stack);
} finally {
  for (const s of sockets) if (!s.closed) s.ws.close();
  if (browser) await browser.close();
  pcweb.server.kill('SIGTERM');
  await pcweb.ended;
  fs.rmSync(classDir, { recursive: true, force: true });
}
done();
