// The board: the safe door's sensor.
import { $ } from '../page.js';

export const name = 'board';

export function build(page) {
  $('door-open').addEventListener('change', (event) => page.act({ action: 'board.door', open: event.target.checked }));
}

export function render(page, data) {
  $('door-open').checked = data.safeDoorOpen;
}
