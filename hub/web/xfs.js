// The page as an XFS4IoT client: finds the services through the service
// publisher, keeps one WebSocket to each service endpoint, shows their
// status, logs every event and completion, and runs the command console.

import { $ } from './page.js';
import { TEMPLATES, defaultCommands } from './templates.js';

const MAX_LOG_ENTRIES = 500;
// How long the page waits before asking the publisher again after a link
// closed, and before opening the publisher connection again (as long as the
// panel link waits).
const RETRY_MS = 2000;

function publisherUri() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}/xfs4iot/v1.0/`;
}

// The time of day as the traces show it: 24-hour, with milliseconds.
export function clockTime(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.` +
    String(date.getMilliseconds()).padStart(3, '0');
}

function serviceNameOf(uri) {
  return uri.replace(/\/+$/, '').split('/').pop();
}

class ServiceConnection {
  constructor(name, uri, client) {
    this.name = name;
    this.uri = uri;
    this.client = client;
    this.nextId = 1;
    this.status = {};
    this.commands = null;     // name -> versions, from Common.Capabilities
    this.passwordReads = new Set();
    this.listeners = new Map(); // requestId -> callback for the console
    this.open = false;
    this.connecting = false;
  }

  connect() {
    this.connecting = true;
    this.ws = new WebSocket(this.uri);
    this.ws.onopen = () => {
      this.connecting = false;
      this.open = true;
      this.send('Common.Capabilities');
      this.send('Common.Status');
      this.client.changed();
    };
    this.ws.onmessage = (event) => this.receive(JSON.parse(event.data));
    this.ws.onclose = () => {
      this.connecting = false;
      this.open = false;
      this.client.changed();
      this.client.linkClosed();
    };
  }

  close() {
    if (this.ws) this.ws.close();
  }

  versionOf(command) {
    const listed = this.commands && this.commands[command];
    if (listed && listed.versions && listed.versions.length) return listed.versions[listed.versions.length - 1];
    return (TEMPLATES[command] && TEMPLATES[command].version) || '2.0';
  }

  // Sends a command; returns its requestId.
  send(command, payload, timeout, listener) {
    const requestId = this.nextId++;
    const header = { name: command, requestId, type: 'command', version: this.versionOf(command) };
    if (timeout !== undefined) header.timeout = timeout;
    const message = { header };
    if (payload !== undefined) message.payload = payload;
    if (command === 'TextTerminal.Read' && payload && payload.echoMode === 'password') this.passwordReads.add(requestId);
    if (listener) this.listeners.set(requestId, listener);
    this.ws.send(JSON.stringify(message));
    return requestId;
  }

  receive(message) {
    const header = message.header || {};
    const payload = message.payload || {};
    const listener = this.listeners.get(header.requestId);
    if (listener) listener(message);
    if (header.type === 'completion') {
      this.listeners.delete(header.requestId);
      if (header.name === 'Common.Status' && header.completionCode === 'success') this.mergeStatus(payload);
      if (header.name === 'Common.Capabilities' && header.completionCode === 'success') this.takeCapabilities(payload);
    }
    if (header.name === 'Common.StatusChangedEvent') this.mergeStatus(payload);
    if (header.type !== 'acknowledge') this.client.log(this, message);
    if (header.type === 'completion') this.passwordReads.delete(header.requestId);
  }

  mergeStatus(payload) {
    for (const [group, values] of Object.entries(payload)) {
      if (values && typeof values === 'object' && !Array.isArray(values)) {
        this.status[group] = { ...(this.status[group] || {}), ...values };
      }
    }
    this.client.changed();
  }

  // The commands and versions the service lists; a service that lists none
  // keeps the templates of its kind.
  takeCapabilities(payload) {
    const commands = {};
    for (const face of payload.interfaces || []) Object.assign(commands, face.commands || {});
    if (Object.keys(commands).length) this.commands = commands;
    this.client.changed();
  }

  commandNames() {
    const names = this.commands ? Object.keys(this.commands) : defaultCommands(this.name);
    return names.sort();
  }
}

