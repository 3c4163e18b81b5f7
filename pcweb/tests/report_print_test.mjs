// The class report printed from headless Chromium, as the teacher prints
// /ucitel/report.html: laid out for print it is no wider than an A4 page,
// and its PDF (Page.printToPDF over the DevTools protocol, the page's own
// size) is A4 and keeps the answers' green and red, which a printer drops
// unless the page asks for its colours exactly.
//   node report_print_test.mjs PCWEB CHROMIUM WEB-DIR [FIRST-PAGE.png]
// WEB-DIR holds the node_modules with playwright-core (pcweb/web); the first
// page as a picture goes to FIRST-PAGE.png, for a look. Needs pdftoppm
// (poppler-utils). Exit status 0 when every check passed.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, decodePng, deadline, done, startPcweb } from './browser_common.mjs';

const [pcwebPath, chromiumPath, webDir, picturePath] = process.argv.slice(2);
const require = createRequire(path.resolve(webDir, 'package.json'));
const { chromium } = require('playwright-core');


// A class of a 30-question test (29 choices worth 0, 2 or 1, b best, and
// a typed answer worth 4), in CP852 as quiz writes it: six pupils with
// every kind of answer, one broken off, one with a long name. 30 columns
// of answers are more than the type the class table starts with fits on
// A4: the page makes it smaller.
const latin = (text) => Buffer.from(text, 'latin1');
const questions = 30;
const marks = '1 62 56\n2 55 45\n3 44 33\n4 32 21\n5 20 0\n';
const testFile = () => {
  let text = 'Skusobny test\nTrieda A\n' + marks;
  for (let q = 1; q < questions; ++q) {
    text += '+\nOtazka cislo ' + q + '?\n-\n0 prva moznost\n2 druha moznost\n1 tretia moznost\n';
  }
  return latin(text + '+\nKtora rieka tecie cez Bratislavu?\n-\n4 Dunaj\n+\n');
};
// CP852: "J\xa0n Kov\xa0\x9f" is Ján Kováč, "\xe6imon" Šimon, "\xa6ofia" Žofia.
const pupils = ['Eva', 'J\xa0n Kov\xa0\x9f', '\xe6imon', '\xa6ofia', 'Dlhemeno'.repeat(25), 'Fero'];
function writeClass(dir) {
  fs.writeFileSync(path.join(dir, 'kvizuj.cfg'), testFile());
  fs.writeFileSync(path.join(dir, 'ziaci.txt'), latin(pupils.map((name, i) => `${i + 1} ${name}\n`).join('')));
  pupils.forEach((name, i) => {
    const brokenOff = i === pupils.length - 1;
    let sheet = name + '\n';
    let total = 0;
    for (let q = 1; q < (brokenOff ? 8 : questions); ++q) {
      const choice = ((i + q * (i + 1)) % 3) + 1;
      sheet += `${q} ${choice}\n`;
      total += [0, 0, 2, 1][choice];
    }
    if (!brokenOff) {
      sheet += `${questions} ${i % 2 === 0 ? 'Dunaj' : 'Vah'}\n`;
      total += i % 2 === 0 ? 4 : 0;
      sheet += `${total}\n`;
    }
    fs.writeFileSync(path.join(dir, `${i + 1}.tes`), latin(sheet));
  });
}

// Pixels of the picture within 8 of the colour in each channel.
function pixelsOf(picture, hex) {
  const want = [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16));
  let count = 0;
  for (let y = 0; y < picture.height; ++y) {
    for (let x = 0; x < picture.width; ++x) {
      const c = picture.colour(x, y);
      if ([0, 2, 4].every((at, k) => Math.abs(parseInt(c.slice(at, at + 2), 16) - want[k]) <= 8)) count += 1;
    }
  }
  return count;
}

// The page printed as the print dialog would, its first page as a picture
// at 50 dots per inch.
async function firstPrintedPage(page, work, name) {
  const cdp = await page.context().newCDPSession(page);
  const { data } = await cdp.send('Page.printToPDF', { preferCSSPageSize: true });
  await cdp.detach();
  const pdf = path.join(work, name + '.pdf');
  fs.writeFileSync(pdf, Buffer.from(data, 'base64'));
  execFileSync('pdftoppm', ['-png', '-r', '50', '-f', '1', '-l', '1', '-singlefile', pdf, path.join(work, name)],
    { timeout: deadline });
  return path.join(work, name + '.png');
}

