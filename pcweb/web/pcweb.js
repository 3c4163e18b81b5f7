// The page of one program: asks for the class code when the server wants
// one, opens the program's socket and shows the program in xterm.js.
//
// The protocol: the server's first message is the text "session TOKEN";
// then binary messages both ways (UTF-8) and the text message
// "resize COLS ROWS". "/ws/<program>?resume=TOKEN" reattaches to the same
// running program, which the server first redraws whole. A close says why
// the session ended: 1000 "exit N" (the program's own end), 1001
// "shutdown" (the server stopped), 4001 (opened in another window), 4002
// (no input for too long), 4003 (the teacher ended it); any other close is
// a lost connection, which the page resumes by itself. A 1001 without
// "shutdown" is the browser's own, sent as the page is left: the session
// waits for the page to come back.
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
  const area = document.getElementById('screen');
  const screen = document.getElementById('terminal');
  const endPanel = document.getElementById('end');
  const endText = document.getElementById('end-text');
  const again = document.getElementById('again');
  const keys = document.getElementById('keys');
  const codeKey = 'pcweb-code';
  // Per program, so that a quiz and a chartable in two tabs each resume their own.
  const sessionKey = 'pcweb-session-' + program;

  // Reconnecting after a lost connection: the first try at once, then
  // waits doubling from half a second to 5 s; after 10 minutes (as long as
  // the server keeps a session without its browser) the page gives up.
  const retryFirst = 500;
  const retryMost = 5000;
  const retryFor = 10 * 60 * 1000;

  const texts = {
    connecting: 'Pripája sa…',
    reconnecting: 'Spojenie sa prerušilo, pripájam znova…',
    wrongCode: 'Nesprávny kód triedy. Skúste ho zadať znova.',
    tooMany: 'Príliš veľa nesprávnych pokusov. Skúste to znova o niekoľko minút.',
    full: 'Server je plný: beží už najviac programov naraz. Skúste to znova o chvíľu.',
    forbidden: 'Prístup zamietnutý.',
    missing: 'Tento program na serveri nie je.',
    failed: 'Spojenie so serverom sa nepodarilo. Obnovte stránku.',
    notReady: 'Test ešte nie je pripravený: učiteľ ho do triedy nenahral. Skúste to znova o chvíľu.',
    again: 'Spustiť znova',
    here: 'Pokračovať v tomto okne',
  };
  // Why a session ended, one sentence per cause.
  const endings = {
    exit: 'Program skončil.',
    server: 'Server sa zastavil a program ukončil.',
    teacher: 'Program ukončil učiteľ.',
    idle: 'Program sa ukončil, lebo dlho nedostal žiadny vstup.',
    expired: 'Predchádzajúce spustenie programu sa už nedá obnoviť.',
    moved: 'Program je teraz otvorený v inom okne alebo na inej karte.',
    lost: 'Spojenie so serverom sa nepodarilo obnoviť.',
  };
  const answersKept = 'Odpovede, ktoré ste už zadali, zostávajú uložené.';

  // The PC's sixteen text colours (CGA), which the programs were drawn for.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  const encoder = new TextEncoder();
  let term = null;
  let socket = null;
  let code = '';
  let token = '';          // this page's session, also kept in localStorage
  let running = false;     // a program runs for this page: leaving asks first
  let retryTimer = 0;
  let lostSince = 0;       // when the connection was lost, while reconnecting
  let retryWait = 0;
  let leaving = false;     // the page may be being left (reload, a link, a closed tab)
  // A page still here this long after its socket closed as it was being
  // left was not left after all: it resumes.
  const leftFor = 1000;

  function say(text) {
    message.textContent = text;
  }

  function setState(state) {
    body.dataset.state = state;
  }

  function storedToken() {
    try {
      return localStorage.getItem(sessionKey) || '';
    } catch (e) {
      return '';
    }
  }

  function storeToken(value) {
    try {
      if (value) localStorage.setItem(sessionKey, value);
      else if (localStorage.getItem(sessionKey) === token) localStorage.removeItem(sessionKey);
    } catch (e) {
      // Storage off (a private window in some browsers): no resuming after a reload.
    }
    token = value;
  }

  function path(resume) {
    const query = [];
    if (code) query.push('code=' + encodeURIComponent(code));
    if (resume) query.push('resume=' + encodeURIComponent(resume));
    return '/ws/' + program + (query.length ? '?' + query.join('&') : '');
  }

  // The socket's address asked as a page answers why it would be refused:
  // 426 when it would open, else the refusal's status; 0 when the server
  // does not answer at all. Where one status has several reasons (whose
  // places are taken, why a test does not start, what came too often), the
  // answer's text says which.
  let refusalText = '';
  async function admission(resume) {
    try {
      const answer = await fetch(path(resume), { cache: 'no-store' });
      refusalText = '';
      if (answer.status === 503 || answer.status === 409 || answer.status === 429) {
        refusalText = (await answer.text()).trim().slice(0, 300);
      }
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
    else if (status === 429) say(refusalText || texts.tooMany);
    else if (status === 503) say(refusalText || texts.full);
    else if (status === 404) say(texts.missing);
    else if (status === 409) say(refusalText || texts.notReady);
    else say(texts.failed);
  }

  // ---- Fitting the screen to the window ----
  //
  // The terminal keeps its size in cells (80 x 25, 80 x 50); only the font
  // size changes: the largest at which the whole screen fits the space left
  // by the header, the message line and the key bar. The renderer makes
  // each cell whole device pixels, so the screen's size follows the font
  // size in steps: the search tries sizes rather than computing one.

  function screenSize() {
    const element = term.element.querySelector('.xterm-screen');
    return { width: element.offsetWidth, height: element.offsetHeight };
  }

  function fits(size, room) {
    return size.width <= room.width && size.height <= room.height;
  }

  function fit() {
    if (!term) return;
    const room = { width: area.clientWidth, height: area.clientHeight };
    if (room.width <= 0 || room.height <= 0) return;
    const tryFont = function (px) {
      if (term.options.fontSize !== px) term.options.fontSize = px;
      return fits(screenSize(), room);
    };
    // A first guess from the current size, then quarter-pixel steps.
    const now = screenSize();
    const current = term.options.fontSize;
    let px = current;
    if (now.width > 0 && now.height > 0) {
      px = current * Math.min(room.width / now.width, room.height / now.height);
    }
    px = Math.max(4, Math.min(64, Math.floor(px * 4) / 4));
    while (px > 4 && !tryFont(px)) px -= 0.25;
    while (px < 64 && tryFont(px + 0.25)) px += 0.25;
    tryFont(px);
    body.dataset.fontSize = String(px);
    alignToPixels();
  }

  // The screen on whole device pixels: a canvas at a fraction of a pixel
  // is resampled, and its sharp lines blur. The header's text lines and
  // the centring leave fractions; a nudge of less than a pixel takes them.
  function alignToPixels() {
    const dpr = window.devicePixelRatio || 1;
    screen.style.marginLeft = '0px';
    screen.style.marginTop = '0px';
    const at = screen.getBoundingClientRect();
    const nudge = function (v) {
      return (Math.ceil(v * dpr - 0.001) - v * dpr) / dpr;
    };
    screen.style.marginLeft = nudge(at.left) + 'px';
    screen.style.marginTop = nudge(at.top) + 'px';
  }

  // ---- Crisp box-drawing lines ----
  //
  // xterm.js's WebGL renderer sizes every cell in whole device pixels and
  // draws the box-drawing characters itself, as pixel rectangles: the
  // programs' frames are sharp at any font size. Where WebGL is missing
  // (or its context is lost) the terminal stays with its DOM renderer.
  function useWebgl() {
    if (typeof WebglAddon === 'undefined' || new URLSearchParams(location.search).get('renderer') === 'dom') {
      return false;
    }
    try {
      const probe = document.createElement('canvas');
      if (!probe.getContext('webgl2')) return false;
      const addon = new WebglAddon.WebglAddon();
      addon.onContextLoss(function () {
        addon.dispose();
        body.dataset.renderer = 'dom';
        fitSoon();
      });
      term.loadAddon(addon);
      return true;
    } catch (e) {
      return false;
    }
  }

  function send(data) {
    if (socket && socket.readyState === WebSocket.OPEN && body.dataset.state === 'running') {
      socket.send(typeof data === 'string' ? encoder.encode(data) : data);
    }
  }

  function makeTerminal() {
    term = new Terminal({
      cols: cols,
      rows: rows,
      fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace',
      fontSize: 16,
      scrollback: 0,
      theme: theme,
    });
    term.open(screen);
    body.dataset.renderer = useWebgl() ? 'webgl' : 'dom';
    // For the browser's console and the tests: the screen as the program drew it.
    window.pcwebTerminal = term;
    term.onData(send);
    // Old-style mouse reports come as bytes, one character each.
    term.onBinary(function (data) {
      const bytes = new Uint8Array(data.length);
      for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i) & 255;
      send(bytes);
    });
    fit();
    window.addEventListener('resize', fitSoon);
    window.addEventListener('orientationchange', fitSoon);
    // The room changes with the message line and the key bar as well.
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(fitSoon).observe(area);
    // The font may arrive after the first fit and change the cells' size.
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(fitSoon);
  }

  // A window being dragged larger reports many sizes a frame: one fit each frame.
  let fitPending = false;
  function fitSoon() {
    if (fitPending) return;
    fitPending = true;
    requestAnimationFrame(function () {
      fitPending = false;
      fit();
    });
  }

  // ---- The touch key bar ----
  //
  // A tablet's on-screen keyboard has no Esc and no arrows: the bar gives
  // them, as the same bytes as the keys. Shown on a touch screen, or with
  // "?keys=1" in the page's address ("?keys=0" hides it).
  const keyBytes = {
    esc: '\x1b', up: '\x1b[A', down: '\x1b[B', right: '\x1b[C', left: '\x1b[D', enter: '\r', backspace: '\x7f',
  };

  function wantKeys() {
    const asked = new URLSearchParams(location.search).get('keys');
    if (asked === '1' || asked === '0') return asked === '1';
    return (window.matchMedia && matchMedia('(pointer: coarse)').matches) || 'ontouchstart' in window;
  }

  function setUpKeys() {
    keys.hidden = !wantKeys();
    keys.addEventListener('mousedown', function (event) {
      // Keep the focus (and a shown keyboard) on the terminal.
      event.preventDefault();
    });
    keys.addEventListener('click', function (event) {
      const button = event.target.closest('button[data-key]');
      if (button && keyBytes[button.dataset.key]) send(keyBytes[button.dataset.key]);
    });
  }

  // ---- Sessions ----

  function beforeUnload(event) {
    event.preventDefault();
    event.returnValue = '';
    return '';
  }

  function setRunning(on) {
    if (on === running) return;
    running = on;
    if (on) window.addEventListener('beforeunload', beforeUnload);
    else window.removeEventListener('beforeunload', beforeUnload);
  }

  // The session has ended for good: say why, offer a new start.
  function ended(cause) {
    clearTimeout(retryTimer);
    setRunning(false);
    setState('ended');
    body.dataset.ended = cause;
    // A session moved to another window goes on there, with the same
    // token; another tab's newer session is not this page's to forget.
    if (cause !== 'moved') storeToken('');
    say('');
    let text = endings[cause];
    if (program === 'quiz' && cause !== 'exit' && cause !== 'moved') text += ' ' + answersKept;
    endText.textContent = text;
    again.textContent = cause === 'moved' ? texts.here : texts.again;
    endPanel.className = cause === 'exit' ? 'normal' : 'broken';
    endPanel.hidden = false;
  }

  function open(resume) {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    const ws = new WebSocket(scheme + location.host + path(resume));
    ws.binaryType = 'arraybuffer';
    socket = ws;
    let opened = false;
    let attached = false;

    ws.onopen = function () {
      opened = true;
      lostSince = 0;
      retryWait = 0;
      setState('running');
      setRunning(true);
      say('');
      term.focus();
    };
    ws.onmessage = function (event) {
      if (ws !== socket) return;
      if (event.data instanceof ArrayBuffer) {
        term.write(new Uint8Array(event.data));
        return;
      }
      const m = /^session (\S+)$/.exec(event.data);
      if (!m || attached) return;
      attached = true;
      storeToken(m[1]);
      // The server redraws the whole screen next: from a clean terminal,
      // in order behind any output still queued for the old one.
      if (resume) term.write('\x1bc');
    };
    ws.onclose = function (event) {
      if (ws !== socket) return;
      socket = null;
      body.dataset.closed = event.reason || String(event.code);
      if (event.code === 1000 && event.reason.startsWith('exit ')) {
        ended('exit');
      } else if (event.code === 1001 && event.reason === 'shutdown') {
        ended('server');
      } else if (event.code === 4003) {
        ended('teacher');
      } else if (event.code === 4002) {
        ended('idle');
      } else if (event.code === 4001) {
        ended('moved');
      } else if (leaving) {
        // The browser closes the socket of a page being left, and Firefox
        // still tells the page (1001, before "pagehide"): the session waits
        // for the page's next load, which resumes it.
        setState('left');
        clearTimeout(retryTimer);
        retryTimer = setTimeout(stayed, leftFor);
      } else if (!opened) {
        notOpened(resume);
      } else {
        // 1009 (a message too long) among them: the server keeps the session.
        lost();
      }
    };
  }

  // A socket closed before it opened: the server's answer to a plain GET
  // of the same address tells why.
  async function notOpened(resume) {
    const status = await admission(resume);
    if (status === 410) {
      ended('expired');
    } else if (lostSince && (status === 0 || status === 426)) {
      retry();
    } else if (status === 426) {
      // Would open now: a passing failure.
      if (resume) lost();
      else say(texts.failed);
    } else {
      setRunning(false);
      setState('refused');
      refused(status);
    }
  }

  // The connection is lost: resume the session while the server keeps it.
  function lost() {
    if (!token) {
      // A server without resumable sessions has hung the program up.
      ended('lost');
      return;
    }
    if (!lostSince) {
      lostSince = Date.now();
      retryWait = 0;
    }
    setState('reconnecting');
    say(texts.reconnecting);
    retry();
  }

  function retry() {
    clearTimeout(retryTimer);
    if (Date.now() - lostSince > retryFor) {
      lostSince = 0;
      ended('lost');
      return;
    }
    retryTimer = setTimeout(function () {
      open(token);
    }, retryWait);
    retryWait = Math.min(retryMost, retryWait ? retryWait * 2 : retryFirst);
  }

  // Leaving the page ends nothing: the token stays for the next load.
  // The page learns it may be left before the browser closes its socket.
  window.addEventListener('beforeunload', function () {
    leaving = true;
  });
  window.addEventListener('pagehide', function () {
    leaving = true;
  });

  // Still here after all: the pupil stayed when asked and the connection
  // was lost later, a link led to a download, or the browser shows the
  // page again from its history.
  function stayed() {
    leaving = false;
    if (token) lost();
    else start();
  }

  // The network is back: try at once rather than after the current wait.
  window.addEventListener('online', function () {
    if (lostSince && !socket) {
      retryWait = 0;
      retry();
    }
  });

  async function start() {
    form.hidden = true;
    endPanel.hidden = true;
    delete body.dataset.ended;
    say(texts.connecting);
    setState('connecting');
    token = storedToken();
    const resume = token;
    const status = await admission(resume);
    if (status === 410) {
      if (!term) makeTerminal();
      ended('expired');
      return;
    }
    if (status !== 426) {
      refused(status);
      setState('refused');
      return;
    }
    if (code) sessionStorage.setItem(codeKey, code);
    if (!term) makeTerminal();
    else term.write('\x1bc');
    open(resume);
  }

  again.addEventListener('click', function () {
    start();
  });

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    const typed = codeInput.value.trim();
    if (typed) {
      code = typed;
      start();
    }
  });

  setUpKeys();
  // The class code in the page's own address (the join screen's QR code
  // brings it): taken as if typed, and taken out of the address so that
  // it is not left in the history or a bookmark.
  const params = new URLSearchParams(location.search);
  const given = params.get('code');
  if (given !== null) {
    params.delete('code');
    const rest = params.toString();
    history.replaceState(history.state, '', location.pathname + (rest ? '?' + rest : '') + location.hash);
  }
  if (!codeRequired) {
    start();
  } else if (given !== null && given.trim()) {
    code = given.trim();
    start();
  } else if (sessionStorage.getItem(codeKey)) {
    code = sessionStorage.getItem(codeKey);
    start();
  } else {
    askForCode('');
  }
})();
