// Timing probe for the annotation editor, shared by bench/editor_render_bench.cpp (WebKitGTK)
// and bench/editor_render.mjs (Chromium). A classic script that runs before the page's modules.
// Once the gallery shows its tiles it reports "ready" with the first tile's box, then
// "selected" once that tile is selected (the WebKitGTK bench clicks it and presses Enter through
// the X server, and times what reaches the screen itself); once the editor appears it measures,
// in order:
//   - open: from the editor's mount (and from the Enter key that opened it, when one did) to the
//     first frame presented after the image was drawn,
//     with the capture_image request's own time, the decoding (bytes to bitmap, whichever way
//     the page decodes), and the time spent in drawImage
//     on canvases in the document (the view) and off it (the mosaic layer, scaled copies);
//   - a drag by the real pointer, when the bench drives one ("xdrag" gives it the canvas's box;
//     the drag ends at the button's release): the page's frames meanwhile (from
//     requestAnimationFrame) and the time in the pointer-move handlers;
//   - drag: a move of the first shape with 300 pointer moves, each timed around its dispatch
//     (the view is redrawn inside the handler), then again with a one-pixel read-back after
//     each move, which waits for the drawing to be done;
//   - save: Ctrl+S, split into the drawing of the flattened canvas, the PNG encoding, and the
//     request with the core's work.
// It reports through the bridge command "bench_report", which only the benches answer.
(() => {
  const key = window.__TILORA__ && window.__TILORA__.key;
  const realFetch = window.fetch.bind(window);
  const report = (args) => realFetch("/__bridge/bench_report", {
    method: "POST", body: JSON.stringify(args), cache: "no-store",
    headers: { "Content-Type": "application/json", "X-Tilora-Key": key },
  });
  const now = () => performance.now();
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const marks = {};
  // The WebKitGTK bench drives the real pointer (data-pointer="1" on this script's element).
  const drivesPointer = !!(document.currentScript && document.currentScript.dataset.pointer === "1");
  const addedStyle = document.currentScript && document.currentScript.dataset.style;
  // "selector{property:value}…", set on the elements' own style once the editor is there (the
  // page's policy keeps out style elements).
  const applyStyle = () => {
    if (!addedStyle) return;
    for (const m of addedStyle.matchAll(/([^{}]+)\{([^:]+):([^}]+)\}/g)) {
      for (const el of document.querySelectorAll(m[1])) el.style.setProperty(m[2].trim(), m[3].trim(), "important");
    }
  };
  let enterAt = -1;
  window.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && enterAt < 0) enterAt = now();
  }, true);

  window.fetch = (url, init) => {
    const name = String(url).split("/").pop();
    const start = now();
    const done = realFetch(url, init);
    if (name === "capture_image" || name === "save_annotated") {
      done.then((r) => r.clone().arrayBuffer()).then(() => {
        marks[name] = { start, end: now() };
      });
    }
    return done;
  };
  const realToBlob = HTMLCanvasElement.prototype.toBlob;
  HTMLCanvasElement.prototype.toBlob = function (callback, ...rest) {
    const start = now();
    marks.flattenDrawnAt = start;
    return realToBlob.call(this, (blob) => {
      marks.encode = { start, end: now(), bytes: blob ? blob.size : 0 };
      callback(blob);
    }, ...rest);
  };

  // Decoding: from the capture's bytes made into a blob (given to createImageBitmap, or to an
  // object address for an image element) to the first bitmap made after that.
  let decodeStart = -1;
  const realObjectUrl = URL.createObjectURL;
  URL.createObjectURL = function (object, ...rest) {
    if (object instanceof Blob && object.type === "image/png" && decodeStart < 0) decodeStart = now();
    return realObjectUrl.call(this, object, ...rest);
  };
  const realDecode = HTMLImageElement.prototype.decode;
  HTMLImageElement.prototype.decode = function (...args) {
    const start = now();
    const done = realDecode.apply(this, args);
    if (!marks.imageDecode) {
      done.then(() => {
        if (marks.imageDecode) return;
        marks.imageDecode = { start, end: now() };
        // A page that draws from the decoded element has its picture here.
        if (!marks.decode && decodeStart >= 0) marks.decode = { start: decodeStart, end: marks.imageDecode.end };
      });
    }
    return done;
  };
  const realBitmap = window.createImageBitmap;
  window.createImageBitmap = function (source, ...rest) {
    if (source instanceof Blob && decodeStart < 0) decodeStart = now();
    const done = realBitmap.call(this, source, ...rest);
    if (decodeStart >= 0 && !marks.decode) {
      const start = decodeStart;
      done.then(() => {
        if (!marks.decode) marks.decode = { start, end: now() };
      });
    }
    return done;
  };
  // Time inside drawImage, by where the target canvas lies: in the document (the view) or not
  // (layers and copies the page keeps, the flattening canvas).
  const drawn = { view: 0, other: 0, firstViewAt: -1 };
  const wrapDraw = (proto) => {
    if (!proto || !proto.drawImage) return;
    const real = proto.drawImage;
    proto.drawImage = function (...args) {
      const start = now();
      const result = real.apply(this, args);
      const end = now();
      const onView = this.canvas instanceof HTMLCanvasElement && this.canvas.isConnected;
      if (onView) {
        drawn.view += end - start;
        if (drawn.firstViewAt < 0) drawn.firstViewAt = start;
      } else {
        drawn.other += end - start;
      }
      return result;
    };
  };
  wrapDraw(window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype);
  wrapDraw(window.OffscreenCanvasRenderingContext2D && OffscreenCanvasRenderingContext2D.prototype);
  const takeDrawn = () => {
    const d = { view: drawn.view, other: drawn.other };
    drawn.view = 0;
    drawn.other = 0;
    return d;
  };

  const stats = (values) => {
    const v = values.slice().sort((a, b) => a - b);
    return { median: v[Math.floor(v.length / 2)], p95: v[Math.floor(v.length * 0.95)], max: v[v.length - 1] };
  };

  // From the image point (x, y), 300 moves of (dx, dy) each.
  async function drag(canvas, readBack, x0, y0, dx, dy) {
    const rect = canvas.getBoundingClientRect();
    const W = 3840;
    const s = rect.width / W;
    const at = (x, y) => ({ clientX: rect.left + x * s, clientY: rect.top + y * s, bubbles: true, pointerId: 1, button: 0, isPrimary: true });
    canvas.dispatchEvent(new PointerEvent("pointerdown", at(x0, y0)));
    const ctx = canvas.getContext("2d");
    const times = [];
    takeDrawn();
    for (let i = 1; i <= 300; i++) {
      const t = now();
      canvas.dispatchEvent(new PointerEvent("pointermove", at(x0 + i * dx, y0 + i * dy)));
      if (readBack) ctx.getImageData(0, 0, 1, 1);
      times.push(now() - t);
      if (i % 30 === 0) await frame();
    }
    const d = takeDrawn();
    canvas.dispatchEvent(new PointerEvent("pointerup", at(x0 + 300 * dx, y0 + 300 * dy)));
    return { ...stats(times), drawImageView: d.view / 300, drawImageOther: d.other / 300 };
  }

  // The page's side of a drag by the real pointer: frame intervals and handler times until the
  // button is released over the canvas.
  async function pointerDrag(canvas) {
    const frames = [];
    const handled = [];
    let movedAt = -1;
    let ended = false;
    const before = () => { movedAt = now(); };
    const after = () => { if (movedAt >= 0) handled.push(now() - movedAt); movedAt = -1; };
    window.addEventListener("pointermove", before, true);
    window.addEventListener("pointermove", after);
    const tick = (t) => {
      frames.push(t);
      if (!ended) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    let downAt = -1;
    window.addEventListener("pointerdown", () => { downAt = now(); }, { once: true, capture: true });
    const released = new Promise((resolve) => window.addEventListener("pointerup", resolve, { once: true, capture: true }));
    const r = canvas.getBoundingClientRect();
    report({ phase: "xdrag", canvas: [r.left, r.top, r.width, r.height], dpr: window.devicePixelRatio });
    await released;
    ended = true;
    window.removeEventListener("pointermove", before, true);
    window.removeEventListener("pointermove", after);
    const gaps = [];
    let longest = { gap: 0, after: 0 };
    for (let i = 1; i < frames.length; i++) {
      gaps.push(frames[i] - frames[i - 1]);
      if (gaps[i - 1] > longest.gap) longest = { gap: gaps[i - 1], after: frames[i - 1] - downAt, index: i };
    }
    return { frames: frames.length, frameGap: gaps.length ? stats(gaps) : null, longest, moves: handled.length, handler: handled.length ? stats(handled) : null };
  }

  async function run(mountedAt) {
    applyStyle();
    let canvas;
    for (;;) {
      await frame();
      canvas = document.querySelector(".annot canvas");
      const meta = document.querySelector(".annot-meta");
      if (canvas && canvas.width > 0 && meta && / 3840 × 2160$/.test(meta.textContent) && drawn.firstViewAt >= 0) break;
    }
    await frame();
    const openDrawn = takeDrawn();
    const open = {
      total: now() - mountedAt,
      imageRequest: marks.capture_image ? marks.capture_image.end - marks.capture_image.start : -1,
      decode: marks.decode ? marks.decode.end - marks.decode.start : -1,
      // of which an image element's decode(), when the page decodes that way
      imageDecode: marks.imageDecode ? marks.imageDecode.end - marks.imageDecode.start : -1,
      firstViewDrawAt: drawn.firstViewAt - mountedAt,
      enterToMount: enterAt >= 0 ? mountedAt - enterAt : -1,
      drawImageView: openDrawn.view,
      drawImageOther: openDrawn.other,
    };
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "v", bubbles: true }));
    await frame();
    const pointer = drivesPointer ? await pointerDrag(canvas) : null;
    await frame();
    // The first shape, a rectangle at (100, 100), is taken by its left edge, moved away, and
    // brought back by the same edge.
    const moves = await drag(canvas, false, 100, 190, 4, 2);
    await frame();
    const movesReadBack = await drag(canvas, true, 1300, 790, -4, -2);
    await frame();
    takeDrawn();
    const keyAt = now();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true }));
    for (;;) {
      await frame();
      if (marks.save_annotated) break;
    }
    const save = {
      total: marks.save_annotated.end - keyAt,
      flattenDraw: marks.flattenDrawnAt - keyAt,
      encode: marks.encode.end - marks.encode.start,
      pngBytes: marks.encode.bytes,
      request: marks.save_annotated.end - marks.save_annotated.start,
    };
    report({ phase: "editor", open, pointer, moves, movesReadBack, save, dpr: window.devicePixelRatio, view: [canvas.width, canvas.height] });
  }

  // The gallery listens for "open-editor" once its first tiles are on screen.
  (async () => {
    while (!document.querySelector(".tile")) await frame();
    const r = document.querySelector(".tile").getBoundingClientRect();
    report({ phase: "ready", tile: [r.left, r.top, r.width, r.height] });
    while (!document.querySelector(".tile.on") && !document.querySelector(".annot")) await frame();
    if (document.querySelector(".tile.on")) report({ phase: "selected" });
  })();

  new MutationObserver((_, observer) => {
    if (document.querySelector(".annot")) {
      observer.disconnect();
      run(now());
    }
  }).observe(document, { childList: true, subtree: true });
})();
