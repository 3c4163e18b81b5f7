// Pupils in Firefox: headless Firefox ESR, driven over WebDriver BiDi by
// puppeteer-core, keeps a quiz pupil's session through a reload and a
// trip away from the page, and still tells the server's stop.
//   node firefox_test.mjs PCWEB FIREFOX WEB-DIR
// WEB-DIR holds the node_modules with puppeteer-core (pcweb/web). Firefox
// tells a page the socket that the browser itself closes as the page is
// left (1001, as the server's stop): the page must keep its session then.
// Exit status 0 when every check passed, 77 when Firefox or puppeteer-core
// is missing outside CI (in CI, where scripts/install-deps test has
// installed both, their absence fails).
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, deadline, done, quizTest, readScreen, screenIncludes, startPcweb } from './browser_common.mjs';

const [pcwebPath, firefoxName, webDir] = process.argv.slice(2);


function findProgram(name) {
  if (name.includes('/')) return fs.existsSync(name) ? name : null;
  for (const dir of (process.env.PATH || '').split(':')) {
    if (dir && fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  }
  return null;
}

const firefoxPath = findProgram(firefoxName || 'firefox-esr');
let puppeteer = null;
try {
  puppeteer = createRequire(path.resolve(webDir, 'package.json'))('puppeteer-core');
} catch (e) {
  puppeteer = null;
}
if (!firefoxPath || !puppeteer) {
  const missing = !firefoxPath ? 'firefox-esr' : 'puppeteer-core (npm ci in pcweb/web)';
  console.log((process.env.CI ? 'FAILED: ' : 'skipped: ') + missing + ' is missing (scripts/install-deps test)');
  process.exit(process.env.CI ? 1 : 77);
}

async function waitFor(page, what, fn, ...args) {
  try {
    await page.waitForFunction(fn, { timeout: deadline }, ...args);
    return true;
  } catch (e) {
    console.log('waited in vain for ' + what + ':\n' + (await page.evaluate(
      () => JSON.stringify(document.body.dataset) + '\n' + document.getElementById('message').textContent)) +
      '\n' + (await page.evaluate(readScreen)));
    return false;
  }
}

const waitForScreen = (page, text) => waitFor(page, '"' + text + '" on the screen', screenIncludes, text);
const storedToken = (page) => page.evaluate(() => localStorage.getItem('pcweb-session-quiz'));

// Leaves the page by its header's link to the programs' list.
async function leaveByHeader(page) {
  await Promise.all([page.waitForNavigation({ timeout: deadline }), page.click('header a')]);
  return page.evaluate(() => location.pathname === '/' && document.querySelector('a[href="/quiz"]') !== null);
}

const classDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_firefox_'));
fs.writeFileSync(path.join(classDir, 'kvizuj.cfg'), quizTest);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb_firefox_profile_'));
const pcweb = startPcweb(pcwebPath, classDir);
let browser;
try {
  const started = Date.now();
  // A profile and a home of the test's own: Firefox writes its caches under
  // the home, which stays the user's own. Firefox runs as root in a
  // container as it is (no MOZ_ variable or preference needed), and
  // puppeteer-core's preferences keep it off the network and its updates.
  const env = { ...process.env, HOME: profile };
  for (const name of ['XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME']) delete env[name];
  browser = await puppeteer.launch({
    browser: 'firefox', protocol: 'webDriverBiDi', executablePath: firefoxPath, headless: true,
    userDataDir: path.join(profile, 'profile'), env, timeout: deadline, protocolTimeout: deadline,
  });
  console.log('measured: Firefox ' + (await browser.version()) + ' started in ' + (Date.now() - started) + ' ms');
  const origin = 'http://127.0.0.1:' + (await pcweb.listening);
  const page = await browser.newPage();
  page.setDefaultTimeout(deadline);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  // Leaving mid-test asks first: the pupil leaves.
  page.on('dialog', (dialog) => dialog.accept());

  await page.goto(origin + '/quiz');
  check('the menu shows', await waitForScreen(page, '1. Spusti test'));
  await page.keyboard.type('1');
  check('the name is asked for', await waitForScreen(page, 'Zadaj svoje meno:'));
  await page.keyboard.type('Eva');
  await page.keyboard.press('Enter');
  check('the first question shows', await waitForScreen(page, 'Otazka      : 1 z 2'));
  await page.keyboard.type('b');
  check('the second question shows', await waitForScreen(page, 'Otazka      : 2 z 2'));
  const token = await storedToken(page);
  check('the page keeps the session\'s token', /^[A-Za-z0-9_-]{32}$/.test(token || ''), token);

  // Each way of leaving and coming back finds the same question.
  const comebacks = [
    ['a reload', async () => page.reload({ timeout: deadline })],
    ['the header\'s link and Back', async () => {
      check('the header\'s link leads to the programs', await leaveByHeader(page));
      check('... and the token stays', (await storedToken(page)) === token);
      await page.goBack({ timeout: deadline });
    }],
    ['the header\'s link and the quiz\'s link', async () => {
      await leaveByHeader(page);
      await Promise.all([page.waitForNavigation({ timeout: deadline }), page.click('a[href="/quiz"]')]);
    }],
  ];
  for (const [how, comeBack] of comebacks) {
    await comeBack();
    check('after ' + how + ', the same question', await waitForScreen(page, 'Otazka      : 2 z 2'));
    check('after ' + how + ', running',
      await waitFor(page, 'running', () => document.body.dataset.state === 'running'));
    check('after ' + how + ', the same session', (await storedToken(page)) === token);
  }

  // A pupil asked on leaving who stayed (the page saw "beforeunload"),
  // whose connection is lost later (a paste over 64 KiB: 1009), is not
  // taken as gone: the page resumes.
  await page.evaluate(() => window.dispatchEvent(new Event('beforeunload', { cancelable: true })));
  await page.evaluate(() => window.pcwebTerminal.paste('x'.repeat(70000)));
  check('a page that stayed resumes after a lost connection', await waitFor(page, 'resumed',
    () => document.body.dataset.closed === '1009' && document.body.dataset.state === 'running'));
  check('... at the same question', await waitForScreen(page, 'Otazka      : 2 z 2'));
  check('one pupil in the register', fs.readFileSync(path.join(classDir, 'ziaci.txt'), 'latin1') === '1 Eva\n');

  // The server's stop is an end: said as such, the token dropped.
  pcweb.server.kill('SIGTERM');
  check('the server\'s stop is said as such',
    await waitFor(page, 'the server\'s stop', () => document.body.dataset.ended === 'server'));
  check('... in its own words', (await page.evaluate(() => document.getElementById('end-text').textContent))
    .startsWith('Server sa zastavil a program ukončil.'));
  check('the server\'s stop drops the token', (await storedToken(page)) === null);
  check('the sheet keeps the answer', fs.readFileSync(path.join(classDir, '1.tes'), 'latin1') === 'Eva\n1 2\n');
  check('no error in the page', errors.length === 0, errors.join('\n'));
} catch (e) {
  check('the run went through', false, e.stack);
} finally {
  if (browser) await browser.close();
  pcweb.server.kill('SIGTERM');
  await pcweb.ended;
  fs.rmSync(classDir, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
done();
