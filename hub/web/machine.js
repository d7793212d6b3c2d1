// The simulated machine on the page: terminal, keyboard, card reader, board,
// reset utility screens, PIN pad window and traces. Everything shown comes
// from the sections atmhub pushes; every button is an action sent to it.

const $ = (id) => document.getElementById(id);

// The keys down the left side of the screen and those down the right side.
const LEFT_KEYS = ['F1', 'F3', 'F5', 'F7'];
const RIGHT_KEYS = ['F2', 'F4', 'F6', 'F8'];
const KEYPAD = [
  ['1', '1'], ['2', '2'], ['3', '3'], ['cancel', 'Cancel'],
  ['4', '4'], ['5', '5'], ['6', '6'], ['clear', 'Clear'],
  ['7', '7'], ['8', '8'], ['9', '9'], ['backspace', '⌫'],
  ['*', '*'], ['0', '0'], ['#', '#'], ['enter', 'Enter'],
];
// Lines of the threads that poll: the card reader's status thread (and the
// status request it sends every 200 ms), the terminal's re-open thread.
// Their errors stay in sight.
const POLL_LINE = /DeviceStatusThread\(\)|StatusRequest\(\)|ThreadStatus\(\)/;
const isQuietPollLine = (line) => POLL_LINE.test(line) && !/\bError\b/.test(line);
// The library's result codes, as the service knows them.
const RESULT_CODES = [
  ['0', '0 success'], ['1', '1 device not connected'], ['2', '2 initialise command not complete'],
  ['4', '4 user initialise command not complete'], ['5', '5 data too big'],
  ['6', '6 command not available in supervisor mode'], ['8', '8 cannot send the command'],
  ['9', '9 negative reply received'], ['10', '10 internal error'], ['11', '11 internal function error'],
  ['13', '13 shutter not closed'], ['14', '14 shutter not open'], ['15', '15 exception inside the library'],
];
// The reply types of the reader's answer.
const REPLY_TYPES = [
  ['', '(as the result implies)'], ['NullReply', 'NullReply: no reply at all'],
  ['PositiveReply', 'PositiveReply: the command worked'],
  ['NegativeReply', 'NegativeReply: the reader refused, with an error code'],
  ['StatusReply', 'StatusReply: a status report instead of an answer'],
  ['UnsolicitedMessage', 'UnsolicitedMessage: a message the reader sent of its own'],
  ['IncorrectCRC', 'IncorrectCRC: the reply failed its CRC check'],
  ['IncorrectBCC', 'IncorrectBCC: the reply failed its BCC check'],
  ['ReplyReceiveFailure', 'ReplyReceiveFailure: no complete reply arrived'],
];
const FAULT_KINDS = {
  result: 'The call returns this result code; the reply is the one the result implies.',
  reply: 'The call returns a whole reply of your making: type, status, data and codes.',
  negative: 'The reader refuses the command with a negative reply carrying this error code (result 9).',
  exception: 'The library throws a C++ exception; the service catches it (result 15).',
  'access-fault': 'The library makes an invalid memory access; the service survives it (result 15).',
  delay: 'The call blocks for the given time, then answers normally.',
};
const FAULT_FIELDS = {
  result: [
    { option: '--result', label: 'result', value: '8', choices: RESULT_CODES, help: 'the library\'s result code' },
    { option: '--internal', label: 'internal', value: '0', help: 'the library\'s internal code (a number)' },
  ],
  reply: [
    { option: '--reply', label: 'reply type', value: 'NegativeReply', choices: REPLY_TYPES, help: 'what kind of reply' },
    { option: '--status', label: 'status', value: '23', placeholder: 'XX',
      help: 'two characters: card position and data status of a positive reply, the error code of a negative one' },
    { option: '--data', label: 'data', value: '', placeholder: 'hex', help: 'reply data bytes, hexadecimal' },
    { option: '--cm', label: 'cm', value: '', placeholder: 'hex', help: 'command code echoed in the reply, hexadecimal (default: the function\'s own)' },
    { option: '--pm', label: 'pm', value: '', placeholder: 'hex', help: 'parameter code echoed in the reply, hexadecimal (default: the function\'s own)' },
    { option: '--result', label: 'result', value: '0', choices: RESULT_CODES, help: 'the library\'s result code' },
  ],
  negative: [{ option: '--negative', label: 'error code', value: '23', placeholder: 'XX',
    help: 'the two error characters of the negative reply, such as 23' }],
  exception: [],
  'access-fault': [],
  delay: [{ option: '--delay', label: 'delay', value: '5000', help: 'milliseconds the call blocks' }],
};
// The library functions the service calls again after result 1 or 8.
const RETRIED_FUNCTIONS = new Set(['CRWInitialize', 'ICCardTransmit', 'ICCardActivate', 'ICCardDeactivate',
  'CRWLEDControl', 'GetDllInformation', 'UPCARevision', 'UPCAOpenShutter', 'UPCAIccWarmReset', 'GetMagData',
  'UPCAReadLatchMotion', 'UPCASetLatchMotion']);
