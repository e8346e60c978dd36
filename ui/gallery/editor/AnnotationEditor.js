// The annotation editor, shown over the whole gallery window for one capture. It loads the
// capture's unannotated image and its stored document, lets the user draw over it, and saves,
// copies or reverts through the core on its own. The gallery gives it the capture, `onclose`,
// and `guard`, a ref it fills with { confirmLeave() → Promise<bool> } so the page can ask
// before switching to another capture.
//
// The state lives in one value (annotation/editor-state.js). Pointer moves redraw the canvas
// from it at once and skip the component's own render: only the canvas changes during a drag,
// and of the canvas only the part that the move touches (annotation/canvas-view.js).
import { h } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Icon, PageCommands, modeLabels } from '../../shared/page.js';
import { textBounds } from './annotation/document.js';
import { createView, decodeImage, devicePixelRatio, flattenDocument, releaseImage, renderView, sizeCanvas } from './annotation/canvas-view.js';
import * as E from './annotation/editor-state.js';
import { muteTitles, recheckPointer } from '../quiet-titles.js';
import './annotation/editor.css';

const timeFormat = new Intl.DateTimeFormat('fr-CH', { hour: '2-digit', minute: '2-digit' });

function metaText(capture, W, H) {
  const label = modeLabels[capture.mode] ?? '';
  const when = new Date(capture.created);
  const time = Number.isNaN(when.getTime()) ? '' : timeFormat.format(when);
  return `${label} · ${time} · ${W} × ${H}`;
}

// The core rejects with its own text; the page's own failures are Error values, shown by
// their message alone.
const failureText = (error) => (error instanceof Error ? error.message : String(error));

function IconButton({ icon, size, title, label, disabled, onClick }) {
  return h(
    'button',
    { type: 'button', class: 'icon-btn', title, 'aria-label': label ?? title, disabled, onClick },
    h(Icon, { name: icon, size }),
  );
}

