// The update panel's shown values: download megabytes and percent, the publication date, the
// release notes' lines and the time of the last check. Every text from the server stays text.

const MEGABYTE = 1024 * 1024;
const megabytes = new Intl.NumberFormat('fr-CH', { maximumFractionDigits: 1 });
const longDate = new Intl.DateTimeFormat('fr-CH', { day: 'numeric', month: 'long', year: 'numeric' });
const shortDateTime = new Intl.DateTimeFormat('fr-CH', { dateStyle: 'short', timeStyle: 'short' });

// Bytes as megabytes of 1,048,576 bytes, at most one fraction digit: 2097152 → "2".
export function formatMegabytes(bytes) {
  return megabytes.format((Number(bytes) || 0) / MEGABYTE);
}

// 0 while the size is unknown, else the rounded share, never above 100.
export function downloadPercent(done, total) {
  if (!total) return 0;
  return Math.min(100, Math.round((done * 100) / total));
}

// "5 mars 2026", or '' when the text is empty or no date. A bare "YYYY-MM-DD" is that day
// here, not at midnight in London.
export function formatPublicationDate(text) {
  if (!text || typeof text !== 'string') return '';
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  const date = day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(text);
  if (Number.isNaN(date.getTime())) return '';
  return longDate.format(date);
}

// The notes' items: one per non-empty line, without one leading list marker ("-", "*", "•").
export function noteLines(notes) {
  if (!notes) return [];
  return String(notes)
    .split('\n')
    .map((line) => line.replace(/^\s*[-*•]\s*/u, '').trim())
    .filter((line) => line !== '');
}

// The last check's time in the short date and time styles of fr-CH.
export function formatLastCheck(ms) {
  return shortDateTime.format(new Date(ms));
}
