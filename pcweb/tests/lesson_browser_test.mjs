// The teacher's file field and "Nová hodina" in headless Chromium: a test
// chosen in UTF-8 is stored and the page shows its check; a bad one is
// refused with the findings shown; a new lesson lists the earlier one.
//   node lesson_browser_test.mjs PCWEB CHROMIUM WEB-DIR
// Exit status 0 when every check passed.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, deadline, done, quizTest, startPcweb } from './browser_common.mjs';

const [pcwebPath, chromiumPath, webDir] = process.argv.slice(2);
const require = createRequire(path.resolve(webDir, 'package.json'));
const { chromium } = require('playwright-core');


const teacherCode = 'ucitel-77-tabula';
const classDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb-lesson-browser-'));
fs.writeFileSync(path.join(classDir, 'kvizuj.cfg'), quizTest);
fs.writeFileSync(path.join(classDir, 'ziaci.txt'), '1 Eva\n');
fs.writeFileSync(path.join(classDir, '1.tes'), 'Eva\n1 2\n2 dunaj\n7\n');
const pcweb = startPcweb(pcwebPath, classDir, ['--teacher-code', teacherCode]);
const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox'] });
try {
  const origin = 'http://127.0.0.1:' + (await pcweb.listening);
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('dialog', (dialog) => dialog.accept());
  page.setDefaultTimeout(deadline);
  await page.goto(origin + '/ucitel');
  await page.fill('#code', teacherCode);
  await page.click('#login button');
  await page.waitForSelector('#test-file');

  const chosen = (name, text) => ({ name, mimeType: 'text/plain', buffer: Buffer.from(text) });
  await page.setInputFiles('#test-file', chosen('zly.cfg', 'Test\nA\nx y z\n+\nOtazka\n-\n1 a\n+\n'));
  // Run in the page, which may be loading again: whether a status says text.
  const says = ([id, text]) => (document.getElementById(id)?.textContent || '').includes(text);
  await page.waitForFunction(says, ['test-status', 'nedá použiť']);
  check('a bad test is refused with its findings',
    (await page.textContent('#test-status')).includes('chybou 106'), await page.textContent('#test-status'));

  const utf8 = 'Skúšobný test\nTrieda A\n1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n+\nHlavné mesto?\n-\n0 Košice\n' +
    '3 Bratislava\n1 Nitra\n+\nKtorá rieka tečie cez Bratislavu?\n-\n4 Dunaj\n+\n';
  await page.setInputFiles('#test-file', chosen('novy.cfg', utf8));
  await page.waitForFunction(says, ['test-status', 'uložený']);
  check('the page, loaded again, shows the new test checked',
    (await page.textContent('#check-text')).includes('Skúšobný test') &&
      (await page.textContent('#check h2')).includes('Test je v poriadku'), await page.textContent('#check'));
  check('stored in CP852', fs.readFileSync(path.join(classDir, 'kvizuj.cfg')).includes(Buffer.from('Sk\xa3\xe7obn\xec', 'latin1')));

  await page.click('#new-lesson');
  await page.waitForFunction(says, ['lesson-status', 'Nová hodina']);
  check('the earlier lesson is listed with its results',
    (await page.locator('#lesson-list li a[href$="/results.csv"]').count()) === 1,
    await page.textContent('#lessons'));
  check('no script errors', errors.length === 0, errors.join('\n'));
} catch (error) {
  check('the checks ran to their end', false, String(error));
} finally {
  await browser.close();
  pcweb.server.kill('SIGTERM');
  await pcweb.ended;
  fs.rmSync(classDir, { recursive: true, force: true });
}
done();
