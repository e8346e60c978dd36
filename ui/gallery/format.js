// Numbers and counted words as the gallery writes them. A counted word takes the plural only
// above 1: 0 and 1 take the singular.

export function plural(n, one, many) {
  return n > 1 ? many : one;
}

// Decimal units (10^6 bytes to the megabyte), one decimal with a comma above a megabyte,
// whole kilobytes up to it: 1 000 000 bytes are still "1000 ko".
export function sizeText(bytes) {
  if (bytes > 1_000_000) return `${(bytes / 1_000_000).toFixed(1).replace('.', ',')} Mo`;
  return `${Math.round(bytes / 1000)} ko`;
}

export function captureCountText(n) {
  return `${n} ${plural(n, 'capture', 'captures')}`;
}

export const HEADER_SEPARATOR = ' · ';

// The header's line under the product name.
export function headerLine(count, bytes) {
  return `${captureCountText(count)}${HEADER_SEPARATOR}${sizeText(bytes)}`;
}

// The word after the bold count in the action bar.
export function selectedWord(n) {
  return plural(n, 'sélectionnée', 'sélectionnées');
}

export function deleteQuestion(n) {
  return `Supprimer ${captureCountText(n)} ? Les fichiers seront effacés.`;
}

// The meta line's right side: the mode label, then the size part. The tile shows them as two
// pieces so that the label, not the size, gives way. An unknown mode leaves its label empty.
export function sizePart(width, height) {
  return ` · ${width}×${height}`;
}

export function sizeLine(label, width, height) {
  return `${label ?? ''}${sizePart(width, height)}`;
}