// Hides what a password read typed: the keys of its key events and its input.
function masked(connection, message) {
  const header = message.header || {};
  if (!connection.passwordReads.has(header.requestId) || !message.payload) return message;
  const payload = { ...message.payload };
  if (payload.key) payload.key = '*';
  if (typeof payload.input === 'string') payload.input = '*'.repeat(payload.input.length);
  return { ...message, payload };
}

export class XfsClient {
  constructor() {
    this.services = new Map();
    this.console = null;
    this.publisher = null;
    this.publisherRequest = 1;
  }

  start() {
    this.discover();
    $('log-filter').addEventListener('change', () => this.applyFilter());
    $('log-clear').addEventListener('click', () => { $('log').textContent = ''; });
    this.console = new Console(this);
  }

  // Follows the publisher over one connection kept open: its GetServices
  // answers and every ServicePublisher.ServiceDetailEvent give the services
  // that run now. Asks again when the connection is open already; a closed
  // connection is opened again a moment later.
  discover() {
    if (this.publisher) {
      if (this.publisher.readyState === WebSocket.OPEN) this.askServices();
      return;  // still connecting: it asks once open
    }
    const ws = new WebSocket(publisherUri());
    this.publisher = ws;
    ws.onopen = () => this.askServices();
    ws.onmessage = (event) => {
      const message = JSON.parse(event.data);
      const header = message.header || {};
      const listed = (header.type === 'completion' && header.name === 'ServicePublisher.GetServices') ||
        header.name === 'ServicePublisher.ServiceDetailEvent';
      if (listed) this.takeServices((message.payload && message.payload.services) || []);
    };
    ws.onclose = () => {
      if (this.publisher !== ws) return;
      this.publisher = null;
      setTimeout(() => this.discover(), RETRY_MS);
    };
  }

  askServices() {
    this.publisher.send(JSON.stringify({
      header: { name: 'ServicePublisher.GetServices', requestId: this.publisherRequest++, type: 'command', version: '2.0' },
    }));
  }

  // The services the publisher lists now: a link is made to each one not
  // linked yet (also one restarted under its old name), and a closed link
  // to a service no longer listed goes.
  takeServices(services) {
    const listed = new Map();
    for (const service of services) listed.set(serviceNameOf(service.serviceURI), service.serviceURI);
    for (const [name, connection] of this.services) {
      if (!listed.has(name) && !connection.open && !connection.connecting) this.services.delete(name);
    }
    for (const [name, uri] of listed) {
      const known = this.services.get(name);
      if (known && (known.open || known.connecting)) continue;
      const connection = new ServiceConnection(name, uri, this);
      this.services.set(name, connection);
      connection.connect();
    }
    this.changed();
  }

  // A service link closed: its service stopped, or stopped and started again
  // under the same name (its socket file may never have gone). The
  // publisher's list a moment later tells which.
  linkClosed() {
    setTimeout(() => this.discover(), RETRY_MS);
  }

  changed() {
    this.renderServices();
    if (this.console) this.console.servicesChanged();
  }

  renderServices() {
    const body = $('services').querySelector('tbody');
    body.textContent = '';
    for (const connection of this.services.values()) {
      const row = body.insertRow();
      const s = connection.status;
      const cells = [
        connection.name,
        (s.common && s.common.device) || '?',
        (s.cardReader && s.cardReader.media) || '–',
        (s.cardReader && s.cardReader.chipPower) || '–',
        connection.open ? 'connected' : 'closed',
      ];
      for (const text of cells) row.insertCell().textContent = text;
      row.dataset.service = connection.name;
    }
    const filter = $('log-filter');
    const chosen = filter.value;
    filter.textContent = '';
    filter.add(new Option('all', ''));
    for (const name of this.services.keys()) filter.add(new Option(name, name));
    filter.value = chosen;
  }

