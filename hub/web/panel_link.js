// The page's live link to atmhub: sections of the machine pushed by the hub,
// and the machine actions the page asks for (each answered by a reply).
// Reconnects after a lost connection; nothing is polled.

export class PanelLink {
  constructor(onSection, onLinkState) {
    this.onSection = onSection;
    this.onLinkState = onLinkState;
    this.nextId = 1;
    this.waiting = new Map();
  }

  connect() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const ws = new WebSocket(`${scheme}//${location.host}/panel`);
    this.ws = ws;
    ws.onopen = () => this.onLinkState(true);
    ws.onmessage = (event) => this.receive(JSON.parse(event.data));
    ws.onclose = () => {
      this.onLinkState(false);
      for (const [, settle] of this.waiting) settle({ ok: false, error: 'connection to atmhub lost' });
      this.waiting.clear();
      setTimeout(() => this.connect(), 2000);
    };
  }

  receive(message) {
    if (message.type === 'section') {
      this.onSection(message.name, message.data);
    } else if (message.type === 'limits') {
      this.onSection('limits', message);
    } else if (message.type === 'traces') {
      this.onSection('traces', message.files);
    } else if (message.type === 'reply') {
      const settle = this.waiting.get(message.id);
      this.waiting.delete(message.id);
      if (settle) settle(message);
    }
  }

  // Sends one action; resolves with {ok, error}.
  act(action) {
    return new Promise((resolve) => {
      if (!this.ws || this.ws.readyState !== WebSocket.OPEN) {
        resolve({ ok: false, error: 'not connected to atmhub' });
        return;
      }
      const id = this.nextId++;
      this.waiting.set(id, resolve);
      this.ws.send(JSON.stringify({ id, ...action }));
    });
  }
}
