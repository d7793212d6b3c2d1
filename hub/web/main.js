// The panel page: the machine (pushed by atmhub) and the services (reached
// as an XFS4IoT client).
import { Machine } from './machine.js';
import { PanelLink } from './panel_link.js';
import { XfsClient } from './xfs.js';

const xfs = new XfsClient();
let machine = null;
let knownEndpoints = null;
let linkLost = false;

const link = new PanelLink(
  (name, data) => {
    machine.section(name, data);
    // The service endpoints changed: ask the publisher again.
    if (name === 'services') {
      const endpoints = JSON.stringify(data.endpoints);
      if (knownEndpoints !== null && endpoints !== knownEndpoints) xfs.discover();
      knownEndpoints = endpoints;
    }
  },
  (up) => {
    const state = document.getElementById('link-state');
    state.textContent = up ? 'live' : 'no connection to atmhub';
    state.className = `badge ${up ? 'on' : 'off'}`;
    // atmhub is back (restarted, say): the service links it closed are made
    // again.
    if (up && linkLost) xfs.discover();
    linkLost = !up;
  },
);
machine = new Machine(link);
machine.start();
xfs.start();
link.connect();