const POSITIONS = {
  '0': 'no card', '1': 'card at the entrance', '3': 'card inside', '7': 'card inside, latched',
  '4': 'latch closed without a card',
};

export class Machine {
  constructor(link) {
    this.link = link;
    this.cards = [];          // delivered card names
    this.dropped = new Map(); // dropped card file name -> its text
    this.traces = {};
    this.traceShown = 'VELDRIXCE.log';
    // The hub's limits (trace lines kept per file, the largest card file),
    // which it sends first on every link.
    this.limits = null;
  }

  start() {
    this.buildKeys();
    this.buildReader();
    this.buildBoard();
    this.buildTraces();
  }

  // Sends an action; a refusal or failure is shown in the page's status line.
  async act(action) {
    const reply = await this.link.act(action);
    if (!reply.ok) this.notice(`${action.action}: ${reply.error}`);
    return reply;
  }

  notice(text) {
    const state = $('link-state');
    state.title = text;
    const note = document.createElement('span');
    note.className = 'badge off';
    note.textContent = text;
    state.after(note);
    setTimeout(() => note.remove(), 6000);
  }

  section(name, data) {
    const render = {
      terminal: () => this.renderTerminal(data),
      reader: () => this.renderReader(data),
      board: () => this.renderBoard(data),
      screen: () => this.renderResetScreen(data),
      pinpad: () => this.renderPinPad(data),
      traces: () => this.renderTraces(data),
      cards: () => this.renderCards(data),
      limits: () => { this.limits = data; },
    }[name];
    if (render) {
      render();
    } else {
      this.notice(`the hub sent a section this page does not know: ${name}`);
    }
  }

  // --- terminal ---------------------------------------------------------
  buildKeys() {
    // A pressed key shows it went down, as the keys of the machine do.
    const flash = (button) => {
      if (!button) return;
      button.classList.add('pressed');
      setTimeout(() => button.classList.remove('pressed'), 120);
    };
    const press = (key, button) => {
      flash(button);
      this.act({ action: 'terminal.key', key });
    };
    const pressFunctionKey = (key) => {
      flash(document.querySelector(`.fdk-column button[data-key="${key}"]`));
      this.act({ action: 'board.fkey', key });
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
      this.act({ action: 'terminal.switch', position: event.target.checked ? 'supervisor' : 'inservice' }));
  }