// The report's answer cells: the best answer, no points (the legend's and
// the class table's backgrounds).
const green = 'd8f0d8';
const red = 'f6d4d4';

const classDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_report_print_'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_report_pdf_'));
writeClass(classDir);
const teacherCode = 'ucitel-77-tabula';
const pcweb = startPcweb(pcwebPath, classDir, ['--teacher-code', teacherCode]);
let browser;
try {
  const port = await pcweb.listening;
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ extraHTTPHeaders: { Authorization: 'Bearer ' + teacherCode } });
  const page = await context.newPage();
  const answer = await page.goto(`http://127.0.0.1:${port}/ucitel/report.html`, { timeout: deadline });
  check('the report is served', answer.status() === 200, answer.status());
  check('the report says when it was made',
    /^Vytvorené \d{1,2}\. \d{1,2}\. \d{4} o \d{1,2}:\d\d$/.test(await page.textContent('#vytvorene')),
    await page.textContent('#vytvorene'));

  // A4 less the 12 mm margins is 186 mm wide: 703 CSS pixels.
  await page.setViewportSize({ width: 703, height: 1000 });
  await page.emulateMedia({ media: 'print' });
  const overflow = await page.evaluate(() => {
    const wide = [];
    if (document.documentElement.scrollWidth > window.innerWidth) wide.push('the page ' + document.documentElement.scrollWidth);
    for (const id of ['trieda', 'znamky', 'uspesnost', 'chyby']) {
      const right = document.getElementById(id).getBoundingClientRect().right;
      if (right > window.innerWidth) wide.push(id + ' ' + right);
    }
    return wide;
  });
  check('printed, the tables and charts fit within an A4 page', overflow.length === 0, overflow.join('\n'));
  await page.emulateMedia({ media: null });  // as it was: "screen" would hold through the print

  const printed = await firstPrintedPage(page, work, 'vytlacena');
  if (picturePath) fs.copyFileSync(printed, picturePath);
  const picture = decodePng(fs.readFileSync(printed));
  // 210 x 297 mm at 50 dots per inch.
  check('the PDF\'s page is A4', Math.abs(picture.width - 413) <= 1 && Math.abs(picture.height - 585) <= 1,
    picture.width + ' x ' + picture.height);
  const greens = pixelsOf(picture, green);
  const reds = pixelsOf(picture, red);
  check('the printed page keeps the best answers\' green', greens >= 100, greens);
  check('the printed page keeps the pointless answers\' red', reds >= 100, reds);

  // The same page told to print economically, as it would without its
  // colours asked for: the green and red are gone, so they came from that.
  // (A style added by the test: the report's own policy forbids it.)
  const bypassing = await browser.newContext({
    bypassCSP: true, extraHTTPHeaders: { Authorization: 'Bearer ' + teacherCode },
  });
  const economical = await bypassing.newPage();
  await economical.goto(`http://127.0.0.1:${port}/ucitel/report.html`, { timeout: deadline });
  await economical.addStyleTag({
    content: '* { print-color-adjust: economy !important; -webkit-print-color-adjust: economy !important; }',
  });
  const plain = decodePng(fs.readFileSync(await firstPrintedPage(economical, work, 'bez-farieb')));
  check('without its colours asked for, the print loses them',
    pixelsOf(plain, green) < greens / 10 && pixelsOf(plain, red) < reds / 10,
    pixelsOf(plain, green) + ' green, ' + pixelsOf(plain, red) + ' red');
  await bypassing.close();
  await context.close();
} catch (e) {
  check('the run went through', false, e.stack);
} finally {
  if (browser) await browser.close();
  pcweb.server.kill('SIGTERM');
  await pcweb.ended;
  fs.rmSync(classDir, { recursive: true, force: true });
  fs.rmSync(work, { recursive: true, force: true });
}
done();
