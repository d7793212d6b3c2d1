// The card chooser of the card reader: the cards the machine delivers (the
// cards section) and the card files dropped on the page (the reader's drop
// area), which stay in this page only.
import { $ } from './page.js';

const delivered = [];         // delivered card names
const dropped = new Map();    // dropped card file name -> its text

// The card the chooser names, as the insert and dip actions take it.
export function chosenCard() {
  const choice = $('card-choice').value;
  if (choice.startsWith('dropped:')) return { cardJson: dropped.get(choice.slice(8)) };
  return { card: choice };
}

// Fills the chooser again, keeping the choice while it is still offered.
export function showCards(names) {
  if (names) delivered.splice(0, delivered.length, ...names);
  const select = $('card-choice');
  const chosen = select.value;
  select.textContent = '';
  for (const name of delivered) select.add(new Option(name, name));
  for (const name of dropped.keys()) select.add(new Option(`${name} (dropped)`, `dropped:${name}`));
  if ([...select.options].some((o) => o.value === chosen)) select.value = chosen;
  else if (delivered.includes('chip_and_mag')) select.value = 'chip_and_mag';
}

// Card files dropped or chosen: the hub checks each as an insert would, a
// card joins the chooser (the last one chosen), anything else is named
// with the reason under the drop area and not offered.
export async function takeCardFiles(page, files) {
  const notes = [];
  let taken = null;
  let refused = false;
  for (const file of files) {
    let problem = '';
    let text = '';
    if (page.limits && file.size > page.limits.cardFileBytes) {
      problem = `a card file is at most ${page.limits.cardFileBytes / 1024} KiB`;
    } else {
      text = await file.text();
      const reply = await page.link.act({ action: 'reader.checkCard', cardJson: text });
      if (!reply.ok) problem = reply.error;
    }
    if (problem) {
      notes.push(`${file.name}: ${problem}`);
      refused = true;
      continue;
    }
    dropped.set(file.name, text);
    taken = file.name;
    notes.push(`${file.name}: added to the cards`);
  }
  showCards();
  if (taken !== null) $('card-choice').value = `dropped:${taken}`;
  const note = $('card-drop-note');
  note.textContent = notes.join('\n');
  note.classList.toggle('refused', refused);
}
