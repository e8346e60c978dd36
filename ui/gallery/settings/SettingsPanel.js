// The gallery's settings screen. It covers the window while open, keeps the user's edits in one
// copy of the core's settings shared by its four tabs, previews the theme at once and writes
// everything in one save. Text from the core (paths, error texts, keys) is rendered as text.
import { h } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { recheckPointer } from '../quiet-titles.js';
import { invoke } from '../../shared/bridge/core.js';
import { Icon, PageCommands, applyTheme } from '../../shared/page.js';
import { AboutTab } from '../about/AboutTab.js';
import { CapturesTab } from './CapturesTab.js';
import { GeneralTab } from './GeneralTab.js';
import {
  PANEL_TABS,
  folderInEffect,
  hasUnsavedChanges,
  saveFailure,
  saveStatus,
  shortcutErrorCount,
  withDerivedKeys,
} from './settings-model.js';
import { ShortcutsTab } from './ShortcutsTab.js';
import './settings.css';

export { PANEL_TABS };

const ignore = () => {};
const CHECKABLE_PHASES = new Set(['idle', 'uptodate', 'error']);

// The framework's own version service, which the pages may call like a command.
function readVersion() {
  return invoke('plugin:app|version', {}).then((v) => (typeof v === 'string' ? v : ''));
}

const startState = {
  edited: null,
  snapshot: '',
  savedTheme: 'system',
  savedFolder: '',
  savedCleanupDays: 0,
  errors: [],
};

