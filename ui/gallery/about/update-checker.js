// The gallery's one update state: asks the updater for a newer release, downloads and installs
// it on request, and tells its readers (the "Réglages" dot, the About tab and its badge) of
// every change. No Preact here: components subscribe through use-update-checker.js.
//
// `updater`: { check({timeout}) → null | offer, relaunch() }, an offer being
// { version, date, body, installable, download(onEvent), install() }; `installable` false means
// this copy cannot replace its own files, so no download is worth starting. `now()`: the clock
// in milliseconds. `storage`: a localStorage-like object, or null. `log(text, reason)`: where
// each failure's own reason goes (the views show one text for all of them).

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
  } catch (reason) {
    console.error("[tilora] l'heure de la dernière recherche est illisible :", reason);
    return 0;
  }
}

const BUSY = new Set(['checking', 'downloading', 'ready', 'installing']);

const logToConsole = (text, reason) => console.error(`[tilora] ${text} :`, reason);

export function createUpdateChecker({ updater, now = () => Date.now(), storage = null, log = logToConsole }) {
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
    // In `error`: the failure was this copy's inability to replace itself, not the network.
    manual: false,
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
    get manual() { return state.manual; },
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
      set({ phase: 'checking', manual: false });
      let found;
      try {
        found = await updater.check({ timeout: CHECK_LIMIT_MS });
      } catch (reason) {
        log('la recherche de mise à jour a échoué', reason);
        set({ phase: silent ? 'idle' : 'error' });
        return;
      }
      const lastCheck = now();
      try {
        storage?.setItem(LAST_CHECK_KEY, String(lastCheck));
      } catch (reason) {
        // The time is kept in memory; the next start may check once more.
        log("l'heure de la recherche n'a pas pu être gardée", reason);
      }
      offer = found ?? null;
      if (offer) {
        set({ lastCheck, version: String(offer.version ?? ''), date: offer.date || '', notes: offer.body || '', phase: 'available' });
      } else {
        set({ lastCheck, phase: 'uptodate' });
      }
    },

    // A stored time ahead of the clock (the clock was set back) waits for a day after it, like
    // any other; a check from the About tab stores the current time again.
    checkIfDue() {
      if (now() - state.lastCheck > CHECK_AGE_MS) return checker.checkForUpdate(true);
      return Promise.resolve();
    },

    async downloadUpdate() {
      if (!offer) return;
      if (offer.installable === false) {
        // Known since the check: downloading would only fetch a package that cannot be installed.
        log('cette copie de Tilora ne peut pas se remplacer elle-même', 'téléchargement non lancé');
        set({ phase: 'error', manual: true });
        return;
      }
      set({ phase: 'downloading', done: 0, total: 0 });
      try {
        await offer.download((event) => {
          if (event?.event === 'Started') set({ total: Number(event.data?.contentLength) || 0 });
          else if (event?.event === 'Progress') set({ done: state.done + (Number(event.data?.chunkLength) || 0) });
        });
      } catch (reason) {
        log('le téléchargement de la mise à jour a échoué', reason);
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
      } catch (reason) {
        log("l'installation de la mise à jour a échoué", reason);
        set({ phase: 'error' });
      }
    },

    dismissUpdate() {
      set({ dismissed: true });
    },
  };
  return checker;
}
