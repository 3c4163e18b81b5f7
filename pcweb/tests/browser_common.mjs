// What the browser tests share, whichever browser and driver: pcweb in a
// process of its own, the class's test, and the screen read in the page.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import zlib from 'node:zlib';

// Every wait of the browser tests ends by then.
export const deadline = 20000;

export const cp852 = (bytes) => Buffer.from(bytes);
// The test in CP852: "Ko\xe7ice" is Košice.
export const quizTest = Buffer.concat([
  Buffer.from('Skusobny test\nTrieda A\n1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n'),
  Buffer.from('+\nHlavne mesto\nSlovenska?\n-\n0 Ko'), cp852([0xe7]), Buffer.from('ice\n3 Bratislava\n1 Nitra\n+\n'),
  Buffer.from('Ktora rieka tecie cez Bratislavu?\n-\n4 Dunaj\n+\n'),
]);

export function startPcweb(pcwebPath, classDir, more = []) {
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

// Run in the page. The terminal's rows as the program drew them (the WebGL
// renderer leaves no text in the page: the page hands out its terminal for
// this).
export function readScreen() {
  const t = window.pcwebTerminal;
  if (!t) return '';
  const b = t.buffer.active;
  const lines = [];
  for (let i = 0; i < t.rows; ++i) {
    const line = b.getLine(b.viewportY + i);
    lines.push(line ? line.translateToString(true).replace(/\u00a0/g, ' ') : '');
  }
  return lines.join('\n');
}

// Run in the page: whether a row of the screen has the text.
export function screenIncludes(text) {
  const t = window.pcwebTerminal;
  if (!t) return false;
  const b = t.buffer.active;
  for (let i = 0; i < t.rows; ++i) {
    const line = b.getLine(b.viewportY + i);
    if (line && line.translateToString(true).replace(/\u00a0/g, ' ').includes(text)) return true;
  }
  return false;
}

// A picture's pixels (8-bit RGB or RGBA, not interlaced: what Chromium's
// screenshots and pdftoppm write).
export function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const chunk = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = chunk.readUInt32BE(0);
      height = chunk.readUInt32BE(4);
      if (chunk[8] !== 8 || chunk[12] !== 0 || (chunk[9] !== 2 && chunk[9] !== 6)) throw new Error('unexpected PNG');
      channels = chunk[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(chunk);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 255;
    }
  }
  return { width, height, colour: (x, y) => pixels.subarray((y * width + x) * channels, (y * width + x) * channels + 3).toString('hex') };
}

// The test's checks, each written as "ok: ..." or "FAILED: ..." and
// counted; done() writes the tally and ends the process with its verdict.
let passed = 0;
let failed = 0;
export function check(what, ok, detail) {
  if (ok) {
    passed += 1;
    console.log('ok: ' + what);
  } else {
    failed += 1;
    console.log('FAILED: ' + what + (detail === undefined || detail === '' ? '' : '\n' + detail));
  }
}
export function failures() {
  return failed;
}
export function done() {
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(failed === 0 ? 0 : 1);
}
