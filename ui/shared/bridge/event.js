// Events from the core: listen, unlisten, once. No dependencies but core.js.
import { _setEventSink } from "./core.js";

const listeners = new Map(); // event name -> Map(id -> handler)
let nextId = 1;

_setEventSink((name, payload) => {
  const handlers = listeners.get(name);
  if (!handlers) return;
  for (const handler of [...handlers.values()]) {
    try {
      handler({ event: name, payload });
    } catch (e) {
      console.error(e);
    }
  }
});

function add(name, handler) {
  const id = nextId++;
  if (!listeners.has(name)) listeners.set(name, new Map());
  listeners.get(name).set(id, handler);
  return id;
}

// Calls handler({event, payload}) for each event of that name. Resolves with the function
// that ends the subscription.
export function listen(name, handler) {
  const id = add(name, handler);
  return Promise.resolve(() => unlisten(name, id));
}

// Ends a subscription by event name and subscription id.
export function unlisten(name, id) {
  const handlers = listeners.get(name);
  if (!handlers) return;
  handlers.delete(id);
  if (handlers.size === 0) listeners.delete(name);
}

// Like listen, for the next event of that name only.
export function once(name, handler) {
  const id = add(name, (event) => {
    unlisten(name, id);
    handler(event);
  });
  return Promise.resolve(() => unlisten(name, id));
}
