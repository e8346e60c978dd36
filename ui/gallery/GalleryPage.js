// The gallery page (window "main"): the capture library as tiles grouped by day, with filters,
// selection, actions, banners, and the hosting of the settings panel and the annotation
// editor. The page never edits its list itself: after an action it waits for the core's
// event and reads the list again.
import { h } from 'preact';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { listen } from '../shared/bridge/event.js';
import { PageCommands } from '../shared/page.js';
import { makeActions } from './actions.js';
import { AnnotationEditor } from './editor/AnnotationEditor.js';
import { ShortcutBanner, UndeletedBanner } from './Banners.js';
import { CaptureGrid } from './CaptureGrid.js';
import { ContextMenu } from './ContextMenu.js';
import { dayStamp, groupByDay } from './days.js';
import { deriveList } from './filters.js';
import { nextTask } from '../shared/bridge/core.js';
import { keepSameRecords } from './records.js';
import { Footer } from './Footer.js';
import { Header } from './Header.js';
import { targetKind, galleryKey } from './keys.js';
import { NOTICE_MS, captureFailed } from './notices.js';
import { Notice } from './Notice.js';
import { clearSelection, endLasso, every, initialSelection, keepListed, recordsOf, selectionPositions } from './selection.js';
import { SettingsPanel } from './settings/SettingsPanel.js';
import { SideBar } from './SideBar.js';

const FRESH_MS = 1500;
const UPDATE_TICK_MS = 3_600_000;
const ignore = () => {};
const NO_IDS = new Set();

// A task that starts just after the next frame, or after 50 ms when no frame comes (a hidden
// window draws none).
function afterFrame() {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(go, 50);
    requestAnimationFrame(() => setTimeout(go, 0));
  });
}

// Keys aimed at a button belong to it, so a button pressed with the mouse does not take the
// focus: the page's keys keep working after a click on a chip or in the footer. Buttons still
// take the focus from the keyboard.
function keepFocusOffButtons(event) {
  if (event.button === 0 && event.target.closest?.('button:not(.tile)')) event.preventDefault();
}

