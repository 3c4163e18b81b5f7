// The teacher's page: the class live (a socket that sends the whole list of
// sessions at each change), a pupil's screen read-only in xterm.js, ending a
// session or the lesson, and the results table from results.json.
(function () {
  'use strict';

  const liveStatus = document.getElementById('live-status');
  const sessionRows = document.querySelector('#sessions tbody');
  const resultRows = document.querySelector('#results-table tbody');
  const resultsStatus = document.getElementById('results-status');
  const watchBox = document.getElementById('watch');
  const watchTitle = document.getElementById('watch-title');
  const screen = document.getElementById('screen');
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  let watching = null;  // { socket, term, id }

  const states = { running: 'beží', detached: 'odpojený', ended: 'skončil' };
  const whys = {
    'program ended': 'program skončil',
    'browser closed': 'zatvorené okno',
    'connection lost': 'spojenie stratené',
    idle: 'dlho bez klávesu',
    'server stopped': 'server sa zastavil',
    'ended from the server': 'ukončil učiteľ',
    'message too big': 'priveľká správa',
    'could not start': 'nedal sa spustiť',
  };

  // A sheet's state as quizkit's CSV says it.
  const sheetStates = {
    complete: 'hotový', broken_off: 'nedokončený', missing: 'chýba hárok', unreadable: 'nečitateľný hárok',
  };

  // The PC's sixteen text colours, as on the pupil's page.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  function time(text) {
    if (!text) return '';
    const t = new Date(text);
    return isNaN(t) ? text : t.toLocaleTimeString('sk-SK');
  }

  function cell(row, text) {
    const td = document.createElement('td');
    td.textContent = text === undefined || text === null ? '' : String(text);
    row.appendChild(td);
    return td;
  }

  function button(label, action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', action);
    return b;
  }

  function stateText(s) {
    let t = states[s.state] || s.state;
    if (s.state === 'detached' && s.detached_since) t += ' od ' + time(s.detached_since);
    if (s.state === 'ended') {
      if (s.exit !== null && s.exit !== undefined) t += ', kód ' + s.exit;
      if (s.why) t += ' (' + (whys[s.why] || s.why) + ')';
    }
    return t;
  }

  async function post(path) {
    try {
      const answer = await fetch(path, { method: 'POST', cache: 'no-store' });
      return answer.ok;
    } catch (e) {
      return false;
    }
  }

  function endSession(s) {
    const who = s.pupil ? s.pupil.number + ' ' + s.pupil.name : s.peer;
    if (!confirm('Ukončiť ' + s.program + ' (' + who + ')? Odpovede doteraz zostanú uložené.')) return;
    post('/ucitel/sessions/' + s.id + '/end');
  }

  function showSessions(list) {
    sessionRows.textContent = '';
    for (const s of list) {
      const row = document.createElement('tr');
      row.className = s.state;
      row.dataset.id = s.id;
      cell(row, s.id);
      cell(row, s.program);
      cell(row, s.peer);
      cell(row, stateText(s));
      cell(row, time(s.started));
      cell(row, time(s.last_key));
      const pupil = cell(row, s.pupil ? s.pupil.number + ' ' + s.pupil.name : '');
      if (s.pupil && s.pupil.same_name) {
        // Two pupils by one name: the teacher tells them apart by their numbers.
        const flag = document.createElement('strong');
        flag.className = 'same-name';
        flag.textContent = ' (meno dvakrát)';
        flag.title = 'Rovnaké meno zadal aj iný žiak.';
        pupil.appendChild(flag);
      }
      cell(row, s.result ? s.result.points + ' z ' + s.result.best + ' b., známka ' + s.result.mark
                         : s.questions ? s.answered + ' z ' + s.questions : '');
      const actions = cell(row, '');
      if (s.state !== 'ended') {
        actions.appendChild(button('Pozrieť', function () { watch(s); }));
        actions.appendChild(button('Ukončiť', function () { endSession(s); }));
      }
      sessionRows.appendChild(row);
    }
    if (list.length === 0) liveStatus.textContent = 'Zatiaľ nikto.';
    else liveStatus.textContent = '';
  }

  function live() {
    const socket = new WebSocket(scheme + location.host + '/ws/ucitel/live');
    socket.onmessage = function (event) {
      try {
        showSessions(JSON.parse(event.data).sessions);
      } catch (e) {
        liveStatus.textContent = 'Zoznam sa nedá prečítať.';
      }
      resultsSoon();
    };
    socket.onclose = function (event) {
      // The login has ended (logged out, here or in another window): the
      // page asks for the code again.
      if (event.code === 4004) {
        location.reload();
        return;
      }
      liveStatus.textContent = 'Spojenie so serverom sa prerušilo; skúša sa znova…';
      setTimeout(live, 2000);
    };
  }

  function stopWatching() {
    if (!watching) return;
    watching.socket.close();
    watching.term.dispose();
    watching = null;
    window.pcwebWatchTerminal = null;
    watchBox.hidden = true;
  }

  function watch(s) {
    stopWatching();
    watchBox.hidden = false;
    watchTitle.textContent = 'Obrazovka: ' + s.program + ' ' + (s.pupil ? s.pupil.number + ' ' + s.pupil.name : s.peer);
    const term = new Terminal({
      cols: s.cols || 80, rows: s.rows || 25, fontSize: 14, scrollback: 0, disableStdin: true, theme: theme,
      fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace',
    });
    term.open(screen);
    const socket = new WebSocket(scheme + location.host + '/ws/ucitel/watch/' + s.id);
    socket.binaryType = 'arraybuffer';
    socket.onmessage = function (event) {
      if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
    };
    socket.onclose = function (event) {
      if (!watching || watching.socket !== socket) return;
      watchTitle.textContent += event.code === 1000 || event.code === 4003 || event.code === 1001
        ? ' — program skončil' : ' — spojenie sa prerušilo';
    };
    watching = { socket: socket, term: term, id: s.id };
    // For the browser test: the watched screen's rows (no text in the page).
    window.pcwebWatchTerminal = term;
  }

  async function results() {
    try {
      const answer = await fetch('/ucitel/results.json', { cache: 'no-store' });
      if (!answer.ok) {
        resultsStatus.textContent = (await answer.text()).trim();
        return;
      }
      const pupils = await answer.json();
      resultRows.textContent = '';
      for (const p of pupils) {
        const row = document.createElement('tr');
        cell(row, p.number);
        cell(row, p.name);
        cell(row, p.points === null ? '' : p.points + ' / ' + p.maximum + (p.points_differ ? ' (!)' : ''));
        cell(row, p.mark);
        cell(row, sheetStates[p.status] || p.status);
        resultRows.appendChild(row);
      }
      resultsStatus.textContent = pupils.length === 0 ? 'Zatiaľ žiadne výsledky.' : '';
    } catch (e) {
      resultsStatus.textContent = 'Výsledky sa nedajú načítať.';
    }
  }

  // The results follow the class: read again after a change in the list,
  // at most every two seconds, and every ten seconds all the same.
  let resultsTimer = null;
  function resultsSoon() {
    if (resultsTimer === null) {
      resultsTimer = setTimeout(function () {
        resultsTimer = null;
        results();
      }, 2000);
    }
  }

  document.getElementById('watch-close').addEventListener('click', stopWatching);
  document.getElementById('end-lesson').addEventListener('click', function () {
    if (confirm('Ukončiť hodinu? Skončia všetky programy; odpovede doteraz zostanú uložené.')) {
      post('/ucitel/end-lesson');
    }
  });

  live();
  results();
  setInterval(results, 10000);
})();

