// What the gallery's gestures do: the commands they call and the notices they show. The page
// passes `live` (its state as last set, read at the moment of each action) and its setters.
// A failed command shows nothing unless a notice for it is given, and the steps after it do
// not run: a failed deletion keeps the selection and the confirmation.
import { PageCommands } from '../shared/page.js';
import { startDrag } from '../shared/bridge/drag.js';
import {
  LOCKED_DRAG,
  ONE_COPIED,
  READING_TEXT,
  SHOWN_AGAIN,
  copiedNotice,
  deletedNotice,
  dragFailed,
  hiddenNotice,
  lockedNotice,
  textCopied,
  textFailed,
  unlockedNotice,
} from './notices.js';
import {
  afterDelete,
  askDelete,
  clearSelection,
  clickTile,
  deleteFromMenu,
  dragSelection,
  dropIds,
  every,
  recordsOf,
  selectAll,
  toggleCheck,
  withdrawConfirm,
} from './selection.js';
import { menuEntries, menuIds, menuPosition } from './menu.js';

const ignore = () => {};

// page: { live: { captures, byId, visible, sel, menu, editor, panelOpen }, updateSel(fn),
//         notify(text), setMenu(menu|null), openEditor(record|id), isCovered(record) }
export function makeActions(page) {
  const { live, updateSel, notify, setMenu } = page;
  const selection = () => live.sel.selection;
  const visibleUnlocked = () => live.visible.filter((c) => !c.locked).map((c) => c.id);
  const first = () => selection()[0];

  const copySelection = () => {
    const ids = selection();
    if (ids.length === 0) return;
    PageCommands.copy(ids[0]).then(() => notify(copiedNotice(ids.length)), ignore);
  };

  const copyText = (id) => {
    notify(READING_TEXT);
    PageCommands.copyText(id).then(
      (lines) => notify(textCopied(lines)),
      (error) => notify(textFailed(error)),
    );
  };

  const togglePin = (ids) => {
    const pinned = !every(recordsOf(ids, live.byId), (r) => r.pinned);
    PageCommands.pin([...ids], pinned).catch(ignore);
  };

  // The notice counts the ids that were in the list when the deletion was asked, less the
  // ones the core kept because they are locked.
  const confirmDelete = () => {
    const ids = [...selection()];
    const listed = ids.filter((id) => live.byId.has(id)).length;
    PageCommands.remove(ids).then((kept) => {
      updateSel(afterDelete);
      notify(deletedNotice(Math.max(0, listed - kept), kept));
    }, ignore);
  };

  const openMenu = (record, event) => {
    const ids = menuIds(selection(), record.id);
    const records = recordsOf(ids, live.byId);
    setMenu({
      ...menuPosition(event.clientX, event.clientY, window.innerWidth, window.innerHeight),
      target: record,
      ids,
      entries: menuEntries(record, records, ids.length),
    });
  };

  const flag = (ids, change, after) => PageCommands.flags(ids, change).then(after, ignore);

  // Every entry acts on the target and ids taken when the menu opened.
  const runMenu = (menu, entry) => {
    setMenu(null);
    const { target, ids } = menu;
    const n = ids.length;
    switch (entry.key) {
      case 'annotate':
        return page.openEditor(target);
      case 'copy':
        return PageCommands.copy(target.id).then(() => notify(ONE_COPIED), ignore);
      case 'text':
        return copyText(target.id);
      case 'open':
        return PageCommands.open(target.id).catch(ignore);
      case 'reveal':
        return PageCommands.reveal(target.id).catch(ignore);
      case 'pin':
        // The label shown decides: "Désépingler" unpins, "Épingler" pins them all.
        return PageCommands.pin([...ids], entry.label !== 'Désépingler').catch(ignore);
      case 'lock':
        return flag(ids, { locked: true }, () => {
          updateSel((s) => dropIds(s, ids));
          notify(lockedNotice(n));
        });
      case 'unlock':
        return flag(ids, { locked: false }, () => notify(unlockedNotice(n)));
      case 'hide':
        return flag(ids, { hidden: true }, () => {
          updateSel((s) => dropIds(s, ids, { cover: true }));
          notify(hiddenNotice(n));
        });
      case 'show':
        return flag(ids, { hidden: false }, () => notify(SHOWN_AGAIN));
      case 'delete':
        return updateSel((s) => deleteFromMenu(s, ids, live.byId));
      default:
        return undefined;
    }
  };

  const dragOut = (record) => {
    if (record.locked) {
      notify(LOCKED_DRAG);
      return;
    }
    updateSel((s) => dragSelection(s, record.id));
    const ids = [...selection()];
    PageCommands.paths(ids).then((paths) => {
      if (!paths || paths.length === 0) return;
      const lead = live.byId.get(ids[0]);
      startDrag(paths, lead ? lead.thumb : paths[0]).catch((error) => notify(dragFailed(error)));
    }, ignore);
  };

  const clickOnTile = (record, event) => {
    const { state, notice } = clickTile(
      live.sel,
      {
        id: record.id,
        covered: page.isCovered(record),
        locked: record.locked,
        shift: event.shiftKey,
        ctrl: event.ctrlKey || event.metaKey,
      },
      visibleUnlocked,
    );
    updateSel(() => state);
    if (notice) notify(notice);
  };

  // The answers of galleryKey.
  const onKey = (answer) => {
    switch (answer.action) {
      case 'close-menu':
        return setMenu(null);
      case 'select-all':
        return updateSel((s) => selectAll(s, visibleUnlocked));
      case 'copy-text':
        return copyText(first());
      case 'copy':
        return copySelection();
      case 'clear':
        return updateSel(clearSelection);
      case 'ask-delete':
        return updateSel(askDelete);
      case 'open':
        return page.openEditor(answer.id);
      default:
        return undefined;
    }
  };

  return {
    copySelection,
    copyText,
    togglePin,
    confirmDelete,
    openMenu,
    runMenu,
    dragOut,
    clickOnTile,
    onKey,
    check: (record) => updateSel((s) => toggleCheck(s, { id: record.id, locked: record.locked })),
    double: (record) => {
      if (!page.isCovered(record)) page.openEditor(record);
    },
    footer: {
      copy: copySelection,
      copyText: () => first() !== undefined && copyText(first()),
      annotate: () => first() !== undefined && page.openEditor(first()),
      open: () => first() !== undefined && PageCommands.open(first()).catch(ignore),
      reveal: () => first() !== undefined && PageCommands.reveal(first()).catch(ignore),
      pin: () => togglePin(selection()),
      askDelete: () => updateSel(askDelete),
      confirmDelete,
      cancelDelete: () => updateSel(withdrawConfirm),
    },
  };
}
