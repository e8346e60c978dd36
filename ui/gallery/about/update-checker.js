// The gallery's one update state: asks the updater for a newer release, downloads and installs
// it on request, and tells its readers (the "Réglages" dot, the About tab and its badge) of
// every change. No Preact here: components subscribe through use-update-checker.js.
//
// `updater`: { check({timeout}) → null | offer, relaunch() }, an offer being
// { version, date, body, download(onEvent), install() }. `now()`: the clock in milliseconds.
// `storage`: a localStorage-like object, or null.

export const CHECK_LIMIT_MS = 15_000;
export const CHECK_AGE_MS = 86_400_000;
export const LAST_CHECK_KEY = 'tilora.lastUpdateCheck';

// The stored time of the last successful check; 0 when missing, unreadable or unusable.
export function readLastCheck(storage) {
  try {
    const text = storage?.getItem(LAST_CHECK_KEY);
    if (text === null || text === undefined || text.trim() === '') return 0;
    const value = Number(text);
    return Number.isFinite(value) && value > 0 ? value : 0;
  } catch {
    return 0;
  }
}

const BUSY = new Set(['checking', 'downloading', 'ready', 'installing']);

export function createUpdateChecker({ updater, now = () => Date.now(), storage = null }) {
  const listeners = new Set();
  let offer = null;
  const state = {
    phase: 'idle',
    version: '',
    date: '',
    notes: '',
    done: 0,
    total: 0,
    dismissed: false,
    lastCheck: readLastCheck(storage),
  };

  const set = (changes) => {
    Object.assign(state, changes);
    for (const listener of [...listeners]) listener();
  };

  const checker = {
    get phase() { return state.phase; },
    get version() { return state.version; },
    get date() { return state.date; },
    get notes() { return state.notes; },
    get done() { return state.done; },
    get total() { return state.total; },
    get dismissed() { return state.dismissed; },
    get lastCheck() { return state.lastCheck; },
    get hasUpdateNotice() {
      return !state.dismissed && (state.phase === 'available' || state.phase === 'ready');
    },

    // Calls `listener()` after every change; returns the function that stops it.
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    async checkForUpdate(silent = false) {
      if (BUSY.has(state.phase)) return;
      set({ phase: 'checking' });
      let found;
      try {
        found = await updater.check({ timeout: CHECK_LIMIT_MS });
      } catch {
        set({ phase: silent ? 'idle' : 'error' });
        return;
      }
      const lastCheck = now();
      try {
        storage?.setItem(LAST_CHECK_KEY, String(lastCheck));
      } catch {
        // The time is kept in memory; the next start may check once more.
      }
      offer = found ?? null;
      if (offer) {
        set({ lastCheck, version: String(offer.version ?? ''), date: offer.date || '', notes: offer.body || '', phase: 'available' });
      } else {
        set({ lastCheck, phase: 'uptodate' });
      }
    },

    // A stored time ahead of the clock (the clock was wrong once) counts as no check made.
    checkIfDue() {
      const at = now();
      const last = state.lastCheck > at ? 0 : state.lastCheck;
      if (at - last > CHECK_AGE_MS) return checker.checkForUpdate(true);
      return Promise.resolve();
    },

    async downloadUpdate() {
      if (!offer) return;
      set({ phase: 'downloading', done: 0, total: 0 });
      try {
        await offer.download((event) => {
          if (event?.event === 'Started') set({ total: Number(event.data?.contentLength) || 0 });
          else if (event?.event === 'Progress') set({ done: state.done + (Number(event.data?.chunkLength) || 0) });
        });
      } catch {
        set({ phase: 'error' });
        return;
      }
      set({ phase: 'ready' });
    },

    async installUpdate() {
      if (!offer) return;
      set({ phase: 'installing' });
      try {
        await offer.install();
        await updater.relaunch();
      } catch {
        set({ phase: 'error' });
      }
    },

    dismissUpdate() {
      set({ dismissed: true });
    },
  };
  return checker;
}
