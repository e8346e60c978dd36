// Timing probe for the gallery page, shared by bench/gallery_render_bench.cpp (WebKitGTK) and
// bench/gallery_render.mjs (Chromium). A classic script that runs before the page's modules and
// sees every bridge call the page makes. For each `list_captures` it notes when the reply's
// headers and body arrived, then watches animation frames until the first tile of the document
// changes: the frame after the one in which the new tiles were first seen has been presented.
// After the first load it jumps through the list and counts the thumbnails that have loaded.
// It reports through the bridge command "bench_report", which only the benches answer.
(() => {
  const key = window.__TILORA__ && window.__TILORA__.key;
  const realFetch = window.fetch.bind(window);
  const report = (args) => realFetch("/__bridge/bench_report", {
    method: "POST", body: JSON.stringify(args), cache: "no-store",
    headers: { "Content-Type": "application/json", "X-Tilora-Key": key },
  });
  const firstTile = () => {
    const tile = document.querySelector(".tile");
    return tile ? tile.dataset.id : null;
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const wrap = () => document.querySelector(".grid-wrap");
  const thumbs = () => {
    const area = wrap().getBoundingClientRect();
    let loaded = 0, onScreen = 0, tiles = 0;
    for (const tile of document.getElementsByClassName("tile")) {
      tiles++;
      const img = tile.querySelector("img");
      if (img && img.complete && img.naturalWidth > 0) loaded++;
      const r = tile.getBoundingClientRect();
      if (r.bottom > area.top && r.top < area.bottom) onScreen++;
    }
    return { loaded, onScreen, tiles };
  };
  let loads = 0;

  // Long tasks, as WebKitGTK has no observer for them: a zero timer set again each time it fires
  // runs once per turn of the page's event loop (every 4 ms at most, as nested timers are
  // clamped), so the longest wait between two firings is the longest task (or rendering step)
  // that held the thread. Not a message between two ports: WebKitGTK hands out the messages
  // waiting on ports in one batch, which hides the turns between them. Runs from a reply's
  // request until `until` is set, then reports the longest gap in `t.longestTask` (ms) and the
  // gaps of over 12 ms in `t.gaps` ([start after the request, length]).
  function heartbeat(t) {
    let last = performance.now();
    t.longestTask = 0;
    t.gaps = [];
    const beat = () => {
      const now = performance.now();
      t.longestTask = Math.max(t.longestTask, now - last);
      if (now - last > 12) t.gaps.push([Math.round(last - t.sentAt), Math.round(now - last)]);
      last = now;
      if (t.until === undefined || now < t.until) setTimeout(beat, 0);
      else t.beatDone();
    };
    setTimeout(beat, 0);
  }

  // Counts after the first screen, then after a jump to the middle and to the end of the list;
  // each count waits for its report's answer, so the bench reads its own counters in step.
  async function scrollRun() {
    for (const [stage, to] of [["first", 0.5], ["middle", 1], ["end", 0]]) {
      await sleep(2000);
      await report(Object.assign({ phase: "thumbs", stage }, thumbs()));
      wrap().scrollTop = wrap().scrollHeight * to;
    }
    // The reloads are timed once every tile has been built, not against the build itself.
    for (let last = -1, now = thumbs().tiles; now !== last; last = now, now = thumbs().tiles) await sleep(1000);
    await sleep(500);
    report({ phase: "scroll" });
  }

  function watch(t) {
    const before = firstTile();
    const frame = () => {
      const id = firstTile();
      if (id === null || id === before) {
        requestAnimationFrame(frame);
        return;
      }
      t.seenAt = performance.now();
      requestAnimationFrame(() => {
        t.drawnAt = performance.now();
        const phase = loads++ === 0 ? "cold" : "reload";
        // The reload's work may go on after its first frame: the heartbeat runs 1 s more.
        new Promise((done) => { t.beatDone = done; t.until = t.drawnAt + 1000; }).then(() => {
          delete t.beatDone;
          t.reportAt = performance.now();
          report(Object.assign({ phase }, t)).then(() => { if (phase === "cold") scrollRun(); });
        });
      });
    };
    requestAnimationFrame(frame);
  }

  window.fetch = function (input, init) {
    const promise = realFetch(input, init);
    if (String(input).endsWith("/list_captures")) {
      const t = { sentAt: performance.now() };
      heartbeat(t);
      // Registered before the page's own continuation, so its reading of the body is the timed
      // one, whether it reads the text at once or piece by piece.
      promise.then((response) => {
        t.headersAt = performance.now();
        t.bytes = 0;
        const arrived = () => {
          t.bodyAt = performance.now();
          watch(t);
        };
        const text = response.text.bind(response);
        response.text = () => text().then((body) => {
          t.bytes = body.length;
          arrived();
          return body;
        });
        const body = response.body;
        if (body && body.getReader) {
          const getReader = body.getReader.bind(body);
          body.getReader = (...args) => {
            const reader = getReader(...args);
            const read = reader.read.bind(reader);
            reader.read = () => read().then((piece) => {
              if (piece.done) arrived();
              else {
                t.bytes += piece.value.byteLength;
                t.pieces = (t.pieces || 0) + 1;
                t.pieceSpan = [Math.round((t.firstPieceAt ??= performance.now()) - t.sentAt), Math.round(performance.now() - t.sentAt)];
              }
              return piece;
            });
            return reader;
          };
        }
      });
    }
    return promise;
  };
})();
