// Installed into the page before its scripts run: a stand-in for the native
// side's script message handler. It answers each posted call through the
// page's own window.__TOLLVANE__, as the native side does, and records what
// the page asked for and what it stored.
export function installFakeNative(config) {
  const calls = [];
  const storageWrites = [];
  const held = [];
  const counters = {};
  let nextEventId = 1;
  const answers = config.answers || {};

  if (config.hidden !== undefined) {
    let hidden = config.hidden;
    Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => hidden });
    window.__setHidden = (value) => {
      hidden = value;
      document.dispatchEvent(new Event('visibilitychange'));
    };
  }

  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    storageWrites.push([key, value]);
    return setItem.call(this, key, value);
  };
  if (config.storage) {
    for (const [key, value] of Object.entries(config.storage)) setItem.call(window.localStorage, key, value);
  }

  function answerFor(message) {
    if (message.cmd === 'plugin:event|listen') return { ok: true, value: nextEventId++ };
    const scripted = answers[message.cmd];
    if (scripted === undefined) return { ok: false, value: `Command ${message.cmd} not allowed by ACL` };
    if (Array.isArray(scripted)) {
      const n = (counters[message.cmd] = (counters[message.cmd] || 0) + 1);
      return scripted[Math.min(n, scripted.length) - 1];
    }
    return scripted;
  }

  // Per-call channels named in a call's arguments ("__CHANNEL__:<n>"), each
  // numbering its messages from 0 as the native side does.
  const channelSeq = {};
  function sendOnChannel(message, payload) {
    for (const value of Object.values(message.args || {})) {
      const m = typeof value === 'string' && /^__CHANNEL__:(\d+)$/.exec(value);
      if (!m) continue;
      const n = Number(m[1]);
      channelSeq[n] = channelSeq[n] || 0;
      window.__TOLLVANE__.channel(n, channelSeq[n]++, payload);
    }
  }

  function reply(message) {
    const answer = answerFor(message);
    for (const payload of (config.channelMessages || {})[message.cmd] || []) sendOnChannel(message, payload);
    window.__TOLLVANE__.reply(message.id, answer.ok, answer.value);
  }

  window.webkit = {
    messageHandlers: {
      tollvane: {
        postMessage(text) {
          const message = JSON.parse(text);
          calls.push({ cmd: message.cmd, args: message.args, at: Date.now() });
          // Microtasks, not timers: the tests' fake clock must not hold replies.
          if ((config.hold || []).includes(message.cmd)) held.push(message);
          else queueMicrotask(() => reply(message));
        },
      },
    },
  };

  window.__fake = {
    calls: () => calls.map((c) => c.cmd),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    storageWrites: () => storageWrites,
    // Sends a message over the channel of each held call of a command.
    sendHeld: (cmd, payload) => {
      for (const message of held.filter((m) => m.cmd === cmd)) sendOnChannel(message, payload);
    },
    releaseHeld: (cmd, answer) => {
      for (const message of held.filter((m) => m.cmd === cmd)) {
        held.splice(held.indexOf(message), 1);
        window.__TOLLVANE__.reply(message.id, answer.ok, answer.value);
      }
    },
  };
}
