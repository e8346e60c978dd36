// Timing probe for the settings panel, served with the gallery page by
// bench/settings_open_bench.cpp (WebKitGTK). A classic script that runs before the page's
// modules. Once the gallery has built its tiles, it opens the panel `runs` times by clicking
// "Réglages" and times, inside the page, from the click to the frame after the one in which the
// first tab's first card appears; the time is split where the two requests leave and where both
// replies are in. Escape closes the panel between runs. It reports through the bridge command
// "bench_report", which only the bench answers.
(() => {
  const key = window.__TILORA__ && window.__TILORA__.key;
  const realFetch = window.fetch.bind(window);
  const report = (args) => realFetch("/__bridge/bench_report", {
    method: "POST", body: JSON.stringify(args), cache: "no-store",
    headers: { "Content-Type": "application/json", "X-Tilora-Key": key },
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
  const runs = Number(document.currentScript && document.currentScript.dataset.runs) || 15;

  // The longest wait between two turns of the page's event loop, from `t.start` until stopped
  // (WebKitGTK has no long-task observer): a zero timer set again each time it fires.
  function heartbeat(t) {
    let last = performance.now();
    t.longestTask = 0;
    const beat = () => {
      const now = performance.now();
      t.longestTask = Math.max(t.longestTask, now - last);
      last = now;
      if (!t.stopped) setTimeout(beat, 0);
    };
    setTimeout(beat, 0);
  }

  function openOnce() {
    return new Promise((resolve) => {
      const t = { sent: 0, replied: 0, panel: 0 };
      let pending = 0;
      const start = performance.now();
      window.fetch = (input, init) => {
        const name = String(input).split("/").pop();
        const reply = realFetch(input, init);
        if (name === "get_settings" || name === "shortcut_errors") {
          t.sent = Math.max(t.sent, performance.now() - start);
          pending++;
          reply.then(() => {
            t.replied = Math.max(t.replied, performance.now() - start);
            pending--;
          });
        }
        return reply;
      };
      heartbeat(t);
      const button = [...document.querySelectorAll(".tools button")].find((b) => b.textContent.includes("Réglages"));
      button.click();
      const poll = () => {
        if (!t.panel && document.querySelector(".settings-panel")) t.panel = performance.now() - start;
        if (!document.querySelector(".settings-panel .content .card")) return requestAnimationFrame(poll);
        t.seen = performance.now() - start;
        requestAnimationFrame(() => {
          t.drawn = performance.now() - start;
          t.stopped = true;
          window.fetch = realFetch;
          resolve(t);
        });
      };
      requestAnimationFrame(poll);
    });
  }

  async function run() {
    // The gallery first builds its tiles: the panel is timed over a settled page.
    while (!document.querySelector(".tile")) await sleep(100);
    for (let last = -1, now = document.getElementsByClassName("tile").length; now !== last;
         last = now, now = document.getElementsByClassName("tile").length) await sleep(1000);
    await sleep(1000);
    const out = [];
    for (let k = 0; k < runs; k++) {
      out.push(await openOnce());
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
      while (document.querySelector(".settings-panel")) await frame();
      await sleep(300);
    }
    report({ phase: "settings", tiles: document.getElementsByClassName("tile").length, runs: out });
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", run);
  else run();
})();
