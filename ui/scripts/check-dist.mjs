// Checks that a page build holds exactly the files the program embeds: the four page shells,
// the seven script modules with their import graph, the four style sheets and the logo, with
// the shells in the form the page server expects. Usage: node check-dist.mjs <dist folder>
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const SHELLS = {
  'index.html': {
    title: 'Tilora',
    script: 'main',
    preload: ['event', 'image'],
    styles: ['image', 'main'],
    inlineStyle: false,
  },
  'overlay.html': {
    title: 'Tilora sélection',
    script: 'overlay',
    preload: ['event'],
    styles: [],
    inlineStyle: true,
  },
  'toast.html': {
    title: 'Tilora notification',
    script: 'toast',
    preload: ['event', 'image', 'window'],
    styles: ['image', 'toast'],
    inlineStyle: true,
  },
  'helper.html': {
    title: 'Tilora helper',
    script: 'helper',
    preload: ['event', 'image', 'window'],
    styles: ['image', 'helper'],
    inlineStyle: true,
  },
};

const IMPORTS = {
  main: ['event', 'image'],
  overlay: ['event'],
  toast: ['event', 'image', 'window'],
  helper: ['event', 'image', 'window'],
  image: ['event'],
  window: ['event', 'image'],
  event: [],
};

const STYLE_SHEETS = ['helper', 'image', 'main', 'toast'];
const STYLE_PLACEHOLDER = '__TILORA_STYLE_NONCE__';
const HASHED = /^assets\/([a-z]+)-[A-Za-z0-9_-]+\.(js|css|png)$/;

const problems = [];
const fail = (text) => problems.push(text);

// Every file below `dir`, as paths that start with it.
function listFiles(dir) {
  return readdirSync(dir, { recursive: true })
    .map((name) => join(dir, name))
    .filter((path) => statSync(path).isFile());
}

const sameList = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

function checkPng(bytes) {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (!signature.every((b, i) => bytes[i] === b)) return fail('logo: not a PNG');
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  if (width !== 256 || height !== 256) fail(`logo: ${width}×${height}, expected 256×256`);
  if (bytes[24] !== 8 || bytes[25] !== 6) fail('logo: not 8-bit RGBA');
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (['tEXt', 'zTXt', 'iTXt'].includes(type)) fail(`logo: has a ${type} chunk`);
    at += 12 + length;
  }
}

function checkShell(name, text, chunkFile) {
  const shell = SHELLS[name];
  const has = (needle, what) => text.includes(needle) || fail(`${name}: ${what} missing`);
  has('<html lang="fr">', 'lang "fr"');
  has('<meta charset="UTF-8"', 'UTF-8 charset');
  has('content="width=device-width, initial-scale=1.0"', 'viewport');
  has(`<title>${shell.title}</title>`, `title "${shell.title}"`);

  const scripts = [...text.matchAll(/<script([^>]*)>([\s\S]*?)<\/script>/g)];
  if (scripts.length !== 1) fail(`${name}: ${scripts.length} script elements, expected 1`);
  for (const [, attributes, body] of scripts) {
    if (body.trim() !== '') fail(`${name}: inline script`);
    const src = /src="\/([^"]+)"/.exec(attributes)?.[1];
    if (src !== chunkFile[shell.script]) fail(`${name}: script ${src}, expected ${shell.script}`);
    if (!/type="module"/.test(attributes) || !/crossorigin/.test(attributes)) {
      fail(`${name}: the script is not a module with crossorigin`);
    }
  }

  const preloads = [...text.matchAll(/<link rel="modulepreload"[^>]*href="\/([^"]+)"/g)].map(
    (m) => m[1],
  );
  const wanted = shell.preload.map((c) => chunkFile[c]);
  if (!sameList([...preloads].sort(), [...wanted].sort())) {
    fail(`${name}: preloads ${preloads.join(', ')}, expected ${wanted.join(', ')}`);
  }

  const sheets = [...text.matchAll(/<link rel="stylesheet"[^>]*href="\/([^"]+)"/g)].map((m) => m[1]);
  const wantedSheets = shell.styles.map((c) => chunkFile[`${c}.css`]);
  if (!sameList(sheets, wantedSheets)) {
    fail(`${name}: style sheets ${sheets.join(', ')}, expected ${wantedSheets.join(', ')}`);
  }

  const inline = [...text.matchAll(/<style([^>]*)>/g)];
  if (shell.inlineStyle) {
    if (inline.length !== 1 || !inline[0][1].includes(`nonce="${STYLE_PLACEHOLDER}"`)) {
      fail(`${name}: expected one inline style carrying the nonce placeholder`);
    }
  } else if (inline.length !== 0) {
    fail(`${name}: unexpected inline style`);
  }
  if (/\sstyle="/.test(text)) fail(`${name}: style attribute in markup`);
  if (/\son[a-z]+="/.test(text)) fail(`${name}: event handler attribute in markup`);
}

const dist = process.argv[2];
if (!dist) {
  console.error('usage: node check-dist.mjs <dist folder>');
  process.exit(2);
}

const files = listFiles(dist).map((p) => relative(dist, p).replaceAll('\\', '/')).sort();
if (files.length !== 16) fail(`${files.length} files, expected 16: ${files.join(', ')}`);

const chunkFile = {};
for (const file of files) {
  if (SHELLS[file]) continue;
  const m = HASHED.exec(file);
  if (!m) {
    fail(`unexpected file ${file}`);
    continue;
  }
  const [, name, ext] = m;
  const key = ext === 'js' ? name : `${name}.${ext}`;
  if (chunkFile[key]) fail(`two files for ${key}`);
  chunkFile[key] = file;
}
for (const shell of Object.keys(SHELLS)) {
  if (!files.includes(shell)) fail(`missing ${shell}`);
}
for (const name of Object.keys(IMPORTS)) if (!chunkFile[name]) fail(`missing script ${name}`);
for (const name of STYLE_SHEETS) if (!chunkFile[`${name}.css`]) fail(`missing style sheet ${name}`);
if (!chunkFile['logo.png']) fail('missing logo');

if (problems.length === 0) {
  const nameOf = Object.fromEntries(Object.entries(chunkFile).map(([k, f]) => [f, k]));
  for (const [name, wanted] of Object.entries(IMPORTS)) {
    const text = readFileSync(join(dist, chunkFile[name]), 'utf8');
    const found = new Set();
    for (const m of text.matchAll(/(?:from|import)\s*["']\.\/([^"']+)["']/g)) {
      const target = nameOf[`assets/${m[1]}`];
      if (!target) fail(`${name}: imports unknown ${m[1]}`);
      else found.add(target);
    }
    if (/\bimport\s*\(/.test(text)) fail(`${name}: dynamic import`);
    const got = [...found].sort();
    if (!sameList(got, [...wanted].sort())) {
      fail(`${name} imports ${got.join(', ') || 'nothing'}, expected ${wanted.join(', ') || 'nothing'}`);
    }
  }
  for (const shell of Object.keys(SHELLS)) {
    checkShell(shell, readFileSync(join(dist, shell), 'utf8'), chunkFile);
  }
  checkPng(readFileSync(join(dist, chunkFile['logo.png'])));
}

if (problems.length > 0) {
  console.error(`page build check failed (${dist}):`);
  for (const p of problems) console.error(`  - ${p}`);
  process.exit(1);
}
console.log(`page build check: 16 files, import graph and shells as expected (${dist})`);
