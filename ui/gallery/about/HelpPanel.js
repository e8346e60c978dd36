// The About tab's help: six sections in one exclusive group. Which one is open lives in the
// page's elements (the "name" of the details group), so each showing starts with the first.
import { h } from 'preact';
import { shortcutActions } from '../../shared/page.js';

const HELP_GROUP = 'aide';

// A running text whose key names show as key caps: `parts` mixes strings and [key] arrays.
const Kbd = (key) => h('kbd', { class: 'keycap' }, key);
const line = (...parts) => parts.map((p) => (Array.isArray(p) ? Kbd(p[0]) : p));

// The group's own exclusivity where the engine lacks it: opening one closes the others.
function closeOthers(event) {
  const opened = event.currentTarget;
  if (!opened.open) return;
  for (const other of opened.parentElement.querySelectorAll(`details[name="${HELP_GROUP}"]`)) {
    if (other !== opened && other.open) other.open = false;
  }
}

function Section({ title, first, children }) {
  return h(
    'details',
    { class: 'help-section', name: HELP_GROUP, open: first || undefined, onToggle: closeOthers },
    h('summary', null, h('span', null, title), h('span', { class: 'help-sign', 'aria-hidden': 'true' })),
    children,
  );
}

const bullets = (items) => h('ul', { class: 'help-list' }, items.map((item, i) => h('li', { key: i }, item)));

export function HelpPanel({ shortcuts = {} }) {
  const listed = shortcutActions.filter(([action]) => shortcuts?.[action]);
  return h(
    'div',
    { class: 'help' },
    h(
      Section,
      { title: 'Faire une capture', first: true },
      h('p', null, "Appuie sur un raccourci, même quand Tilora est caché. Le helper s'ouvre sous la souris : choisis le mode au clic ou avec son numéro."),
      h(
        'ul',
        { class: 'help-shortcuts' },
        listed.map(([action, label]) => h('li', { key: action }, h('span', null, label), Kbd(shortcuts[action]))),
      ),
    ),
    h(
      Section,
      { title: 'Sélectionner une zone' },
      bullets([
        "L'écran est figé : glisse pour tracer le rectangle, relâche pour capturer.",
        line(['Échap'], ' ou clic droit pour annuler.'),
        'La loupe montre les pixels sous la souris. Sa taille et son grossissement se règlent dans Captures.',
        '« Refaire la dernière zone » recapture le même rectangle sans le retracer.',
      ]),
    ),
    h(
      Section,
      { title: 'La galerie' },
      bullets([
        line('Clic pour sélectionner, ', ['Ctrl'], ' ou ', ['Maj'], ' pour en ajouter, ou trace un cadre à la souris (lasso).'),
        "Glisse les tuiles sélectionnées vers n'importe quelle application (mail, chat, document…).",
        line(['Ctrl+C'], ' copie, ', ['Ctrl+Maj+C'], " copie le texte de l'image, ", ['Suppr'], ' supprime, ', ['Entrée'], ' ou double-clic annote, ', ['Ctrl+A'], ' sélectionne tout.'),
        'Clic droit sur une tuile : annoter, copier, copier le texte, ouvrir, afficher le fichier, épingler, verrouiller, masquer.',
      ]),
    ),
    h(
      Section,
      { title: 'Annoter' },
      bullets([
        line('Outils au clavier : ', ['V'], ' sélection, ', ['A'], ' flèche, ', ['R'], ' rectangle, ', ['E'], ' ellipse, ', ['P'], ' crayon, ', ['H'], ' surligneur, ', ['T'], ' texte, ', ['B'], ' flou, ', ['N'], ' pastille, ', ['C'], ' recadrer.'),
        line(['Ctrl+Z'], ' / ', ['Ctrl+Y'], ' annuler / rétablir, ', ['Ctrl+S'], ' enregistrer.'),
        "L'original est gardé : tu peux modifier les annotations plus tard ou revenir à l'image d'origine.",
      ]),
    ),
    h(
      Section,
      { title: 'Verrouiller et masquer' },
      bullets([
        'Une capture verrouillée ne peut être ni supprimée, ni sélectionnée, ni glissée, ni copiée.',
        'Une capture masquée est en plus cachée sous un voile ; clic dessus pour la dévoiler.',
        'Les filtres en haut de la galerie les retrouvent.',
      ]),
    ),
    h(
      Section,
      { title: 'Où sont mes captures ?' },
      bullets([
        'Des fichiers PNG dans le dossier choisi dans Captures (Google Drive, OneDrive, un partage… au choix).',
        "Si ce dossier n'est pas encore disponible au démarrage, les captures attendent dans Tilora et y sont rangées dès qu'il revient.",
        "Un fichier supprimé mais bloqué (par Google Drive pendant la synchronisation…) est effacé dès que possible ; Tilora prévient s'il résiste.",
        'Le nettoyage automatique (Captures) supprime les vieilles captures, sauf les épinglées et les verrouillées.',
        'Fermer la galerie ne quitte pas Tilora : il reste dans la barre système (clic droit › Quitter Tilora).',
      ]),
    ),
  );
}
