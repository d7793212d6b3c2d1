// The text terminal: its screen, LEDs and operator switch, the keyboard and
// the function keys beside the screen.
import { $ } from '../page.js';

export const name = 'terminal';

// The keys down the left side of the screen and those down the right side.
const LEFT_KEYS = ['F1', 'F3', 'F5', 'F7'];
const RIGHT_KEYS = ['F2', 'F4', 'F6', 'F8'];
const KEYPAD = [
  ['1', '1'], ['2', '2'], ['3', '3'], ['cancel', 'Cancel'],
  ['4', '4'], ['5', '5'], ['6', '6'], ['clear', 'Clear'],
  ['7', '7'], ['8', '8'], ['9', '9'], ['backspace', '⌫'],
  ['*', '*'], ['0', '0'], ['#', '#'], ['enter', 'Enter'],
];

export function build(page) {
  // A pressed key shows it went down, as the keys of the machine do.
  const flash = (button) => {
    if (!button) return;
    button.classList.add('pressed');
    setTimeout(() => button.classList.remove('pressed'), 120);
  };
  const press = (key, button) => {
    flash(button);
    page.act({ action: 'terminal.key', key });
  };
  const pressFunctionKey = (key) => {
    flash(document.querySelector(`.fdk-column button[data-key="${key}"]`));
    page.act({ action: 'board.fkey', key });
  };
  for (const [column, keys] of [['fdk-left', LEFT_KEYS], ['fdk-right', RIGHT_KEYS]]) {
    for (const key of keys) {
      const button = document.createElement('button');
      button.textContent = key;
      button.dataset.key = key;
      button.title = `function key ${key}`;
      button.addEventListener('click', () => pressFunctionKey(key));
      $(column).append(button);
    }
  }
  const keypad = $('keypad');
  for (const [key, label] of KEYPAD) {
    const button = document.createElement('button');
    button.textContent = label;
    button.dataset.key = key;
    button.setAttribute('aria-label', key === 'backspace' ? 'Backspace' : label);
    if (key.length > 1) button.classList.add(key, 'wide');
    button.addEventListener('click', () => press(key, button));
    keypad.append(button);
  }
  // The physical keyboard drives the terminal while the screen or the
  // keypad has the focus.
  const onKey = (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    let key = null;
    if (event.key === 'Enter') key = 'enter';
    else if (event.key === 'Escape') key = 'cancel';
    else if (event.key === 'Backspace') key = 'backspace';
    else if (event.key === 'Delete') key = 'clear';
    else if (/^F[1-8]$/.test(event.key)) {
      event.preventDefault();
      pressFunctionKey(event.key);
      return;
    } else if (event.key.length === 1 && event.key !== ' ') key = event.key;
    if (!key) return;
    event.preventDefault();
    press(key, keypad.querySelector(`button[data-key="${CSS.escape(key)}"]`));
  };
  $('screen').addEventListener('keydown', onKey);
  keypad.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ' && event.key !== 'Tab') onKey(event);
  });
  for (let i = 1; i <= 8; i++) {
    const led = document.createElement('span');
    led.className = 'led';
    led.textContent = String(i);
    $('leds').append(led);
  }
  $('operator-switch').addEventListener('change', (event) =>
    page.act({ action: 'terminal.switch', position: event.target.checked ? 'supervisor' : 'inservice' }));
}

// The screen's text in runs of equal attributes (underlined, inverted,
// flashing), the LEDs, the switch and what the terminal is doing.
export function render(page, data) {
  const screen = $('screen');
  screen.textContent = '';
  if (!data.running) {
    screen.textContent = '(the terminal simulator is not running)';
    $('screen-info').textContent = '';
    return;
  }
  const text = data.text || [];
  const attributes = data.attributes || [];
  text.forEach((line, row) => {
    const bits = attributes[row] || '';
    let run = '';
    let runBits = null;
    const flush = () => {
      if (!run) return;
      const span = document.createElement('span');
      const b = Number(runBits || 0);
      if (b & 1) span.classList.add('ul');
      if (b & 2) span.classList.add('inv');
      if (b & 4) span.classList.add('fl');
      span.textContent = run;
      screen.append(span);
      run = '';
    };
    [...line].forEach((c, i) => {
      const cellBits = bits[i] || '0';
      if (cellBits !== runBits) flush();
      runBits = cellBits;
      run += c;
    });
    flush();
    screen.append('\n');
  });
  const leds = data.leds || [];
  [...$('leds').children].forEach((led, i) => led.classList.toggle('lit', !!leds[i]));
  $('operator-switch').checked = data.operator === 'supervisor';
  const echo = data.password ? 'password' : data.echo === 13 ? 'invisible' : 'echo';
  const reading = data.reading ? `reading (${echo})` : 'not reading';
  $('screen-info').textContent = `${data.resolution || ''} · service ${data.connection || '?'} · ${reading}`;
}
