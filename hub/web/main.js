// The panel page: the machine (pushed by atmhub) and the services (reached
// as an XFS4IoT client).
import { $ } from './page.js';
import { Machine } from './machine.js';
import { PanelLink } from './panel_link.js';
import { XfsClient } from './xfs.js';

const xfs = new XfsClient();
let machine = null;
let linkLost = false;

const link = new PanelLink(
  (name, data) => machine.section(name, data),
  (up) => {
    const state = $('link-state');
    state.textContent = up ? 'live' : 'no connection to atmhub';
    state.className = `badge ${up ? 'on' : 'off'}`;
    // atmhub is back (restarted, say): the service links it closed are made
    // again.
    if (up && linkLost) xfs.discover();
    linkLost = !up;
  },
);
machine = new Machine(link, xfs);
machine.start();
xfs.start();
link.connect();
