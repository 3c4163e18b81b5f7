// The join screen: how many pupils are in and whether the test is open,
// read from lesson.json every three seconds, one request at a time (the
// next is asked for only after the last has answered or been given up
// after ten seconds), so a slow server never gathers requests.
(function () {
  'use strict';

  const count = document.getElementById('join-count');
  const test = document.getElementById('join-test');
  const every = 3000;
  const waitAtMost = 10000;
  const testTexts = {
    open: 'Test je otvorený.',
    not_opened: 'Test ešte nie je otvorený.',
    closed: 'Test je uzavretý.',
  };

  async function poll() {
    const giveUp = new AbortController();
    const timer = setTimeout(function () { giveUp.abort(); }, waitAtMost);
    try {
      const answer = await fetch('/ucitel/lesson.json', { cache: 'no-store', signal: giveUp.signal });
      if (answer.status === 403) {
        // The login has ended: the page asks for the code again.
        location.reload();
        return;
      }
      if (answer.ok) {
        const lesson = await answer.json();
        count.textContent = String(lesson.pupils);
        test.textContent = testTexts[lesson.test] || '';
        test.dataset.test = lesson.test;
      }
    } catch (e) {
      // No answer this time: the numbers stay, the next poll tries again.
    } finally {
      clearTimeout(timer);
    }
    setTimeout(poll, every);
  }

  setTimeout(poll, every);
})();