  renderTerminal(data) {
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

  // --- card reader ------------------------------------------------------
  buildReader() {
    $('reader-plugged').addEventListener('change', (event) =>
      this.act({ action: 'reader.plug', plugged: event.target.checked }));
    const cardOf = () => {
      const choice = $('card-choice').value;
      if (choice.startsWith('dropped:')) return { cardJson: this.dropped.get(choice.slice(8)) };
      return { card: choice };
    };
    $('card-insert').addEventListener('click', () =>
      this.act({ action: 'reader.insert', ...cardOf(), entrance: $('card-entrance').checked }));
    $('card-dip').addEventListener('click', () => this.act({ action: 'reader.dip', ...cardOf() }));
    $('card-withdraw').addEventListener('click', () => this.act({ action: 'reader.withdraw' }));
    const drop = $('card-drop');
    drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (event) => {
      event.preventDefault();
      drop.classList.remove('over');
      this.takeCardFiles([...event.dataTransfer.files]);
    });
    // Without a mouse to drag with, the drop area opens a file chooser.
    const picker = $('card-file');
    drop.addEventListener('click', () => picker.click());
    drop.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      picker.click();
    });
    picker.addEventListener('change', () => {
      this.takeCardFiles([...picker.files]);
      picker.value = '';
    });
    $('fault-kind').addEventListener('change', () => this.faultFields());
    $('fault-function').addEventListener('change', () => this.faultAbsorbed());
    $('fault-times').addEventListener('input', () => this.faultAbsorbed());
    this.faultFields();
    $('fault-add').addEventListener('click', () => this.injectFault());
    $('fault-clear').addEventListener('click', () => this.act({ action: 'reader.clearFaults' }));
  }

  // Card files dropped or chosen: the hub checks each as an insert would, a
  // card joins the chooser (the last one chosen), anything else is named
  // with the reason under the drop area and not offered.
  async takeCardFiles(files) {
    const notes = [];
    let taken = null;
    let refused = false;
    for (const file of files) {
      let problem = '';
      let text = '';
      if (this.limits && file.size > this.limits.cardFileBytes) {
        problem = `a card file is at most ${this.limits.cardFileBytes / 1024} KiB`;
      } else {
        text = await file.text();
        const reply = await this.link.act({ action: 'reader.checkCard', cardJson: text });
        if (!reply.ok) problem = reply.error;
      }
      if (problem) {
        notes.push(`${file.name}: ${problem}`);
        refused = true;
        continue;
      }
      this.dropped.set(file.name, text);
      taken = file.name;
      notes.push(`${file.name}: added to the cards`);
    }
    this.renderCards({ names: this.cards });
    if (taken !== null) $('card-choice').value = `dropped:${taken}`;
    const note = $('card-drop-note');
    note.textContent = notes.join('\n');
    note.classList.toggle('refused', refused);
  }

  renderCards(data) {
    this.cards = data.names || [];
    const select = $('card-choice');
    const chosen = select.value;
    select.textContent = '';
    for (const name of this.cards) select.add(new Option(name, name));
    for (const name of this.dropped.keys()) select.add(new Option(`${name} (dropped)`, `dropped:${name}`));
    if ([...select.options].some((o) => o.value === chosen)) select.value = chosen;
    else if (this.cards.includes('chip_and_mag')) select.value = 'chip_and_mag';
  }

  // The fields of the chosen fault kind: a list where the library knows a
  // fixed set of values, each option and field said in words.
  faultFields() {
    const kind = $('fault-kind').value;
    $('fault-kind-note').textContent = FAULT_KINDS[kind];
    const box = $('fault-fields');
    box.textContent = '';
    for (const field of FAULT_FIELDS[kind]) {
      let input;
      if (field.choices) {
        input = document.createElement('select');
        for (const [value, text] of field.choices) input.add(new Option(text, value));
      } else {
        input = document.createElement('input');
        input.className = 'narrow';
        input.placeholder = field.placeholder || '';
      }
      input.value = field.value;
      input.dataset.option = field.option;
      input.title = field.help;
      const wrap = document.createElement('label');
      wrap.className = 'fault-field';
      const help = document.createElement('span');
      help.className = 'small';
      help.textContent = field.help;
      wrap.append(`${field.label} `, input, help);
      box.append(wrap);
      input.addEventListener('change', () => this.faultAbsorbed());
    }
    this.faultAbsorbed();
  }

  // Says when the service will not see the fault. The binding calls a
  // function with retry again after "not connected" (1) or "cannot send"
  // (8), three calls in all. The status request calls UPCAStatus up to four
  // times while it fails, and the status thread lets two failed polls in a
  // row pass: a status change takes 12 failing calls in a row (3 polls of
  // an abnormal reply with result 0, which is not called again).
  faultAbsorbed() {
    const functionName = $('fault-function').value;
    const kind = $('fault-kind').value;
    const times = Number($('fault-times').value) || 1;
    const options = Object.fromEntries([...$('fault-fields').querySelectorAll('[data-option]')]
      .map((input) => [input.dataset.option, input.value.trim()]));
    const resultZero = (kind === 'result' || kind === 'reply') && options['--result'] === '0';
    const plainSuccess = resultZero && ['', undefined, 'PositiveReply'].includes(options['--reply']);
    let note = '';
    if (functionName === 'UPCAStatus' && kind !== 'delay' && !plainSuccess) {
      const needed = resultZero ? 3 : 12;
      if (times < needed) {
        note = `absorbed: the status thread calls UPCAStatus ${resultZero ? 'once' : 'up to four times'} a poll and lets two failed polls in a row pass, so ${times} such answer${times === 1 ? '' : 's'} change${times === 1 ? 's' : ''} no status; ${needed} or more make the device offline or a hardware error`;
      }
    } else if (RETRIED_FUNCTIONS.has(functionName) && kind === 'result' && ['1', '8'].includes(options['--result'])
      && times <= 2) {
      note = `absorbed: the service calls ${functionName} again after result ${options['--result']} (three calls in all), so the command still succeeds; use times 3 or more to make it fail`;
    }
    const element = $('fault-absorbed');
    element.textContent = note;
    element.hidden = !note;
  }

  injectFault() {
    const kind = $('fault-kind').value;
    const options = ['--times', String($('fault-times').value || '1')];
    if (kind === 'exception' || kind === 'access-fault') options.push(`--${kind}`);
    for (const input of $('fault-fields').querySelectorAll('[data-option]')) {
      if (input.value.trim() !== '') options.push(input.dataset.option, input.value.trim());
    }
    this.act({ action: 'reader.fault', function: $('fault-function').value, options });
  }

  renderReader(data) {
    if (data.error) {
      $('reader-state').textContent = data.error;
      return;
    }
    $('reader-plugged').checked = data.plugged;
    const parts = [POSITIONS[data.position] || `position ${data.position}`];
    if (data.latched) parts.push('latched');
    if (data.chipPowered) parts.push('chip powered');
    parts.push(`LED ${data.led}`, `firmware ${data.firmware}`, `chip: ${data.chipSource}`);
    $('reader-state').textContent = parts.join(' · ');
    const card = $('slot-card');
    card.classList.toggle('hidden', !data.card);
    card.classList.toggle('entrance', !!data.atEntrance);
    if (data.card) {
      card.textContent = '';
      if (data.card.chip) {
        const chip = document.createElement('span');
        chip.className = 'chip';
        card.append(chip);
      }
      card.append(data.card.tracks.some((t) => t) ? 'CARD' : 'BLANK CARD');
    }
    $('slot-text').textContent = data.plugged ? POSITIONS[data.position] || '' : 'reader unplugged';
    const functions = $('fault-function');
    if (functions.options.length !== (data.functions || []).length) {
      functions.textContent = '';
      for (const name of data.functions || []) functions.add(new Option(name, name));
      this.faultAbsorbed();
    }
    const list = $('fault-list');
    list.textContent = '';
    for (const [name, fault] of Object.entries(data.faults || {})) {
      const item = document.createElement('li');
      const detail = fault.kind === 'delay' ? `delay ${fault.delayMs} ms`
        : fault.kind === 'reply' ? `result ${fault.result}${fault.replyType !== undefined ? ' reply ' + fault.replyType : ''}${fault.status !== undefined ? ' status ' + fault.status.toString(16) : ''}`
          : fault.kind;
      item.textContent = `${name}: ${detail} ×${fault.times}`;
      list.append(item);
    }
    if (!list.children.length) list.textContent = 'no faults pending';
  }

  // --- board and reset utility -----------------------------------------
  buildBoard() {
    $('door-open').addEventListener('change', (event) => this.act({ action: 'board.door', open: event.target.checked }));
    $('korrin-start').addEventListener('click', () => this.act({ action: 'korrin.start' }));
    $('pinpad-start').addEventListener('click', () => this.act({ action: 'pinpad.start' }));
    $('pinpad-stop').addEventListener('click', () => this.act({ action: 'pinpad.stop' }));
  }

  renderBoard(data) {
    $('door-open').checked = data.safeDoorOpen;
  }

  renderResetScreen(data) {
    const screen = $('korrin-screen');
    screen.textContent = data.number === null ? '(no screen shown yet)' : `screen ${data.number}\n${data.lines.join('\n')}`;
    if (data.events && data.events.length) screen.textContent += `\n\n${data.events.slice(-3).join('\n')}`;
    const buttons = $('korrin-buttons');
    buttons.textContent = '';
    for (const button of data.buttons || []) {
      const element = document.createElement('button');
      element.textContent = `[${button.key}] ${button.label || button.input}`;
      element.dataset.input = button.input;
      element.title = `input ${button.input}`;
      element.addEventListener('click', () => this.act({ action: 'screen.input', name: button.input }));
      buttons.append(element);
    }
    $('korrin-reboot').textContent = data.lastReboot ? `last reboot request: ${data.lastReboot}` : '';
  }

  renderPinPad(data) {
    const state = $('pinpad-state');
    state.textContent = data.running ? 'present' : 'absent';
    state.className = `badge ${data.running ? 'on' : 'off'}`;
    $('pinpad-log').textContent = (data.log || []).join('\n');
  }

  // --- traces -----------------------------------------------------------
  buildTraces() {
    for (const tab of document.querySelectorAll('[data-trace]')) {
      tab.addEventListener('click', () => {
        this.traceShown = tab.dataset.trace;
        for (const other of document.querySelectorAll('[data-trace]')) {
          other.setAttribute('aria-selected', String(other === tab));
        }
        this.showTrace(true);
      });
    }
    $('trace-hide-poll').addEventListener('change', () => this.showTrace(true));
  }

  // New lines of the trace files: a reset replaces what was shown.
  renderTraces(files) {
    for (const [name, news] of Object.entries(files)) {
      const lines = news.reset ? [] : (this.traces[name] || []);
      lines.push(...news.lines);
      this.traces[name] = this.limits ? lines.slice(-this.limits.traceLines) : lines;
    }
    this.showTrace(false);
  }

  showTrace(jump) {
    const pane = $('trace-text');
    const atEnd = jump || pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
    const hidePoll = $('trace-hide-poll').checked;
    const lines = this.traces[this.traceShown] || [];
    const shown = hidePoll ? lines.filter((line) => !isQuietPollLine(line)) : lines;
    // A pane left empty by the switch says so.
    pane.textContent = shown.length || !lines.length ? shown.join('\n')
      : `(${lines.length} status poll lines hidden; nothing else yet)`;
    if (atEnd) pane.scrollTop = pane.scrollHeight;
  }
}