  log(connection, message) {
    const header = message.header;
    const shown = masked(connection, message);
    const item = document.createElement('li');
    item.dataset.service = connection.name;
    item.className = header.type + (header.completionCode && header.completionCode !== 'success' ? ' error' : '');
    const time = clockTime(new Date());
    const what = document.createElement('span');
    what.className = 'what';
    what.textContent = `${header.name} ${header.type}${header.completionCode ? ' ' + header.completionCode : ''}`;
    item.append(`${time} ${connection.name} `, what,
      `${header.requestId ? ' #' + header.requestId : ''}${shown.payload ? ' ' + JSON.stringify(shown.payload) : ''}`);
    const list = $('log');
    list.prepend(item);
    while (list.children.length > MAX_LOG_ENTRIES) list.lastChild.remove();
    this.filterItem(item);
  }

  filterItem(item) {
    const filter = $('log-filter').value;
    item.hidden = filter !== '' && item.dataset.service !== filter;
  }

  applyFilter() {
    for (const item of $('log').children) this.filterItem(item);
  }
}

// Chooses a service and command, edits the payload, sends it and shows the
// acknowledgement, events and completion; a running command can be cancelled.
class Console {
  constructor(client) {
    this.client = client;
    this.running = null;
    $('console-service').addEventListener('change', () => this.fillCommands());
    $('console-command').addEventListener('change', () => this.fillTemplate());
    $('console-send').addEventListener('click', () => this.send());
    $('console-cancel').addEventListener('click', () => this.cancel());
  }

  servicesChanged() {
    const select = $('console-service');
    const chosen = select.value;
    const names = [...this.client.services.keys()];
    if ([...select.options].map((o) => o.value).join() !== names.join()) {
      select.textContent = '';
      for (const name of names) select.add(new Option(name, name));
      if (names.includes(chosen)) select.value = chosen;
    }
    this.fillCommands();
  }

  fillCommands() {
    const connection = this.client.services.get($('console-service').value);
    const select = $('console-command');
    const chosen = select.value;
    const names = connection ? connection.commandNames() : [];
    if ([...select.options].map((o) => o.value).join() === names.join()) return;
    select.textContent = '';
    for (const name of names) select.add(new Option(name, name));
    if (names.includes(chosen)) select.value = chosen;
    this.fillTemplate();
  }

  fillTemplate() {
    const template = TEMPLATES[$('console-command').value];
    $('console-payload').value = template && template.payload ? JSON.stringify(template.payload, null, 1) : '';
  }

  show(text) {
    const output = $('console-output');
    output.textContent += text + '\n';
    output.scrollTop = output.scrollHeight;
  }

  send() {
    const connection = this.client.services.get($('console-service').value);
    const command = $('console-command').value;
    if (!connection || !connection.open) return this.show('! the service is not connected');
    let payload;
    const text = $('console-payload').value.trim();
    if (text) {
      try {
        payload = JSON.parse(text);
      } catch (error) {
        return this.show(`! the payload is not JSON: ${error.message}`);
      }
    }
    const timeout = Number($('console-timeout').value) || 0;
    $('console-output').textContent = '';
    const requestId = connection.send(command, payload, timeout, (message) => this.received(connection, message));
    this.running = { connection, requestId };
    this.show(`→ ${command} #${requestId} ${payload === undefined ? '' : JSON.stringify(payload)}`);
    $('console-cancel').disabled = false;
    $('console-state').textContent = `${command} #${requestId} running`;
  }

  received(connection, message) {
    const header = message.header;
    const shown = masked(connection, message);
    const parts = [`← ${header.type}`, header.name];
    if (header.status) parts.push(header.status);
    if (header.completionCode) parts.push(header.completionCode);
    if (header.errorDescription) parts.push(`(${header.errorDescription})`);
    if (shown.payload) parts.push(JSON.stringify(shown.payload));
    this.show(parts.join(' '));
    if (header.type === 'completion' && this.running && this.running.requestId === header.requestId) {
      $('console-state').textContent = `${header.name} #${header.requestId} ${header.completionCode}`;
      $('console-cancel').disabled = true;
      this.running = null;
    }
  }

  cancel() {
    if (!this.running) return;
    const { connection, requestId } = this.running;
    connection.send('Common.Cancel', { requestIds: [requestId] }, undefined, (message) => {
      if (message.header.type === 'completion') this.show(`← Common.Cancel ${message.header.completionCode}`);
    });
    this.show(`→ Common.Cancel #${requestId}`);
  }
}
