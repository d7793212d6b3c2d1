// The simulated machine on the page: terminal, keyboard, card reader, board,
// reset utility screens, PIN pad window and traces. Everything shown comes
// from the sections atmhub pushes, one module each in sections/; every
// button is an action sent to it.
import { $ } from './page.js';
import * as board from './sections/board.js';
import * as cards from './sections/cards.js';
import * as pinpad from './sections/pinpad.js';
import * as reader from './sections/reader.js';
import * as screen from './sections/screen.js';
import * as services from './sections/services.js';
import * as terminal from './sections/terminal.js';
import * as traces from './sections/traces.js';

// Every section the page knows, by the name the hub sends it under. Each
// makes its part of the page once (build) and shows new data (render).
const SECTIONS = new Map([terminal, reader, board, screen, pinpad, traces, services, cards]
  .map((section) => [section.name, section]));

export class Machine {
  constructor(link, xfs) {
    this.link = link;
    this.xfs = xfs;
    // The hub's limits (trace lines kept per file, the largest card file),
    // which it sends first on every link.
    this.limits = null;
  }

  start() {
    for (const section of SECTIONS.values()) section.build(this);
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

  // A message of the hub: its limits, or one section's new data.
  section(name, data) {
    if (name === 'limits') {
      this.limits = data;
      return;
    }
    const section = SECTIONS.get(name);
    if (section) {
      section.render(this, data);
    } else {
      this.notice(`the hub sent a section this page does not know: ${name}`);
    }
  }
}