export function AnnotationEditor({ capture, onclose, guard }) {
  const [state, setState] = useState(() => E.initialState(capture));
  const canvasRef = useRef(null);
  const stageRef = useRef(null);
  const textRef = useRef(null);
  // Outside renders (listeners, replies) the latest state and the loaded image are read here.
  const live = useRef(null);
  if (live.current === null) live.current = { s: state, image: null, view: createView(), leave: null, closed: false };
  const ctl = useMemo(() => {
    const L = live.current;
    const draw = () => renderView(canvasRef.current, L.image, L.s, L.view);
    // `show` false: only the canvas shows the change (pointer moves during a gesture).
    const set = (next, show = true) => {
      if (next === L.s) return;
      L.s = next;
      draw();
      if (show) setState(next);
    };
    const patch = (fields) => set({ ...L.s, ...fields });

    const fitView = () => {
      const s = L.s;
      const stage = stageRef.current;
      const canvas = canvasRef.current;
      if (!s.W || !stage || !canvas) return;
      const viewScale = E.fitScale(stage.clientWidth, stage.clientHeight, s.W, s.H);
      sizeCanvas(canvas, s.W, s.H, viewScale);
      if (viewScale !== s.viewScale) set({ ...s, viewScale });
      else draw();
    };

    const loadImage = async (original) => {
      const bytes = await PageCommands.captureImage(capture.id, original);
      const image = await decodeImage(bytes);
      if (L.closed) {
        releaseImage(image);
        return null;
      }
      return image;
    };
    const useImage = (image) => {
      releaseImage(L.image);
      L.image = image;
      L.view = createView();
    };

    const load = async () => {
      try {
        const image = await loadImage(L.s.hasOriginal);
        if (!image) return;
        let doc;
        try {
          doc = E.storedDocument(capture);
        } catch (error) {
          releaseImage(image);
          throw error.message;
        }
        useImage(image);
        set(E.resetHistory(E.imageLoaded(L.s, image.W, image.H), doc));
        fitView();
      } catch (error) {
        if (!L.closed) set(E.loadFailed(L.s, failureText(error)));
      }
    };

    const focusText = () =>
      setTimeout(() => {
        const box = textRef.current;
        if (!box) return;
        box.focus();
        box.setSelectionRange(box.value.length, box.value.length);
      }, 0);

    const commitText = () => set(E.commitText(L.s));

    const saveAnnotations = async () => {
      commitText();
      patch({ busy: true, statusMessage: null });
      const doc = L.s.doc;
      const text = JSON.stringify(doc);
      let ok = false;
      try {
        const png = await flattenDocument(L.image, doc);
        await PageCommands.saveAnnotated(capture.id, E.saveBody(text, png));
        // What the core now holds is what was sent, even if the user drew on meanwhile.
        patch({ savedSnapshot: text, hasOriginal: true, statusMessage: 'Enregistré' });
        ok = true;
      } catch (error) {
        patch({ statusMessage: `Erreur : ${failureText(error)}` });
      }
      patch({ busy: false });
      return ok;
    };

    const copyAnnotated = async () => {
      patch({ busy: true });
      try {
        const png = await flattenDocument(L.image, L.s.doc);
        await PageCommands.copyPng(capture.id, png);
        patch({ statusMessage: 'Copié dans le presse-papier' });
      } catch (error) {
        patch({ statusMessage: `Erreur : ${failureText(error)}` });
      }
      patch({ busy: false });
    };

    const revertToOriginal = async () => {
      patch({ revertConfirm: false, busy: true });
      try {
        await PageCommands.revertCapture(capture.id);
        const image = await loadImage(false);
        if (image) {
          useImage(image);
          set({ ...E.resetHistory(E.imageLoaded(L.s, image.W, image.H), { shapes: [], crop: null }), hasOriginal: false });
          fitView();
          patch({ statusMessage: "Image d'origine rétablie" });
        }
      } catch (error) {
        patch({ statusMessage: `Erreur : ${failureText(error)}` });
      }
      patch({ busy: false });
    };

    // A leave question from the gallery gets its answer from the user's choice in the prompt.
    const answerLeave = (answer) => {
      const pending = L.leave;
      L.leave = null;
      pending?.(answer);
    };
    const close = () => {
      L.closed = true;
      onclose();
    };
    const requestClose = () => {
      commitText();
      if (E.isDirty(L.s) && !L.s.leavePrompt) {
        patch({ leavePrompt: true });
        return;
      }
      close();
    };
    const ignoreAndLeave = () => {
      answerLeave(true);
      close();
    };
    const saveAndLeave = async () => {
      if (await saveAnnotations()) {
        answerLeave(true);
        close();
      } else {
        answerLeave(false);
      }
    };
    const confirmLeave = () => {
      commitText();
      if (!E.isDirty(L.s)) return Promise.resolve(true);
      answerLeave(false);
      patch({ leavePrompt: true });
      return new Promise((resolve) => {
        L.leave = resolve;
      });
    };

    const onKey = (event) => {
      const s = L.s;
      const answer = E.editorKey(event, { textOpen: s.textEdit !== null, hasSelection: s.selected !== null, locked: capture.locked });
      if (!answer) return;
      if (answer.prevent) event.preventDefault();
      switch (answer.action) {
        case 'undo':
          set(E.undo(s));
          break;
        case 'redo':
          set(E.redo(s));
          break;
        case 'save':
          saveAnnotations();
          break;
        case 'copy':
          copyAnnotated();
          break;
        case 'deselect':
          set({ ...s, selected: null });
          break;
        case 'close':
          requestClose();
          break;
        case 'delete':
          set(E.deleteSelected(s));
          break;
        case 'tool':
          set(E.pickTool(s, answer.tool));
          break;
        default:
          break;
      }
    };

    const pointAt = (event) => {
      const rect = canvasRef.current.getBoundingClientRect();
      const vs = L.s.viewScale;
      return { x: (event.clientX - rect.left) / vs, y: (event.clientY - rect.top) / vs };
    };
    const pointer = {
      down(event) {
        if (event.button !== 0 || !L.s.W) return;
        const answer = E.pointerDown(L.s, pointAt(event));
        if (answer.capture && !L.s.textEdit) {
          // A pointer the engine no longer knows cannot be captured; the gesture goes on.
          try {
            event.currentTarget.setPointerCapture(event.pointerId);
          } catch {}
        }
        set(answer.state);
        if (answer.focusText) focusText();
      },
      move(event) {
        if (!L.s.W) return;
        set(E.pointerMove(L.s, pointAt(event)), false);
      },
      up() {
        set(E.pointerUp(L.s));
      },
      cancel() {
        set(E.pointerCancel(L.s));
      },
      double(event) {
        event.preventDefault();
        const answer = E.doubleClick(L.s);
        set(answer.state);
        if (answer.focusText) focusText();
      },
    };

    const textBox = {
      input: (event) => set(E.typeText(L.s, event.currentTarget.value)),
      key(event) {
        event.stopPropagation();
        const what = E.textBoxKey(event);
        if (what === 'commit') {
          event.preventDefault();
          commitText();
        } else if (what === 'cancel') {
          event.preventDefault();
          set(E.cancelText(L.s));
        }
      },
      blur: commitText,
    };

    return {
      draw,
      set,
      patch,
      fitView,
      load,
      saveAnnotations,
      copyAnnotated,
      revertToOriginal,
      requestClose,
      ignoreAndLeave,
      saveAndLeave,
      confirmLeave,
      answerLeave,
      onKey,
      pointer,
      textBox,
    };
  }, []);

  // Mount: loading, the window's keys, the stage's size and the device pixel ratio.
  useEffect(() => {
    const L = live.current;
    ctl.load();
    window.addEventListener('keydown', ctl.onKey);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => ctl.fitView()) : null;
    if (observer && stageRef.current) observer.observe(stageRef.current);
    let ratioQuery = null;
    const followRatio = () => {
      ratioQuery?.removeEventListener('change', followRatio);
      ratioQuery = window.matchMedia(`(resolution: ${devicePixelRatio()}dppx)`);
      ratioQuery.addEventListener('change', followRatio);
      ctl.fitView();
    };
    followRatio();
    return () => {
      L.closed = true;
      window.removeEventListener('keydown', ctl.onKey);
      observer?.disconnect();
      ratioQuery?.removeEventListener('change', followRatio);
      releaseImage(L.image);
      L.image = null;
      L.view = createView();
      ctl.answerLeave(false);
    };
  }, []);

  // No tooltip outlives its view: the gallery's rest while the editor covers it (the tile just
  // double-clicked would show its title over the editor), the one shown as the editor opens or
  // closes goes ("Retour à la galerie" over the gallery).
  useLayoutEffect(() => {
    const app = document.querySelector('.app');
    const restore = app ? muteTitles(app) : null;
    recheckPointer();
    return () => {
      recheckPointer();
      restore?.();
    };
  }, []);

  useEffect(() => {
    if (!guard) return undefined;
    guard.current = { confirmLeave: ctl.confirmLeave };
    return () => {
      guard.current = null;
    };
  }, [guard]);

  // The text box grows with its text, in the text's own font size on screen.
  useLayoutEffect(() => {
    const box = textRef.current;
    const edit = state.textEdit;
    if (!box || !edit) return;
    const size = E.textSizeOf(state);
    const b = textBounds({ x: 0, y: 0, text: edit.value || ' ', size });
    box.style.width = `${Math.max(160, (b.w + size * 0.5) * state.viewScale)}px`;
    box.style.height = `${b.h * state.viewScale + 2}px`;
  }, [state.textEdit, state.viewScale, state.preset, state.unit]);

  const s = state;
  const dirty = E.isDirty(s);
  const strokeSize = E.textSizeOf(s);
  const selectedShape = s.selected !== null ? s.doc.shapes[s.selected] : null;

  const header = h(
    'header',
    { class: 'annot-head' },
    h(IconButton, { icon: 'back', size: 20, title: 'Retour à la galerie (Échap)', label: 'Retour à la galerie', onClick: ctl.requestClose }),
    h('h1', { class: 'annot-title' }, 'Annoter'),
    h('span', { class: 'annot-meta' }, metaText(capture, s.W, s.H)),
    h('span', { class: 'annot-spacer' }),
    h(IconButton, { icon: 'undo', size: 18, title: 'Annuler (Ctrl+Z)', disabled: !E.canUndo(s), onClick: () => ctl.set(E.undo(live.current.s)) }),
    h(IconButton, { icon: 'redo', size: 18, title: 'Rétablir (Ctrl+Y)', disabled: !E.canRedo(s), onClick: () => ctl.set(E.redo(live.current.s)) }),
    capture.locked
      ? h('span', { class: 'meta annot-locked', title: 'Déverrouille la capture pour la copier' }, h(Icon, { name: 'lock', size: 15 }), 'Verrouillée')
      : h('button', { type: 'button', class: 'btn', disabled: s.busy || !s.W, onClick: ctl.copyAnnotated }, h(Icon, { name: 'copy', size: 16 }), 'Copier'),
    h('button', { type: 'button', class: 'btn primary', disabled: s.busy || !dirty, onClick: ctl.saveAnnotations }, h(Icon, { name: 'save', size: 16 }), 'Enregistrer'),
  );

  const tools = h(
    'nav',
    { class: 'annot-tools', 'aria-label': 'Outils' },
    E.TOOLS.map((t) =>
      h(
        'button',
        {
          type: 'button',
          key: t.tool,
          class: s.tool === t.tool ? 'on' : '',
          title: `${t.label} (${t.key.toUpperCase()})`,
          'aria-label': t.label,
          'data-tool': t.tool,
          onClick: () => ctl.set(E.pickTool(live.current.s, t.tool)),
        },
        h(Icon, { name: t.icon, size: 20 }),
      ),
    ),
  );

  const textEdit = s.textEdit;
  const stage = h(
    'div',
    { class: s.tool === 'select' ? 'stage' : 'stage crosshair', ref: stageRef },
    s.loadError ? h('p', { class: 'annot-error', role: 'alert' }, E.LOAD_ERROR_PREFIX + s.loadError) : null,
    h(
      'div',
      { class: 'annot-canvas' },
      h('canvas', {
        ref: canvasRef,
        onPointerDown: ctl.pointer.down,
        onPointerMove: ctl.pointer.move,
        onPointerUp: ctl.pointer.up,
        onPointerCancel: ctl.pointer.cancel,
        onLostPointerCapture: ctl.pointer.cancel,
        onDblClick: ctl.pointer.double,
      }),
      textEdit
        ? h('textarea', {
            ref: textRef,
            class: 'annot-text',
            rows: 1,
            spellcheck: false,
            placeholder: 'Texte…',
            value: textEdit.value,
            style: {
              left: `${textEdit.x * s.viewScale}px`,
              top: `${textEdit.y * s.viewScale}px`,
              fontSize: `${strokeSize * s.viewScale}px`,
              color: s.color,
            },
            onInput: ctl.textBox.input,
            onKeyDown: ctl.textBox.key,
            onBlur: ctl.textBox.blur,
          })
        : null,
    ),
  );

  const side = h(
    'aside',
    { class: 'annot-side' },
    h('h2', null, 'Couleur'),
    h(
      'div',
      { class: 'annot-colors' },
      E.PALETTE.map((c) =>
        h('button', {
          type: 'button',
          key: c,
          class: s.color === c ? 'on' : '',
          style: { background: c },
          'aria-label': `Couleur ${c}`,
          onClick: () => ctl.set(E.pickColor(live.current.s, c)),
        }),
      ),
    ),
    h('h2', null, 'Épaisseur'),
    h(
      'div',
      { class: 'annot-widths' },
      E.PRESETS.map((p) =>
        h(
          'button',
          {
            type: 'button',
            key: p.preset,
            class: s.preset === p.preset ? 'on' : '',
            title: p.label,
            'aria-label': p.label,
            onClick: () => ctl.set(E.pickPreset(live.current.s, p.preset)),
          },
          h('span', { class: 'dot', style: { width: `${4 + 4 * p.preset}px`, height: `${4 + 4 * p.preset}px` } }),
        ),
      ),
    ),
    selectedShape
      ? h('button', { type: 'button', class: 'btn wide', onClick: () => ctl.set(E.deleteSelected(live.current.s)) }, h(Icon, { name: 'trash', size: 15 }), 'Supprimer la forme')
      : null,
    s.doc.crop
      ? h('button', { type: 'button', class: 'btn wide', onClick: () => ctl.set(E.cancelCrop(live.current.s)) }, h(Icon, { name: 'crop', size: 15 }), 'Annuler le recadrage')
      : null,
    h('p', { class: 'annot-hint' }, E.HINTS[s.tool]),
    h('div', { class: 'annot-gap' }),
    s.hasOriginal && !s.revertConfirm
      ? h('button', { type: 'button', class: 'btn wide', disabled: s.busy, onClick: () => ctl.patch({ revertConfirm: true }) }, h(Icon, { name: 'reset', size: 15 }), "Revenir à l'original")
      : null,
    s.hasOriginal && s.revertConfirm
      ? h(
          'div',
          { class: 'annot-revert' },
          h('p', { class: 'annot-hint' }, "Effacer toutes les annotations et revenir à l'image d'origine ?"),
          h(
            'div',
            { class: 'annot-pair' },
            h('button', { type: 'button', class: 'btn danger', onClick: ctl.revertToOriginal }, 'Oui'),
            h('button', { type: 'button', class: 'btn', onClick: () => ctl.patch({ revertConfirm: false }) }, 'Non'),
          ),
        )
      : null,
  );

  const footer = h(
    'footer',
    { class: 'annot-foot' },
    s.leavePrompt && dirty
      ? [
          h('span', { key: 'w', class: 'annot-status warn', role: 'status' }, h(Icon, { name: 'warn', size: 15 }), 'Annotations non enregistrées.', s.statusMessage ? h('span', null, s.statusMessage) : null),
          h('button', { key: 'i', type: 'button', class: 'btn', onClick: ctl.ignoreAndLeave }, 'Ignorer'),
          h('button', { key: 's', type: 'button', class: 'btn primary', disabled: s.busy, onClick: ctl.saveAndLeave }, 'Enregistrer et revenir'),
        ]
      : h('span', { class: 'annot-status', role: 'status' }, E.statusText(s)),
  );

  return h(
    'div',
    { class: 'annot', 'data-id': capture.id },
    header,
    h('div', { class: 'annot-main' }, tools, stage, side),
    footer,
  );
}
