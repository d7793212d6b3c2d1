// The trace files of the services, one tab each, with a switch that hides
// the lines of the threads that poll.
import { $ } from '../page.js';

export const name = 'traces';

// Lines of the threads that poll: the card reader's status thread (and the
// status request it sends every 200 ms), the terminal's re-open thread.
// Their errors stay in sight.
const POLL_LINE = /DeviceStatusThread\(\)|StatusRequest\(\)|ThreadStatus\(\)/;
const isQuietPollLine = (line) => POLL_LINE.test(line) && !/\bError\b/.test(line);

const traces = {};  // file name -> the lines kept
let traceShown = 'VELDRIXCE.log';

export function build(page) {
  for (const tab of document.querySelectorAll('[data-trace]')) {
    tab.addEventListener('click', () => {
      traceShown = tab.dataset.trace;
      for (const other of document.querySelectorAll('[data-trace]')) {
        other.setAttribute('aria-selected', String(other === tab));
      }
      showTrace(true);
    });
  }
  $('trace-hide-poll').addEventListener('change', () => showTrace(true));
}

// New lines of the trace files: a reset replaces what was shown.
export function render(page, files) {
  for (const [file, news] of Object.entries(files)) {
    const lines = news.reset ? [] : (traces[file] || []);
    lines.push(...news.lines);
    traces[file] = page.limits ? lines.slice(-page.limits.traceLines) : lines;
  }
  showTrace(false);
}

function showTrace(jump) {
  const pane = $('trace-text');
  const atEnd = jump || pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
  const hidePoll = $('trace-hide-poll').checked;
  const lines = traces[traceShown] || [];
  const shown = hidePoll ? lines.filter((line) => !isQuietPollLine(line)) : lines;
  // A pane left empty by the switch says so.
  pane.textContent = shown.length || !lines.length ? shown.join('\n')
    : `(${lines.length} status poll lines hidden; nothing else yet)`;
  if (atEnd) pane.scrollTop = pane.scrollHeight;
}
