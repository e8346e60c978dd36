// The update state in the About tab: one view per phase of the gallery's update checker.
// Every text from the server (version, notes) goes in as text, never as markup.
import { h } from 'preact';
import { Icon, PageCommands } from '../../shared/page.js';
import { useUpdateChecker } from './use-update-checker.js';
import { downloadPercent, formatMegabytes, formatPublicationDate, noteLines } from './update-format.js';

// The page shows nothing when the browser does not open; the reason still goes to the log.
const ignore = (reason) => console.error('[tilora] la page de téléchargement ne s\'ouvre pas :', reason);
const UNKNOWN_SIZE_WIDTH = 30;

function Row({ icon, iconSize = 20, tone, spin, main, second, buttons }) {
  return h(
    'div',
    { class: 'upd-row' },
    icon ? h('span', { class: `upd-icon${tone ? ` ${tone}` : ''}${spin ? ' spin' : ''}` }, h(Icon, { name: icon, size: iconSize })) : null,
    h('div', { class: 'upd-text' }, h('div', { class: 'upd-main' }, main), second ? h('div', { class: 'upd-second' }, second) : null),
    buttons ?? null,
  );
}

const button = (label, onClick, kind = '', extra = {}) =>
  h('button', { type: 'button', class: `upd-btn${kind ? ` ${kind}` : ''}`, onClick, ...extra }, label);

export function UpdatePanel({ current = '', checker }) {
  useUpdateChecker(checker);
  if (!checker) return null;
  const check = () => checker.checkForUpdate(false);
  let view;
  switch (checker.phase) {
    case 'checking':
      view = h(Row, { icon: 'repeat', iconSize: 18, spin: true, main: "Recherche d'une mise à jour…" });
      break;
    case 'available': {
      const date = formatPublicationDate(checker.date);
      const lines = noteLines(checker.notes);
      view = [
        h(Row, {
          key: 'row',
          icon: 'download',
          tone: 'accent',
          main: [h('span', { class: 'upd-strong' }, `Tilora ${checker.version} est disponible`), h('span', { class: 'upd-pill' }, 'nouveau')],
          second: date ? `Publiée le ${date}` : null,
        }),
        lines.length ? h('ul', { key: 'notes', class: 'upd-notes' }, lines.map((line, i) => h('li', { key: i }, line))) : null,
        h(
          'div',
          { key: 'actions', class: 'upd-actions' },
          button([h(Icon, { name: 'download', size: 15 }), 'Installer la mise à jour'], () => checker.downloadUpdate(), 'primary'),
          button('Page de téléchargement', () => PageCommands.openDownloadPage().catch(ignore)),
          checker.dismissed ? null : button('Plus tard', () => checker.dismissUpdate(), 'quiet'),
        ),
      ];
      break;
    }
    case 'downloading': {
      const { done, total } = checker;
      const amount = total ? `${formatMegabytes(done)} / ${formatMegabytes(total)} Mo` : `${formatMegabytes(done)} Mo`;
      const width = total ? downloadPercent(done, total) : UNKNOWN_SIZE_WIDTH;
      view = [
        h('div', { key: 'row', class: 'upd-row spread' }, h('span', { class: 'upd-main' }, `Téléchargement de Tilora ${checker.version}…`), h('span', { class: 'upd-amount' }, amount)),
        h('div', { key: 'bar', class: 'upd-bar' }, h('div', { class: 'upd-fill', style: { width: `${width}%` } })),
      ];
      break;
    }
    case 'ready':
    case 'installing': {
      const installing = checker.phase === 'installing';
      view = h(Row, {
        icon: 'shield',
        tone: 'ok',
        main: `Tilora ${checker.version} est prête`,
        second: 'Signature vérifiée. Tilora se ferme quelques secondes puis redémarre.',
        buttons: button(installing ? 'Installation…' : 'Redémarrer', () => checker.installUpdate(), 'primary', { disabled: installing }),
      });
      break;
    }
    case 'error':
      // A copy that cannot replace its own files (installed by another user, or not installed)
      // is sent to the download page: retrying would fail the same way.
      view = checker.manual
        ? h(Row, {
            icon: 'offline',
            tone: 'danger',
            main: "Impossible de vérifier ou d'installer la mise à jour",
            second: 'Cette copie de Tilora ne peut pas se remplacer elle-même : installe la nouvelle version depuis la page de téléchargement.',
            buttons: h(
              'div',
              { class: 'upd-buttons' },
              button('Page de téléchargement', () => PageCommands.openDownloadPage().catch(ignore), 'primary'),
              button('Réessayer', check),
            ),
          })
        : h(Row, {
            icon: 'offline',
            tone: 'danger',
            main: "Impossible de vérifier ou d'installer la mise à jour",
            second: 'Vérifie la connexion au site des mises à jour, puis réessaie.',
            buttons: button('Réessayer', check),
          });
      break;
    case 'uptodate':
      view = h(Row, { icon: 'checked', tone: 'ok', main: 'Tilora est à jour', second: `${current} est la dernière version.`, buttons: button('Vérifier maintenant', check) });
      break;
    default:
      view = h(Row, { icon: 'download', main: 'Mises à jour', second: `Version installée : ${current}`, buttons: button('Vérifier maintenant', check) });
  }
  return h('div', { class: 'upd-panel', 'data-phase': checker.phase }, view);
}