// `updateChecker` is the gallery's one update state (null until update checks exist): its
// notice badges the About tab and opening that tab starts a check when none is under way.
// `covered`: the editor lies over the panel, so the keys are the editor's alone. `library`: the
// gallery's list, a new one whenever the gallery has read it again; the counts follow it.
export function SettingsPanel({ initialTab = 'general', request = 0, onclose, updateChecker = null, covered = false, library = null }) {
  const [tab, setTab] = useState(initialTab);
  const [state, setState] = useState(startState);
  const [moveCaptures, setMoveCaptures] = useState(true);
  const [recording, setRecording] = useState(null);
  const [saveMessages, setSaveMessages] = useState([]);
  const [failure, setFailure] = useState(null);
  const [status, setStatus] = useState(null);
  const [saving, setSaving] = useState(false);
  const [leaveAsked, setLeaveAsked] = useState(false);
  const [version, setVersion] = useState('');
  const [previewCount, setPreviewCount] = useState(0);

  const { edited, snapshot, savedFolder, savedCleanupDays, errors } = state;
  const unsaved = hasUnsavedChanges(edited, snapshot);
  const folder = useMemo(() => {
    const path = folderInEffect(edited);
    return { path, changed: path !== savedFolder, isDefault: path === (edited?.defaultCapturesDir ?? '') };
  }, [edited, savedFolder]);
  const errorCount = edited ? shortcutErrorCount(errors, edited.shortcuts) : 0;

  // Listeners and replies read the panel from here, never from a render's closure.
  const live = useRef({ alive: true, saving: false }).current;
  Object.assign(live, { state, unsaved, leaveAsked, recording, moveCaptures, folder, updateChecker, onclose, covered });

  const edit = (patch) =>
    setState((s) => {
      const next = { ...s, edited: { ...s.edited, ...patch } };
      live.state = next;
      return next;
    });
  const setShortcut = (action, text) => edit({ shortcuts: { ...live.state.edited.shortcuts, [action]: text } });

  const close = () => {
    if (live.state.edited) applyTheme(live.state.savedTheme);
    live.onclose?.();
  };
  const back = () => {
    if (live.unsaved && !live.leaveAsked) setLeaveAsked(true);
    else close();
  };

  // Resolves true when the core took the settings.
  const save = async () => {
    const s = live.state;
    if (!s.edited || live.saving) return false;
    live.saving = true;
    setSaving(true);
    setFailure(null);
    setStatus(null);
    const sent = JSON.parse(JSON.stringify(s.edited));
    const sentFolder = folderInEffect(sent);
    try {
      const reply = await PageCommands.saveSettings(sent, sentFolder !== s.savedFolder && live.moveCaptures);
      if (!live.alive) return true;
      setSaveMessages(Array.isArray(reply?.errors) ? reply.errors : []);
      setState((cur) => {
        const next = {
          ...cur,
          errors: Array.isArray(reply?.shortcutErrors) ? reply.shortcutErrors : [],
          savedFolder: sentFolder,
          savedTheme: sent.theme,
          snapshot: JSON.stringify(sent),
          savedCleanupDays: sent.cleanupDays,
        };
        live.state = next;
        return next;
      });
      setPreviewCount(0);
      setStatus(saveStatus(reply ?? {}));
      refreshDerived();
      return true;
    } catch (error) {
      if (live.alive) setFailure(String(error));
      return false;
    } finally {
      live.saving = false;
      if (live.alive) setSaving(false);
    }
  };
  // After a save, or a change of the library, the folder, its availability and the counts may
  // have changed: they are read again, in the edited copy and in the snapshot alike, so no false
  // change appears.
  const refreshDerived = () =>
    PageCommands.settings().then((fresh) => {
      if (!live.alive || !fresh) return;
      setState((cur) => {
        if (!cur.edited) return cur;
        const next = { ...cur, edited: withDerivedKeys(cur.edited, fresh), snapshot: JSON.stringify(withDerivedKeys(JSON.parse(cur.snapshot), fresh)) };
        live.state = next;
        return next;
      });
    }, ignore);
  const saveAndLeave = () => save().then((ok) => ok && live.alive && close());

  // Opening: both replies together, then the version. Asked before the first frame, so the
  // replies travel while the panel's frame is drawn.
  useLayoutEffect(() => {
    Promise.all([PageCommands.settings(), PageCommands.shortcutErrors()]).then(([settings, list]) => {
      if (!live.alive || !settings) return;
      const shortcutErrors = Array.isArray(list) ? list : [];
      const next = {
        edited: settings,
        snapshot: JSON.stringify(settings),
        savedTheme: settings.theme,
        savedFolder: folderInEffect(settings),
        savedCleanupDays: settings.cleanupDays,
        errors: shortcutErrors,
      };
      live.state = next;
      setState(next);
      if (shortcutErrors.length > 0 && initialTab === 'general') setTab('shortcuts');
      readVersion().then((v) => live.alive && setVersion(v), ignore);
    }, ignore);
    return () => {
      live.alive = false;
      // Removed by the gallery without closing (it opens the editor): an unsaved theme must not
      // outlive the panel either.
      if (live.state.edited) applyTheme(live.state.savedTheme);
    };
  }, []);

  // No tooltip outlives its view: the one shown as the panel opens or closes goes (a tile's over
  // the panel, "Retour à la galerie" over the gallery).
  useLayoutEffect(() => {
    recheckPointer();
    return () => recheckPointer();
  }, []);

  // Only a new request selects `initialTab` again: the panel already opened on it, and the
  // opening's own switch to "Raccourcis" may have come before this effect first runs.
  const seenRequest = useRef(request);
  useEffect(() => {
    if (seenRequest.current === request) return;
    seenRequest.current = request;
    setTab(initialTab);
  }, [request]);

  // A capture taken or removed while the panel is open changes the count that the move
  // checkbox offers and the save then reports.
  const seenLibrary = useRef(library);
  useEffect(() => {
    if (seenLibrary.current === library) return;
    seenLibrary.current = library;
    if (live.state.edited) refreshDerived();
  }, [library]);

  useEffect(() => {
    if (tab !== 'about') return;
    const checker = live.updateChecker;
    if (checker && CHECKABLE_PHASES.has(checker.phase)) checker.checkForUpdate?.(false);
  }, [tab]);

  // Applied in the commit that checks the choice, so the new theme comes with it in one frame.
  const theme = edited?.theme;
  useLayoutEffect(() => {
    if (theme !== undefined) applyTheme(theme);
  }, [theme]);

  // Only the reply to the choice still in force counts: a late answer for an earlier choice
  // would show a wrong count, or hide the warning before a save deletes files.
  const cleanupDays = edited?.cleanupDays;
  useEffect(() => {
    if (cleanupDays === undefined) return;
    if (!cleanupDays) {
      setPreviewCount(0);
      return;
    }
    PageCommands.cleanupPreview(cleanupDays).then((count) => {
      if (live.alive && live.state.edited?.cleanupDays === cleanupDays) setPreviewCount(count);
    }, ignore);
  }, [cleanupDays]);

  useEffect(() => {
    // Keys belong to the topmost layer: the editor over the panel takes them, and marks those
    // it acted on as handled, since its closing already redraws the page before this listener.
    const onKey = (event) => {
      if (live.covered || event.defaultPrevented) return;
      if (event.key === 'Escape') {
        if (live.recording) return;
        event.preventDefault();
        back();
      } else if ((event.ctrlKey || event.metaKey) && (event.key === 's' || event.key === 'S')) {
        event.preventDefault();
        save();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const pickFolder = () =>
    PageCommands.pickFolder(live.folder.path || null).then((path) => {
      if (live.alive && typeof path === 'string') edit({ capturesDir: path });
    }, ignore);

  const content = () => {
    if (tab === 'general') return h(GeneralTab, { settings: edited, edit });
    if (tab === 'shortcuts') return h(ShortcutsTab, { settings: edited, errors, recording, setRecording, setShortcut });
    if (tab === 'captures') {
      return h(CapturesTab, {
        settings: edited,
        edit,
        folder,
        moveCaptures,
        onMoveCaptures: setMoveCaptures,
        onPickFolder: pickFolder,
        onOpenFolder: () => PageCommands.openFolder().catch(ignore),
        savedCleanupDays,
        previewCount,
      });
    }
    return h(AboutTab, {
      settings: edited,
      onChange: (next) =>
        setState((s) => {
          const nextState = { ...s, edited: next };
          live.state = nextState;
          return nextState;
        }),
      version,
      updateChecker,
    });
  };

  const badge = (count) => (count > 0 ? h('span', { class: 'badge' }, String(count)) : null);
  const leaveBar = leaveAsked && unsaved;

  return h(
    'div',
    { class: 'settings-panel', 'data-tab': tab, inert: covered },
    h(
      'header',
      null,
      h('button', { type: 'button', class: 'icon-btn', title: 'Retour à la galerie (Échap)', 'aria-label': 'Retour à la galerie', onClick: back }, h(Icon, { name: 'back', size: 20 })),
      h('h1', null, 'Réglages'),
      h(
        'div',
        { role: 'tablist' },
        PANEL_TABS.map(([id, label, icon]) =>
          h(
            'button',
            { key: id, type: 'button', role: 'tab', 'data-tab': id, 'aria-selected': id === tab ? 'true' : 'false', onClick: () => setTab(id) },
            h(Icon, { name: icon, size: 16 }),
            ` ${label} `,
            id === 'shortcuts' ? badge(errorCount) : null,
            id === 'about' && updateChecker?.hasUpdateNotice ? badge(1) : null,
          ),
        ),
      ),
    ),
    h(
      'div',
      { class: 'panel-body' },
      edited
        ? h(
            'div',
            // The shortcut rows need the wide block for two columns of rows with their warning.
            { class: tab === 'about' || tab === 'shortcuts' ? 'content wide' : 'content' },
            content(),
            failure !== null ? h('div', { class: 'errbox', role: 'alert' }, saveFailure(failure)) : null,
            saveMessages.length > 0
              ? h('div', { class: 'errbox' }, h('ul', null, saveMessages.map((m, i) => h('li', { key: i }, String(m)))))
              : null,
          )
        : null,
    ),
    h(
      'footer',
      { class: leaveBar ? 'leave' : undefined },
      leaveBar
        ? [
            h('span', { key: 'st', class: 'status warn' }, h(Icon, { name: 'warn', size: 15 }), 'Modifications non enregistrées.'),
            h('button', { key: 'ignore', type: 'button', onClick: close }, 'Ignorer'),
            h('button', { key: 'save', type: 'button', class: 'primary', disabled: saving, onClick: saveAndLeave }, 'Enregistrer et revenir'),
          ]
        : [
            unsaved
              ? h('span', { key: 'st', class: 'status' }, 'Modifications non enregistrées')
              : status
                ? h('span', { key: 'st', class: 'status ok' }, status)
                : h('span', { key: 'st', class: 'status' }),
            h('button', { key: 'save', type: 'button', class: 'primary', disabled: saving || !unsaved || !edited, onClick: () => save() }, saving ? 'Enregistrement…' : 'Enregistrer'),
          ],
    ),
  );
}
