// The card reader: its cable, the card in the slot, the card actions and the
// faults of its library.
import { $ } from '../page.js';
import { chosenCard, takeCardFiles } from '../card_choice.js';
import { buildFaultForm, showFaultFunctions, showPendingFaults } from '../reader_faults.js';

export const name = 'reader';

const POSITIONS = {
  '0': 'no card', '1': 'card at the entrance', '3': 'card inside', '7': 'card inside, latched',
  '4': 'latch closed without a card',
};

export function build(page) {
  $('reader-plugged').addEventListener('change', (event) =>
    page.act({ action: 'reader.plug', plugged: event.target.checked }));
  $('card-insert').addEventListener('click', () =>
    page.act({ action: 'reader.insert', ...chosenCard(), entrance: $('card-entrance').checked }));
  $('card-dip').addEventListener('click', () => page.act({ action: 'reader.dip', ...chosenCard() }));
  $('card-withdraw').addEventListener('click', () => page.act({ action: 'reader.withdraw' }));
  const drop = $('card-drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    takeCardFiles(page, [...event.dataTransfer.files]);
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
    takeCardFiles(page, [...picker.files]);
    picker.value = '';
  });
  buildFaultForm(page);
}

export function render(page, data) {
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
  showFaultFunctions(data.functions || []);
  showPendingFaults(data.faults || {});
}
