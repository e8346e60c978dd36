// Draws Tilora's logo, a viewfinder around a camera aperture, as a 256 × 256 RGBA PNG.
// The picture is described by shapes with an inside test and rendered with 4 × 4
// supersampling, so the file follows from this script alone. Usage: node draw-logo.mjs <out.png>
import { writeFileSync } from 'node:fs';
import { encodePng } from './png-encode.mjs';

const SIZE = 256;
const SUB = 4;
const C = SIZE / 2;

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);

const NAVY_TOP = hex('#1f2643');
const NAVY_BOTTOM = hex('#0c1022');
const FRAME = hex('#e6e9f4');
const PINK_LIGHT = hex('#ff7aa8');
const PINK = hex('#ff3d86');
const PINK_DEEP = hex('#c2185b');
const HOLE = hex('#11162a');

function insideRoundedSquare(x, y, min, max, radius) {
  const cx = Math.max(min + radius, Math.min(x, max - radius));
  const cy = Math.max(min + radius, Math.min(y, max - radius));
  return x >= min && x <= max && y >= min && y <= max && Math.hypot(x - cx, y - cy) <= radius;
}

function distanceToSegment(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The viewfinder: four corner brackets with round ends.
const BRACKET = { inset: 58, arm: 38, half: 7 };
const brackets = [];
for (const [sx, sy] of [[-1, -1], [1, -1], [-1, 1], [1, 1]]) {
  const x = C + sx * (C - BRACKET.inset);
  const y = C + sy * (C - BRACKET.inset);
  brackets.push([x, y, x - sx * BRACKET.arm, y]);
  brackets.push([x, y, x, y - sy * BRACKET.arm]);
}

// The aperture: a disc cut by six blades around a hexagonal opening.
const APERTURE_R = 46;
const OPENING_R = 17;
const hexagon = [...Array(6)].map((_, i) => {
  const a = (Math.PI / 3) * i + Math.PI / 6;
  return [C + OPENING_R * Math.cos(a), C + OPENING_R * Math.sin(a)];
});
const blades = hexagon.map(([x, y], i) => {
  const [nx, ny] = hexagon[(i + 1) % 6];
  const len = Math.hypot(nx - x, ny - y);
  const reach = APERTURE_R * 2;
  return [x, y, x - ((nx - x) / len) * reach, y - ((ny - y) / len) * reach];
});

function insideHexagon(x, y) {
  const apothem = OPENING_R * Math.cos(Math.PI / 6);
  for (let i = 0; i < 6; i++) {
    const a = (Math.PI / 3) * i;
    if ((x - C) * Math.cos(a) + (y - C) * Math.sin(a) > apothem) return false;
  }
  return true;
}

// The colour at one point, or null where the picture is transparent.
function colourAt(x, y) {
  if (!insideRoundedSquare(x, y, 14, SIZE - 14, 54)) return null;
  let colour = mix(NAVY_TOP, NAVY_BOTTOM, (y - 14) / (SIZE - 28));
  if (brackets.some(([ax, ay, bx, by]) => distanceToSegment(x, y, ax, ay, bx, by) <= BRACKET.half)) {
    colour = FRAME;
  }
  const r = Math.hypot(x - C, y - C);
  if (r <= APERTURE_R + 6 && r > APERTURE_R) colour = NAVY_BOTTOM;
  if (r <= APERTURE_R) {
    const t = Math.max(0, Math.min(1, (x - C + y - C) / (2 * APERTURE_R) + 0.5));
    colour = mix(PINK_LIGHT, PINK, t);
    if (blades.some(([ax, ay, bx, by]) => distanceToSegment(x, y, ax, ay, bx, by) <= 1.6)) {
      colour = PINK_DEEP;
    }
    if (insideHexagon(x, y)) colour = HOLE;
  }
  return colour;
}

const rgba = Buffer.alloc(SIZE * SIZE * 4);
for (let py = 0; py < SIZE; py++) {
  for (let px = 0; px < SIZE; px++) {
    const sum = [0, 0, 0];
    let covered = 0;
    for (let sy = 0; sy < SUB; sy++) {
      for (let sx = 0; sx < SUB; sx++) {
        const colour = colourAt(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB);
        if (!colour) continue;
        covered++;
        for (let i = 0; i < 3; i++) sum[i] += colour[i];
      }
    }
    const o = (py * SIZE + px) * 4;
    if (covered === 0) continue;
    for (let i = 0; i < 3; i++) rgba[o + i] = Math.round(sum[i] / covered);
    rgba[o + 3] = Math.round((255 * covered) / (SUB * SUB));
  }
}

const out = process.argv[2];
if (!out) {
  console.error('usage: node draw-logo.mjs <out.png>');
  process.exit(2);
}
writeFileSync(out, encodePng(rgba, SIZE, SIZE));
