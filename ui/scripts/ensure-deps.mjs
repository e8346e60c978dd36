// Installs the page build's packages from the lock file, once per change of the lock file:
// several build folders share ui/node_modules, so an up-to-date install is left alone and a
// lock folder keeps two builds from installing at the same time.
// Usage: node ensure-deps.mjs (from anywhere; it works in the ui folder)
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = dirname(dirname(fileURLToPath(import.meta.url)));
const lockFile = join(ui, 'package-lock.json');
const stamp = join(ui, 'node_modules', '.tilora-lock-sha256');
const guard = join(tmpdir(), `tilora-npm-${createHash('sha256').update(ui).digest('hex').slice(0, 16)}.lock`);

const lockHash = createHash('sha256').update(readFileSync(lockFile)).digest('hex');
const upToDate = () => existsSync(stamp) && readFileSync(stamp, 'utf8') === lockHash;

const sleep = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

function acquire() {
  const deadline = Date.now() + 10 * 60 * 1000;
  for (;;) {
    try {
      mkdirSync(guard);
      return;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      if (Date.now() > deadline) throw new Error(`${guard} is held for too long; remove it if stale`);
      sleep(500);
    }
  }
}

if (!upToDate()) {
  acquire();
  try {
    if (!upToDate()) {
      // --prefer-offline: packages already in npm's cache are not fetched again.
      execFileSync('npm', ['ci', '--prefer-offline', '--no-audit', '--no-fund'], {
        cwd: ui,
        stdio: 'inherit',
      });
      writeFileSync(stamp, lockHash);
    }
  } finally {
    rmSync(guard, { recursive: true, force: true });
  }
}
