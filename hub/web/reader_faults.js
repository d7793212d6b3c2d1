// The card reader's fault form: a fault for one library function, its kind
// and the fields of that kind, and a note when the service will absorb it.
import { $ } from './page.js';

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

// Wires the form's controls; an injected fault or a clear is an action.
export function buildFaultForm(page) {
  $('fault-kind').addEventListener('change', showFaultFields);
  $('fault-function').addEventListener('change', showAbsorbed);
  $('fault-times').addEventListener('input', showAbsorbed);
  showFaultFields();
  $('fault-add').addEventListener('click', () => injectFault(page));
  $('fault-clear').addEventListener('click', () => page.act({ action: 'reader.clearFaults' }));
}

// The library functions a fault can be set on, as the reader reports them.
export function showFaultFunctions(names) {
  const functions = $('fault-function');
  if (functions.options.length === names.length) return;
  functions.textContent = '';
  for (const name of names) functions.add(new Option(name, name));
  showAbsorbed();
}

// The faults still pending, one line each.
export function showPendingFaults(faults) {
  const list = $('fault-list');
  list.textContent = '';
  for (const [name, fault] of Object.entries(faults)) {
    const item = document.createElement('li');
    const detail = fault.kind === 'delay' ? `delay ${fault.delayMs} ms`
      : fault.kind === 'reply' ? `result ${fault.result}${fault.replyType !== undefined ? ' reply ' + fault.replyType : ''}${fault.status !== undefined ? ' status ' + fault.status.toString(16) : ''}`
        : fault.kind;
    item.textContent = `${name}: ${detail} ×${fault.times}`;
    list.append(item);
  }
  if (!list.children.length) list.textContent = 'no faults pending';
}

// The fields of the chosen fault kind: a list where the library knows a
// fixed set of values, each option and field said in words.
function showFaultFields() {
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
    input.addEventListener('change', showAbsorbed);
  }
  showAbsorbed();
}

// Says when the service will not see the fault. The binding calls a
// function with retry again after "not connected" (1) or "cannot send"
// (8), three calls in all. The status request calls UPCAStatus up to four
// times while it fails, and the status thread lets two failed polls in a
// row pass: a status change takes 12 failing calls in a row (3 polls of
// an abnormal reply with result 0, which is not called again).
function showAbsorbed() {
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

function injectFault(page) {
  const kind = $('fault-kind').value;
  const options = ['--times', String($('fault-times').value || '1')];
  if (kind === 'exception' || kind === 'access-fault') options.push(`--${kind}`);
  for (const input of $('fault-fields').querySelectorAll('[data-option]')) {
    if (input.value.trim() !== '') options.push(input.dataset.option, input.value.trim());
  }
  page.act({ action: 'reader.fault', function: $('fault-function').value, options });
}
