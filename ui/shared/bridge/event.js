// Events from the core: listen, unlisten, once. No dependencies but core.js.
import { _setEventSink } from "./core.js";

const listeners = new Map(); // event name -> Map(id -> handler)
let nextId = 1;

// A page subscribes once it has drawn (the gallery in an effect after its first render), while
// the core may already have sent it something: "open-panel" right after a first start with
// --settings. Events of a name nobody has listened to yet wait here and go, once and in order,
// to the first subscription of that name. Once a name has had a subscription, its events with
// no listener are dropped: the page stopped listening on purpose.
const unheard = new Map(); // event name -> [payload]
const heard = new Set();
const UNHEARD_LIMIT = 256;
let unheardCount = 0;

function dispatch(name, payload) {
  const handlers = listeners.get(name);
  if (!handlers) return false;
  for (const handler of [...handlers.values()]) {
    try {
      handler({ event: name, payload });
    } catch (e) {
      console.error(e);
    }
  }
  return true;
}

_setEventSink((name, payload) => {
  // Behind waiting events of its name, an event waits too, so that they keep their order.
  if (!unheard.has(name) && (dispatch(name, payload) || heard.has(name))) return;
  if (unheardCount >= UNHEARD_LIMIT) return;
  if (!unheard.has(name)) unheard.set(name, []);
  unheard.get(name).push(payload);
  unheardCount++;
});

// The waiting events go out in a microtask, never from inside the call to listen.
function deliverUnheard(name) {
  queueMicrotask(() => {
    const waiting = unheard.get(name);
    if (!waiting || !listeners.has(name)) return;
    unheard.delete(name);
    unheardCount -= waiting.length;
    for (const payload of waiting) dispatch(name, payload);
  });
}

function add(name, handler) {
  const id = nextId++;
  if (!listeners.has(name)) listeners.set(name, new Map());
  listeners.get(name).set(id, handler);
  heard.add(name);
  if (unheard.has(name)) deliverUnheard(name);
  return id;
}

// Calls handler({event, payload}) for each event of that name, including those that came
// before any subscription of that name. Resolves with the function that ends the subscription.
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
