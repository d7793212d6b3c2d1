// The reset utility's screen: the text shown, a button for each input the
// screen takes, the last reboot request.
import { $ } from '../page.js';

export const name = 'screen';

export function build(page) {
  $('korrin-start').addEventListener('click', () => page.act({ action: 'korrin.start' }));
}

export function render(page, data) {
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
    element.addEventListener('click', () => page.act({ action: 'screen.input', name: button.input }));
    buttons.append(element);
  }
  $('korrin-reboot').textContent = data.lastReboot ? `last reboot request: ${data.lastReboot}` : '';
}
