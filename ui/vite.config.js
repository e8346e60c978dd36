// Builds the four page shells and the files they load into the set the program embeds.
// Chunk names are fixed here so the program's table holds exactly: main, overlay, toast and
// helper (one per page), event (the bridge client), window (the window client) and image
// (component runtime and shared page code), each script with its style sheet.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const root = fileURLToPath(new URL('.', import.meta.url));

function chunkOf(id) {
  const path = id.replaceAll('\\', '/');
  if (path.includes('/ui/shared/bridge/window')) return 'window';
  if (path.includes('/ui/shared/popup-window')) return 'window';
  if (path.includes('/ui/shared/bridge/')) return 'event';
  if (path.endsWith('.png')) return undefined;
  if (path.includes('/node_modules/preact/') || path.includes('/ui/shared/')) return 'image';
  return undefined;
}

export default defineConfig({
  root,
  base: '/',
  publicDir: false,
  build: {
    outDir: resolve(root, 'dist'),
    emptyOutDir: true,
    target: 'es2022',
    // The policy allows scripts by digest and 'self' only: no inline polyfill, no data: URLs.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    sourcemap: false,
    reportCompressedSize: false,
    rollupOptions: {
      input: {
        main: resolve(root, 'index.html'),
        overlay: resolve(root, 'overlay.html'),
        toast: resolve(root, 'toast.html'),
        helper: resolve(root, 'helper.html'),
      },
      output: {
        manualChunks: chunkOf,
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
});
