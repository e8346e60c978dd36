// The page side of the updater, the restart and the version: the gallery's calls of the
// platform operations it is granted. The native end is src/app/update_service.h.
import { invoke, Channel } from './core.js';

// Asks the update server. Resolves with null (no update) or an offer
// { rid, version, date, body, installable } whose rid names it for the two next calls;
// installable is false when this copy cannot replace its own files.
export function checkUpdate({ timeout = 15000 } = {}) {
  return invoke('plugin:updater|check', { timeout });
}

// Downloads and verifies the offer's package. `onEvent` receives
// { event: 'Started', data: { contentLength } }, { event: 'Progress', data: { chunkLength } }
// and { event: 'Finished' }. Resolves with the rid of the verified package.
export async function downloadUpdate(rid, onEvent) {
  const channel = new Channel(onEvent);
  try {
    const reply = await invoke('plugin:updater|download', { rid, onEvent: channel });
    return reply.rid;
  } finally {
    channel.close();
  }
}

// Installs a verified package over the running program.
export function installUpdate(rid, packageRid) {
  return invoke('plugin:updater|install', { rid, packageRid });
}

// Releases a handle an earlier call returned.
export function releaseHandle(rid) {
  return invoke('plugin:resources|close', { rid });
}

// Restarts the application; the page ends with it.
export function relaunch() {
  return invoke('plugin:process|restart', {});
}

// The installed version text.
export function appVersion() {
  return invoke('plugin:app|version', {});
}

// The updater as the update checker uses it: check() resolves with null or an offer object
// with version, date, body, installable, download(onEvent) and install().
export const tiloraUpdater = {
  async check({ timeout } = {}) {
    const offer = await checkUpdate({ timeout });
    if (!offer) return null;
    let packageRid = null;
    return {
      version: offer.version,
      date: offer.date ?? '',
      body: offer.body ?? '',
      installable: offer.installable !== false,
      async download(onEvent) {
        const previous = packageRid;
        packageRid = await downloadUpdate(offer.rid, onEvent);
        if (previous !== null) {
          releaseHandle(previous).catch((reason) => console.error('[tilora] paquet de mise à jour non libéré :', reason));
        }
      },
      install() {
        return installUpdate(offer.rid, packageRid);
      },
    };
  },
  relaunch,
};
