// The page of one program: asks for the class code when the server wants
// one, opens the program's socket and shows the program in xterm.js. The
// protocol: binary messages both ways (UTF-8), the text message
// "resize COLS ROWS", and a close with the reason "exit N" at the program's end.
(function () {
  'use strict';

  const body = document.body;
  const program = body.dataset.program;
  const cols = Number(body.dataset.cols);
  const rows = Number(body.dataset.rows);
  const codeRequired = body.dataset.code === '1';
  const message = document.getElementById('message');
  const form = document.getElementById('code-form');
  const codeInput = document.getElementById('code');
  const screen = document.getElementById('terminal');
  const codeKey = 'pcweb-code';

  const texts = {
    connecting: 'Pripája sa…',
    wrongCode: 'Nesprávny kód triedy. Skúste ho zadať znova.',
    tooMany: 'Príliš veľa nesprávnych pokusov. Skúste to znova o niekoľko minút.',
    full: 'Server je plný: beží už najviac programov naraz. Skúste to znova o chvíľu.',
    forbidden: 'Prístup zamietnutý.',
    missing: 'Tento program na serveri nie je.',
    failed: 'Spojenie so serverom sa nepodarilo. Obnovte stránku.',
    ended: 'Program skončil. Pre nové spustenie obnovte stránku.',
    tooBig: 'Správa bola príliš dlhá, spojenie sa ukončilo. Obnovte stránku.',
    lost: 'Spojenie sa prerušilo. Obnovte stránku.',
    notReady: 'Test ešte nie je pripravený: učiteľ ho do triedy nenahral. Skúste to znova o chvíľu.',
  };

  // The PC's sixteen text colours (CGA), which the programs were drawn for.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  function say(text) {
    message.textContent = text;
  }

  function path(code) {
    return '/ws/' + program + (code ? '?code=' + encodeURIComponent(code) : '');
  }

  // The socket's address asked as a page answers why it would be refused:
  // 426 when it would open, else the refusal's status.
  async function admission(code) {
    try {
      const answer = await fetch(path(code), { cache: 'no-store' });
      return answer.status;
    } catch (e) {
      return 0;
    }
  }

  function askForCode(text) {
    sessionStorage.removeItem(codeKey);
    say(text || '');
    form.hidden = false;
    codeInput.value = '';
    codeInput.focus();
  }

  function refused(status) {
    if (status === 403 && codeRequired) askForCode(texts.wrongCode);
    else if (status === 403) say(texts.forbidden);
    else if (status === 429) say(texts.tooMany);
    else if (status === 503) say(texts.full);
    else if (status === 404) say(texts.missing);
    else if (status === 409) say(texts.notReady);
    else say(texts.failed);
  }

  // A font size at which the whole screen fits the window.
  function fontSize() {
    const high = Math.floor((window.innerHeight - 80) / rows / 1.2);
    const wide = Math.floor((window.innerWidth - 40) / cols / 0.62);
    return Math.max(8, Math.min(24, high, wide));
  }

  function connect(code) {
    const term = new Terminal({
      cols: cols,
      rows: rows,
      fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace',
      fontSize: fontSize(),
      scrollback: 0,
      theme: theme,
    });
    term.open(screen);
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    const socket = new WebSocket(scheme + location.host + path(code));
    socket.binaryType = 'arraybuffer';
    const encoder = new TextEncoder();
    let opened = false;

    socket.onopen = function () {
      opened = true;
      say('');
      term.focus();
    };
    socket.onmessage = function (event) {
      if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
    };
    term.onData(function (data) {
      if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
    });
    // Old-style mouse reports come as bytes, one character each.
    term.onBinary(function (data) {
      if (socket.readyState !== WebSocket.OPEN) return;
      const bytes = new Uint8Array(data.length);
      for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i) & 255;
      socket.send(bytes);
    });
    socket.onclose = function (event) {
      body.dataset.closed = event.reason || String(event.code);
      if (!opened) {
        term.dispose();
        admission(code).then(refused);
      } else if (event.code === 1000 && event.reason.startsWith('exit ')) {
        say(texts.ended);
      } else if (event.code === 1009) {
        say(texts.tooBig);
      } else {
        say(texts.lost);
      }
    };
  }

  async function start(code) {
    form.hidden = true;
    say(texts.connecting);
    const status = await admission(code);
    if (status !== 426) {
      refused(status);
      return;
    }
    if (code) sessionStorage.setItem(codeKey, code);
    connect(code);
  }

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    const code = codeInput.value.trim();
    if (code) start(code);
  });

  if (!codeRequired) start('');
  else if (sessionStorage.getItem(codeKey)) start(sessionStorage.getItem(codeKey));
  else askForCode('');
})();
