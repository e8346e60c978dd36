// The page side of the command bridge: calls to the core, raw byte bodies, channels and the
// address of local image files. No dependencies; loaded as an ES module by every page.
//
// Wire format (the native end is src/platform/desktop/web_bridge_webkit.h): a same-origin POST
// to /__bridge/<command>, carrying the run's key that the start-up script placed in
// window.__TILORA__. Bodies are always strings or ArrayBuffers: a Blob body crashes the
// engine's request reader, so it is refused here.

const ipc = window.__TILORA__;
const BRIDGE_PATH = "/__bridge/";
const KEY_HEADER = "X-Tilora-Key";
// In the program, large raw replies (a frozen screen is 33 MB) skip the response body, which
// the engine streams in small pieces: the program puts them in shared memory and answers with a
// ticket, for which its web-process extension hands over an ArrayBuffer of those bytes.
// A browser without the extension (the page tests) never asks, and gets the body.
const sharedBytes = window.__TILORA_SHARED_BYTES__;
const SHARED_BYTES_HEADER = "X-Tilora-Shared-Bytes";
const SHARED_BYTES_TYPE = "application/vnd.tilora.shared-bytes";
const ASSET_ORIGIN = "asset://localhost";

async function send(cmd, body, headers) {
  if (!ipc) throw "le pont vers l'application est indisponible";
  let response;
  try {
    response = await fetch(BRIDGE_PATH + encodeURIComponent(cmd), {
      method: "POST",
      body,
      headers: sharedBytes
        ? { ...headers, [KEY_HEADER]: ipc.key, [SHARED_BYTES_HEADER]: "1" }
        : { ...headers, [KEY_HEADER]: ipc.key },
      cache: "no-store",
    });
  } catch (e) {
    throw String((e && e.message) || e);
  }
  // Errors come back as text with an error status: the page sees the core's very words.
  if (!response.ok) throw await response.text();
  const type = response.headers.get("Content-Type") || "";
  if (type.startsWith("application/json")) return readJson(response);
  if (sharedBytes && type.startsWith(SHARED_BYTES_TYPE)) {
    const bytes = sharedBytes.take(await response.text());
    if (!(bytes instanceof ArrayBuffer)) throw "la réponse en mémoire partagée est introuvable";
    return bytes;
  }
  return response.arrayBuffer();
}

// Resolves in a later task of the page's event loop, after the engine has had a chance to handle
// input and draw. A timer, not a message between two ports: WebKitGTK hands out the messages
// waiting on ports in one batch, so a message "yield" there can run straight on after the work
// it was meant to split from.
export function nextTask() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// Replies over this size are parsed in a task of their own.
const LARGE_REPLY = 64 * 1024;
const DECODE_SLICE = 512 * 1024;

// The library's list is megabytes of JSON. Decoding it whole when its last piece arrives, then
// parsing it in the same task, held the page for 50 to 90 ms in WebKitGTK: the text is decoded
// piece by piece as the pieces arrive, and a large one is parsed after a timer, so that input
// and drawing get their turn between the two.
async function readJson(response) {
  const reader = response.body && response.body.getReader ? response.body.getReader() : null;
  if (!reader) return JSON.parse(await response.text());
  const decoder = new TextDecoder();
  const parts = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    // The engine may hand over megabytes at once: those are decoded a slice per task.
    for (let at = 0; at < value.byteLength; at += DECODE_SLICE) {
      if (at > 0) await nextTask();
      parts.push(decoder.decode(value.subarray(at, at + DECODE_SLICE), { stream: true }));
    }
  }
  parts.push(decoder.decode());
  const text = parts.join("");
  if (text.length > LARGE_REPLY) await nextTask();
  return JSON.parse(text);
}

// Calls a core command with a JSON object of arguments. Resolves with the JSON reply (null
// when the command answers nothing) or an ArrayBuffer for a raw reply; rejects with the
// core's error text as a plain string.
export function invoke(cmd, args = {}) {
  return send(cmd, JSON.stringify(args), { "Content-Type": "application/json" });
}

// Calls a core command with a raw byte body (ArrayBuffer or typed array) and request headers
// (a plain object of strings). Same reply as invoke.
export function invokeRaw(cmd, bytes, headers = {}) {
  let body;
  if (bytes instanceof ArrayBuffer) body = bytes;
  else if (ArrayBuffer.isView(bytes)) {
    body = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
      ? bytes.buffer
      : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  } else {
    return Promise.reject("le corps brut doit être un ArrayBuffer ou un tableau typé");
  }
  return send(cmd, body, { ...headers, "Content-Type": "application/octet-stream" });
}

// The address under which the asset scheme serves a local file; a revision other than 0 is
// appended so that a file rewritten under the same name gets a new address.
export function assetUrl(path, rev = 0) {
  const url = `${ASSET_ORIGIN}/${encodeURIComponent(path)}`;
  return rev ? `${url}?v=${rev}` : url;
}

// ---- messages from the core ----

const channels = new Map();
let nextChannelId = 1;
let eventSink = null;
const earlyEvents = [];

// A stream of messages from a running command to this page. Pass it among the command's
// arguments: it travels as {"__channel__": id}.
export class Channel {
  constructor(onmessage) {
    this.id = nextChannelId++;
    this.onmessage = onmessage || null;
    channels.set(this.id, this);
  }
  close() {
    channels.delete(this.id);
  }
  toJSON() {
    return { __channel__: this.id };
  }
}

// Internal: the events module receives the core's events through this.
export function _setEventSink(sink) {
  eventSink = sink;
  for (const [name, payload] of earlyEvents.splice(0)) sink(name, payload);
}

if (ipc) {
  ipc.setReceiver({
    event(name, payloadText) {
      let payload = null;
      try {
        payload = JSON.parse(payloadText);
      } catch {
        return;
      }
      if (eventSink) eventSink(name, payload);
      else if (earlyEvents.length < 1024) earlyEvents.push([name, payload]);
    },
    channel(id, payloadText) {
      const channel = channels.get(id);
      if (!channel || !channel.onmessage) return;
      try {
        channel.onmessage(JSON.parse(payloadText));
      } catch (e) {
        console.error(e);
      }
    },
  });
  // The core holds events for this page until it hears this; from now on they are kept here
  // until the events module (or nobody) takes them.
  send("__bridge_ready", "{}", { "Content-Type": "application/json" }).catch(() => {});
}