// `updateChecker` comes with the update checks: { hasUpdateNotice, checkIfDue() }. Without it
// the page checks nothing and shows no dot.
export function GalleryPage({ updateChecker = null }) {
  const [captures, setCaptures] = useState([]);
  // Until the first reply of the list, the library's size is unknown, not zero.
  const [listed, setListed] = useState(false);
  const [filters, setFilters] = useState({ date: 'all', status: 'all', type: 'all' });
  const [sel, setSel] = useState(initialSelection);
  const [menu, setMenu] = useState(null);
  const [notice, setNotice] = useState(null);
  const [settings, setSettings] = useState(null);
  const [shortcutErrors, setShortcutErrors] = useState([]);
  const [undeleted, setUndeleted] = useState({ stuck: [], waiting: 0 });
  const [fresh, setFresh] = useState(null);
  const [panel, setPanel] = useState({ open: false, tab: 'general', request: 0 });
  const [editor, setEditor] = useState(null);
  // Bumped when the window comes back on another day, so that the headings follow the date.
  const [dayTick, setDayTick] = useState(0);

  // Handlers run outside renders (window listeners, replies): they read the state from here.
  // The selection is written here at once, so two gestures before a redraw see each other.
  const live = useRef({}).current;
  const view = useMemo(() => {
    const now = Date.now();
    const derived = deriveList(captures, filters, now);
    return { ...derived, groups: groupByDay(derived.visible, now), day: dayStamp(now) };
  }, [captures, filters, dayTick]);
  // The reload has already indexed the list it brought.
  const byId = useMemo(() => (live.captures === captures && live.byId) || new Map(captures.map((c) => [c.id, c])), [captures]);

  Object.assign(live, { captures, byId, visible: view.visible, menu, editor, panelOpen: panel.open, settings, day: view.day });
  if (live.sel === undefined) live.sel = sel;

  const page = useMemo(() => {
    let noticeTimer = 0;
    const updateSel = (fn) => {
      const next = fn(live.sel);
      if (next === live.sel) return;
      live.sel = next;
      setSel(next);
    };
    const notify = (text) => {
      clearTimeout(noticeTimer);
      setNotice(text);
      noticeTimer = setTimeout(() => setNotice(null), NOTICE_MS);
    };
    const loadList = () =>
      PageCommands.list().then(async (reply) => {
        await nextTask();
        const { list, byId } = await keepSameRecords(reply, live.byId, nextTask);
        // Drawn from right after a frame, so that the engine's own layout and painting of the
        // change come in a turn of their own rather than straight after the drawing's.
        await afterFrame();
        live.captures = list;
        live.byId = byId;
        setCaptures(list);
        setListed(true);
        updateSel((s) => keepListed(s, live.byId));
        return list;
      });
    // A burst of captures sends an event for each, and each reload brings the whole library:
    // calls made while a reload runs share a single one more, started when it ends, which sees
    // everything they were made for.
    let running = null;
    let queued = null;
    const reload = () => {
      if (!running) {
        running = loadList().finally(() => {
          running = null;
        });
        return running;
      }
      queued ||= running.catch(ignore).then(() => {
        queued = null;
        return reload();
      });
      return queued;
    };
    // The panel and the editor cover the page: a menu left open would act behind them.
    const openPanel = (tab) => {
      setMenu(null);
      setPanel((p) => ({ open: true, tab, request: p.request + 1 }));
    };
    const closePanel = () => setPanel((p) => (p.open ? { ...p, open: false } : p));
    const openEditor = (recordOrId) => {
      const record = typeof recordOrId === 'string' ? live.byId.get(recordOrId) : recordOrId;
      if (!record) return;
      setMenu(null);
      setEditor(record);
    };
    const isCovered = (record) => record.hidden && !live.sel.revealed.has(record.id);
    return { live, updateSel, notify, reload, openPanel, closePanel, openEditor, isCovered, setMenu };
  }, []);
  const actions = useMemo(() => makeActions(page), [page]);
  const editorGuard = useRef(null);

  // An editor that is open on another capture may hold unsaved work: it is asked first.
  const switchEditor = useCallback((record) => {
    const current = live.editor;
    const guard = editorGuard.current;
    if (!current || current.id === record.id || !guard) {
      page.openEditor(record);
      return;
    }
    guard.confirmLeave().then((leave) => leave && page.openEditor(record), ignore);
  }, []);

  // Start-up: the four reads go out one after another without waiting, then the timer and
  // the subscriptions.
  useEffect(() => {
    const checkIfDue = () => {
      if (live.settings?.checkUpdates) updateChecker?.checkIfDue?.();
    };
    page.reload().catch(ignore);
    PageCommands.settings().then((s) => {
      live.settings = s;
      setSettings(s);
      checkIfDue();
    }, ignore);
    PageCommands.shortcutErrors().then(setShortcutErrors, ignore);
    PageCommands.undeleted().then(setUndeleted, ignore);
    const timer = setInterval(checkIfDue, UPDATE_TICK_MS);

    const handlers = {
      'capture-added': (capture) =>
        page.reload().then(() => {
          setFresh(capture?.id ?? null);
          setTimeout(() => setFresh(null), FRESH_MS);
        }, ignore),
      'captures-changed': () => page.reload().catch(ignore),
      'undeleted-changed': () => PageCommands.undeleted().then(setUndeleted, ignore),
      'capture-error': (text) => page.notify(captureFailed(text)),
      'settings-changed': () =>
        PageCommands.settings().then((s) => {
          live.settings = s;
          setSettings(s);
        }, ignore),
      'shortcuts-status': (errors) => setShortcutErrors(Array.isArray(errors) ? errors : []),
      'open-panel': (which) => {
        if (which === 'about') page.openPanel('about');
        else if (which === 'settings') page.openPanel('general');
      },
      'open-editor': (id) =>
        page
          .reload()
          .catch(() => live.captures)
          .then((list) => {
            page.closePanel();
            const record = list.find((c) => c.id === id);
            if (record) switchEditor(record);
          }),
    };
    const stops = [];
    let ended = false;
    for (const [name, handle] of Object.entries(handlers)) {
      listen(name, ({ payload }) => handle(payload)).then((stop) => (ended ? stop() : stops.push(stop)));
    }
    return () => {
      ended = true;
      clearInterval(timer);
      for (const stop of stops) stop();
    };
  }, []);

  // Window-wide: the keys, the click that closes the menu, the focus loss that closes it, no
  // web view menu, and new day headings when the window comes back on another day.
  useEffect(() => {
    const onKey = (event) => {
      const answer = galleryKey(event, targetKind(event.target), {
        menuOpen: live.menu !== null,
        coveredByPanel: live.panelOpen || live.editor !== null,
        selection: live.sel.selection,
      });
      if (!answer) return;
      if (answer.prevent) event.preventDefault();
      actions.onKey(answer);
    };
    const closeMenu = () => {
      if (live.menu !== null) setMenu(null);
    };
    const noNativeMenu = (event) => event.preventDefault();
    const followDate = () => {
      if (document.visibilityState === 'hidden') return;
      if (dayStamp(Date.now()) !== live.day) setDayTick((n) => n + 1);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('click', closeMenu);
    window.addEventListener('blur', closeMenu);
    window.addEventListener('contextmenu', noNativeMenu);
    window.addEventListener('focus', followDate);
    document.addEventListener('visibilitychange', followDate);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('click', closeMenu);
      window.removeEventListener('blur', closeMenu);
      window.removeEventListener('contextmenu', noNativeMenu);
      window.removeEventListener('focus', followDate);
      document.removeEventListener('visibilitychange', followDate);
    };
  }, []);

  const setFilter = (key, value) => setFilters((f) => (f[key] === value ? f : { ...f, [key]: value }));
  // A chip empties the selection; a date or a type keeps it, even for captures it now hides.
  const onStatus = (status) => {
    setFilter('status', status);
    page.updateSel(clearSelection);
  };

  const positions = useMemo(() => selectionPositions(sel.selection), [sel.selection]);
  const menuTargets = useMemo(() => (menu ? new Set(menu.ids) : NO_IDS), [menu]);
  const selected = recordsOf(sel.selection, byId);

  const lassoHost = {
    getSelection: () => live.sel.selection,
    setSelection: (ids) => page.updateSel((s) => ({ ...s, selection: ids })),
    end: (gesture) => page.updateSel((s) => endLasso(s, gesture)),
  };

  const emptyList = listed && view.visible.length === 0;
  const hasUpdateNotice = Boolean(updateChecker?.hasUpdateNotice);

  return [
    panel.open
      ? h(SettingsPanel, {
          key: 'panel',
          initialTab: panel.tab,
          request: panel.request,
          onclose: page.closePanel,
          updateChecker,
          covered: editor !== null,
          library: captures,
        })
      : null,
    h(
      'div',
      { key: 'app', class: 'app', inert: panel.open, onMouseDown: keepFocusOffButtons },
      h(Header, {
        counted: listed,
        total: view.total,
        bytes: view.bytes,
        chipCounts: view.chipCounts,
        status: filters.status,
        type: filters.type,
        hasUpdateNotice,
        onStatus,
        onType: (type) => setFilter('type', type),
        onSettings: () => page.openPanel('general'),
        onCapture: () => PageCommands.helper().catch(ignore),
      }),
      h(ShortcutBanner, { errors: shortcutErrors, onSettings: () => page.openPanel('general') }),
      h(UndeletedBanner, {
        stuck: undeleted?.stuck,
        onReveal: () => PageCommands.revealUndeleted().catch(ignore),
        onForget: () => PageCommands.forgetUndeleted().catch(ignore),
      }),
      h(
        'div',
        { class: 'body' },
        h(SideBar, {
          counted: listed,
          date: filters.date,
          dateCounts: view.dateCounts,
          onDate: (date) => setFilter('date', date),
          onFolder: () => PageCommands.reveal(null).catch(ignore),
          onAbout: () => page.openPanel('about'),
        }),
        h(CaptureGrid, {
          byId,
          view: { groups: view.groups, positions, revealed: sel.revealed, menuIds: menuTargets, fresh },
          empty: emptyList ? { libraryEmpty: captures.length === 0, status: filters.status, settings } : null,
          on: {
            click: actions.clickOnTile,
            check: actions.check,
            double: actions.double,
            menu: actions.openMenu,
            drag: actions.dragOut,
          },
          lasso: lassoHost,
        }),
      ),
      h(Footer, {
        count: sel.selection.length,
        confirming: sel.confirming,
        allPinned: every(selected, (r) => r.pinned),
        on: actions.footer,
      }),
    ),
    menu ? h(ContextMenu, { key: 'menu', x: menu.x, y: menu.y, entries: menu.entries, onPick: (entry) => actions.runMenu(menu, entry) }) : null,
    h(Notice, { key: 'notice', text: notice }),
    editor
      ? h(AnnotationEditor, { key: `editor:${editor.id}`, capture: editor, onclose: () => setEditor(null), guard: editorGuard })
      : null,
  ];
}
