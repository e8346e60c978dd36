// The helper's keyboard and wheel geometry, free of the DOM.

export const ITEM_COUNT = 6;
export const ZONE_INDEX = 2;

// Number keys 1 to 6 pick a mode. The physical digit row counts too: on AZERTY keyboards it
// types "&", "é", ... without Shift, and the user still means the number printed on the key.
function numberOf(key, code) {
  if (/^[1-6]$/.test(key)) return Number(key);
  const m = /^Digit([1-6])$/.exec(code ?? '');
  return m ? Number(m[1]) : 0;
}

const ARROW_STEPS = {
  palette: { ArrowRight: 1, ArrowLeft: -1, ArrowDown: 3, ArrowUp: -3 },
  wheel: { ArrowRight: 1, ArrowLeft: -1, ArrowDown: 1, ArrowUp: -1 },
};

// What a key does: { choose: index }, { hide: true }, { highlight: index } (the key's default
// action is then prevented), or null for a key the helper ignores. Any style other than
// "palette" is the wheel.
export function helperKey({ key, code }, style, highlighted) {
  const number = numberOf(key, code);
  if (number) return { choose: number - 1 };
  if (key === 'Escape') return { hide: true };
  if (key === 'Enter') return { choose: highlighted };
  const steps = style === 'palette' ? ARROW_STEPS.palette : ARROW_STEPS.wheel;
  const step = Object.hasOwn(steps, key) ? steps[key] : 0;
  if (step) return { highlight: (highlighted + step + ITEM_COUNT) % ITEM_COUNT };
  return null;
}

// Centre of spoke i, in percent of the wheel: item 0 at the top, then clockwise every 60°.
export function spokePosition(index) {
  const angle = -Math.PI / 2 + (index * 2 * Math.PI) / ITEM_COUNT;
  const round = (v) => Math.round(v * 100) / 100;
  return { left: round(50 + 36 * Math.cos(angle)), top: round(50 + 36 * Math.sin(angle)) };
}
