// The teacher's page: the class live (a socket that sends the whole list of
// sessions at each change), a pupil's screen read-only in xterm.js, ending a
// session or the lesson, and the results table from results.json.
(function () {
  'use strict';

  const liveStatus = document.getElementById('live-status');
  const countsLine = document.getElementById('counts');
  const sessionRows = document.querySelector('#sessions tbody');
  const endedBox = document.getElementById('ended');
  const endedCount = document.getElementById('ended-count');
  const endedRows = document.querySelector('#ended-sessions tbody');
  const otherBox = document.getElementById('other-programs');
  const programRows = document.querySelector('#programs tbody');
  const resultRows = document.querySelector('#results-table tbody');
  const resultsStatus = document.getElementById('results-status');
  const watchBox = document.getElementById('watch');
  const watchTitle = document.getElementById('watch-title');
  const screen = document.getElementById('screen');
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  let watching = null;  // { socket, term, id }

  // A quiz pupil's state (sessions.json's pupil_state), in the teacher's words.
  const pupilStates = {
    writing: 'píše', registering: 'zadáva meno', disconnected: 'odpojený', finished: 'odovzdané',
    ended_by_teacher: 'ukončené učiteľom', unfinished: 'nedokončené',
  };
  // The pupils at the test, in this order: those still writing (and those
  // typing their name), then those whose browser has gone (the teacher may
  // have to help), then those who have handed in. The ended without a
  // result are folded away below.
  const pupilPlace = { writing: 0, registering: 1, disconnected: 2, finished: 3 };
  // Another program's session.
  const programStates = { running: 'beží', detached: 'odpojený', ended: 'skončil' };
  const programPlace = { running: 0, detached: 1, ended: 2 };
  // Why a session ended, for the tooltip of its state.
  const whys = {
    'program ended': 'program skončil',
    'browser closed': 'zatvorené okno',
    'connection lost': 'spojenie stratené',
    idle: 'dlho bez klávesu',
    'server stopped': 'server sa zastavil',
    'ended from the server': 'ukončil učiteľ',
    'message too big': 'priveľká správa',
    'could not start': 'nedal sa spustiť',
    ended: 'skončil',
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

  // The server's clock less this browser's: times since are told by the
  // server's clock, whatever this computer's says.
  let clockOffset = 0;

  // "pred 5 s", "pred 3 min", "pred 1 h 20 min"; a dash for never.
  function since(text) {
    if (!text) return '–';
    const t = Date.parse(text);
    if (isNaN(t)) return '';
    const seconds = Math.max(0, Math.floor((Date.now() + clockOffset - t) / 1000));
    if (seconds < 5) return 'teraz';
    if (seconds < 60) return 'pred ' + seconds + ' s';
    const minutes = Math.floor(seconds / 60);
    if (minutes < 60) return 'pred ' + minutes + ' min';
    return 'pred ' + Math.floor(minutes / 60) + ' h ' + (minutes % 60) + ' min';
  }

  // The times since run on between two lists.
  function refreshTimes() {
    for (const td of document.querySelectorAll('td[data-since]')) td.textContent = since(td.dataset.since);
  }

  // A cell, with its column's name for a narrow screen, where the rows
  // stack (ucitel.css).
  function cell(row, text, label) {
    const td = document.createElement('td');
    td.textContent = text === undefined || text === null ? '' : String(text);
    if (label) td.dataset.label = label;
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

  // How a session ended, for a tooltip only: the page itself says it in words.
  function endTitle(s) {
    if (s.state !== 'ended') return s.state === 'detached' && s.detached_since ? 'odpojený od ' + time(s.detached_since) : '';
    let why = s.why || '';
    let back = '';
    if (why.endsWith(', not resumed')) {
      why = why.slice(0, -', not resumed'.length);
      back = ', nevrátil sa';
    }
    if (why === 'not resumed') why = '';
    const words = (whys[why] || why) + back;
    return words + (s.exit !== null && s.exit !== undefined ? (words ? '; ' : '') + 'návratový kód ' + s.exit : '');
  }

  async function post(path) {
    try {
      const answer = await fetch(path, { method: 'POST', cache: 'no-store' });
      return answer.ok;
    } catch (e) {
      return false;
    }
  }

  function who(s) {
    return s.pupil ? s.pupil.number + ' ' + s.pupil.name : s.peer;
  }

  function endSession(s) {
    const what = s.program === 'quiz' ? 'test žiaka ' + who(s) : s.program + ' (' + who(s) + ')';
    if (!confirm('Ukončiť ' + what + '? Odpovede doteraz zostanú uložené.')) return;
    post('/ucitel/sessions/' + s.id + '/end');
  }

  function actions(row, s) {
    const td = cell(row, '');
    td.className = 'actions';
    if (s.state !== 'ended') {
      td.appendChild(button('Pozrieť', function () { watch(s); }));
      td.appendChild(button('Ukončiť', function () { endSession(s); }));
    }
  }

  // A quiz pupil's row: number, name, state, answers, points, mark, last key.
  function pupilRow(s) {
    const row = document.createElement('tr');
    row.className = s.state;
    row.dataset.id = s.id;
    row.dataset.state = s.pupil_state;
    cell(row, s.pupil ? s.pupil.number : '', 'Č.').className = 'number';
    const name = cell(row, s.pupil ? s.pupil.name : '', 'Žiak');
    name.className = 'name';
    name.title = 'adresa ' + s.peer;
    if (!s.pupil) {
      // No name yet: the computer it is typed at.
      const peer = document.createElement('span');
      peer.className = 'peer';
      peer.textContent = s.peer;
      name.appendChild(peer);
    }
    if (s.pupil && s.pupil.same_name) {
      // Two pupils by one name: the teacher tells them apart by their numbers.
      const flag = document.createElement('strong');
      flag.className = 'same-name';
      flag.textContent = ' (meno dvakrát)';
      flag.title = 'Rovnaké meno zadal aj iný žiak.';
      name.appendChild(flag);
    }
    const state = cell(row, '', 'Stav');
    state.className = 'state';
    const badge = document.createElement('span');
    badge.textContent = pupilStates[s.pupil_state] || '';
    state.appendChild(badge);
    state.title = endTitle(s);
    cell(row, s.questions ? s.answered + ' z ' + s.questions : '', 'Odpovede').className = 'answered';
    cell(row, s.result ? s.result.points + ' z ' + s.result.best : '', 'Body').className = 'points';
    cell(row, s.result ? s.result.mark : '', 'Známka').className = 'mark';
    const key = cell(row, since(s.last_key), 'Posledný kláves');
    key.className = 'last-key';
    key.dataset.since = s.last_key || '';
    actions(row, s);
    return row;
  }

  // Another program's row: program, address, state, start, last key.
  function programRow(s) {
    const row = document.createElement('tr');
    row.className = s.state;
    row.dataset.id = s.id;
    cell(row, s.program, 'Program');
    cell(row, s.peer, 'Adresa');
    const state = cell(row, s.state === 'ended' && s.ended_by_teacher ? 'ukončil učiteľ' : programStates[s.state] || '',
      'Stav');
    state.title = endTitle(s);
    cell(row, time(s.started), 'Začiatok');
    const key = cell(row, since(s.last_key), 'Posledný kláves');
    key.dataset.since = s.last_key || '';
    actions(row, s);
    return row;
  }

  function number(s) {
    return s.pupil ? s.pupil.number : Infinity;
  }

  // Within a group by the pupil's number (the order they registered in),
  // so a row keeps its place while the pupil writes.
  function byNumber(a, b) {
    return number(a) - number(b) || a.id - b.id;
  }

  function countsText(counts) {
    const n = (k) => (counts && counts[k]) || 0;
    const parts = ['píše ' + n('writing'), 'odovzdané ' + n('finished'), 'odpojení ' + n('disconnected')];
    if (n('registering') > 0) parts.push('zadáva meno ' + n('registering'));
    if (n('ended_by_teacher') > 0) parts.push('ukončené učiteľom ' + n('ended_by_teacher'));
    if (n('unfinished') > 0) parts.push('nedokončené ' + n('unfinished'));
    return parts.join(' · ');
  }

  function showSessions(message) {
    const list = message.sessions;
    if (message.now) {
      const now = Date.parse(message.now);
      if (!isNaN(now)) clockOffset = now - Date.now();
    }
    const pupils = list.filter((s) => s.pupil_state && Object.hasOwn(pupilPlace, s.pupil_state));
    const ended = list.filter((s) => s.pupil_state && !Object.hasOwn(pupilPlace, s.pupil_state));
    const others = list.filter((s) => !s.pupil_state);
    pupils.sort((a, b) => pupilPlace[a.pupil_state] - pupilPlace[b.pupil_state] || byNumber(a, b));
    ended.sort(byNumber);
    others.sort((a, b) => programPlace[a.state] - programPlace[b.state] || a.id - b.id);
    sessionRows.replaceChildren(...pupils.map(pupilRow));
    endedRows.replaceChildren(...ended.map(pupilRow));
    endedCount.textContent = ended.length;
    endedBox.hidden = ended.length === 0;
    programRows.replaceChildren(...others.map(programRow));
    otherBox.hidden = others.length === 0;
    countsLine.textContent = countsText(message.counts);
    liveStatus.textContent = list.length === 0 ? 'Zatiaľ nikto.' : '';
  }

  function live() {
    const socket = new WebSocket(scheme + location.host + '/ws/ucitel/live');
    socket.onmessage = function (event) {
      try {
        const data = JSON.parse(event.data);
        showSessions(data);
        if (data.lesson) showLesson(data.lesson);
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
    watchTitle.textContent = 'Obrazovka: ' + (s.program === 'quiz' ? 'test' : s.program) + ' ' + who(s);
    const term = new Terminal({
      cols: s.cols || 80, rows: s.rows || 25, fontSize: 14, scrollback: 0, disableStdin: true, theme: theme,
      fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace',
    });
    term.open(screen);
    // Under a long class: brought into sight.
    watchBox.scrollIntoView({ block: 'nearest' });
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

  // Printed, the sheet lists the ended pupils too.
  let foldedBeforePrint = false;
  window.addEventListener('beforeprint', function () {
    foldedBeforePrint = !endedBox.open;
    endedBox.open = true;
  });
  window.addEventListener('afterprint', function () {
    if (foldedBeforePrint) endedBox.open = false;
  });

  // The lesson's switches: the test open or closed, retakes, results for
  // the pupils. The list that follows each change shows the new state.
  const lessonTest = document.getElementById('lesson-test');
  const retakesBox = document.getElementById('retakes');
  const resultsBox = document.getElementById('pupils-see-results');
  const testTexts = {
    open: 'Test je otvorený: žiaci môžu začať.',
    not_opened: 'Test ešte nie je otvorený: nový test sa nezačne.',
    closed: 'Test je uzavretý: nový test sa nezačne, rozpísané testy pokračujú.',
  };
  function showLesson(lesson) {
    lessonTest.textContent = testTexts[lesson.test] || '';
    lessonTest.dataset.test = lesson.test;
    retakesBox.checked = lesson.retakes;
    resultsBox.checked = lesson.pupils_see_results;
  }
  document.getElementById('test-open').addEventListener('click', function () {
    post('/ucitel/test/open');
  });
  document.getElementById('test-close').addEventListener('click', function () {
    post('/ucitel/test/close');
  });
  retakesBox.addEventListener('change', function () {
    post('/ucitel/retakes/' + (retakesBox.checked ? 'on' : 'off'));
  });
  resultsBox.addEventListener('change', function () {
    post('/ucitel/pupils-see-results/' + (resultsBox.checked ? 'on' : 'off'));
  });

  document.getElementById('watch-close').addEventListener('click', stopWatching);
  document.getElementById('end-lesson').addEventListener('click', function () {
    if (confirm('Ukončiť hodinu? Skončia všetky programy; odpovede doteraz zostanú uložené.')) {
      post('/ucitel/end-lesson');
    }
  });

  live();
  results();
  setInterval(results, 10000);
  setInterval(refreshTimes, 5000);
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
