// The cards the machine delivers, offered in the card reader's chooser.
import { showCards } from '../card_choice.js';

export const name = 'cards';

// Nothing of its own to make: the chooser belongs to the card reader.
export function build() {}

export function render(page, data) {
  showCards(data.names || []);
}