// A new test and a new lesson: the file chosen is sent as it is (the server
// reads UTF-8 or CP852 and checks it), and the server's answer is shown.
// After a success the page is loaded again, with the new check and the
// list of lessons, and the answer shown there.
(function () {
  'use strict';

  const maxTestBytes = 1024 * 1024;
  const testFile = document.getElementById('test-file');
  const testStatus = document.getElementById('test-status');
  const lessonStatus = document.getElementById('lesson-status');
  const kept = 'pcweb-ucitel-answer';

  async function send(method, path, body, status) {
    status.textContent = 'Posiela sa…';
    try {
      const answer = await fetch(path, { method: method, body: body, cache: 'no-store' });
      const text = (await answer.text()).trim();
      if (answer.ok) {
        sessionStorage.setItem(kept, JSON.stringify({ id: status.id, text: text }));
        location.reload();
        return;
      }
      status.textContent = text || 'Server odmietol požiadavku.';
    } catch (e) {
      status.textContent = 'Server neodpovedá.';
    }
  }

  const shown = sessionStorage.getItem(kept);
  if (shown) {
    sessionStorage.removeItem(kept);
    try {
      const answer = JSON.parse(shown);
      const status = document.getElementById(answer.id);
      if (status) status.textContent = answer.text;
    } catch (e) { /* an old answer: nothing to show */ }
  }

  testFile.addEventListener('change', function () {
    const file = testFile.files[0];
    if (!file) return;
    if (file.size > maxTestBytes) {
      testStatus.textContent = 'Súbor je priveľký: test môže mať najviac 1 MiB.';
      return;
    }
    file.arrayBuffer().then(function (bytes) {
      send('PUT', '/ucitel/test', bytes, testStatus);
    }, function () {
      testStatus.textContent = 'Súbor sa nedá prečítať.';
    });
    testFile.value = '';
  });

  document.getElementById('new-lesson').addEventListener('click', function () {
    if (confirm('Začať novú hodinu? Zoznam žiakov a ich hárky sa presunú do priečinka hodiny; test zostane.')) {
      send('POST', '/ucitel/new-lesson', undefined, lessonStatus);
    }
  });
})();
