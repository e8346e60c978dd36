// The one place where the pages name the core's commands and the argument objects they send.
// Built over a call function so the argument objects can be checked without the bridge.
// Nothing here catches, retries, delays or times out: the calling page decides what a failure
// shows.

// A change of `flags` may hold `locked`, `hidden` or both; the one it lacks goes as null so the
// core leaves that flag as it is.
const flagOrNull = (change, key) => (change != null && change[key] !== undefined ? change[key] : null);

// `callRaw` sends a raw byte body with request headers (the editor's image commands).
export function makePageCommands(call, callRaw = null) {
  return {
    list: () => call('list_captures', {}),
    remove: (ids) => call('delete_captures', { ids }),
    flags: (ids, change) =>
      call('set_capture_flags', {
        ids,
        locked: flagOrNull(change, 'locked'),
        hidden: flagOrNull(change, 'hidden'),
      }),
    pin: (ids, pinned) => call('pin_captures', { ids, pinned }),
    paths: (ids) => call('capture_paths', { ids }),
    copy: (id) => call('copy_capture', { id }),
    copyText: (id) => call('copy_capture_text', { id }),
    undeleted: () => call('undeleted_status', {}),
    revealUndeleted: () => call('reveal_undeleted', {}),
    forgetUndeleted: () => call('forget_undeleted', {}),
    cleanupPreview: (days) => call('cleanup_preview', { days }),
    open: (id) => call('open_capture', { id }),
    reveal: (id) => call('reveal_capture', { id: id ?? null }),
    capture: (mode) => call('start_capture', { mode }),
    helper: () => call('show_helper', {}),
    annotate: (id) => call('annotate_capture', { id }),
    showGallery: () => call('show_gallery', {}),
    settings: () => call('get_settings', {}),
    saveSettings: (settings, moveCaptures) => call('save_settings', { settings, moveCaptures }),
    shortcutErrors: () => call('shortcut_errors', {}),
    pickFolder: (start) => call('pick_folder', { start: start ?? null }),
    openFolder: () => call('reveal_capture', { id: null }),
    openDownloadPage: () => call('open_download_page', {}),
    captureImage: (id, original) => call('capture_image', { id, original }),
    saveAnnotated: (id, body) => callRaw('save_annotated', body, { 'capture-id': id }),
    copyPng: (id, png) => callRaw('copy_png', png, { 'capture-id': id }),
    revertCapture: (id) => call('revert_capture', { id }),
  };
}
