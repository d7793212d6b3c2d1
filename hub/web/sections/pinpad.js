// The PIN pad window: present or not, and the end of its log.
import { $ } from '../page.js';

export const name = 'pinpad';

export function build(page) {
  $('pinpad-start').addEventListener('click', () => page.act({ action: 'pinpad.start' }));
  $('pinpad-stop').addEventListener('click', () => page.act({ action: 'pinpad.stop' }));
}

export function render(page, data) {
  const state = $('pinpad-state');
  state.textContent = data.running ? 'present' : 'absent';
  state.className = `badge ${data.running ? 'on' : 'off'}`;
  $('pinpad-log').textContent = (data.log || []).join('\n');
}
