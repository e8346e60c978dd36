// Makes a page follow the `theme` setting. The style sheet picks the token set from the root's
// `data-theme` and the system preference; these functions only set or remove that attribute.

// "system" removes the attribute so the system preference decides; any other value is
// written as is ("light" or "dark").
export function applyTheme(theme, root = globalThis.document.documentElement) {
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

// Reads the settings now and at every "settings-changed". A failed read keeps the current
// theme and shows nothing; the subscription is made either way and never removed.
export async function followThemeWith(readSettings, listen, apply = applyTheme) {
  const refresh = async () => {
    try {
      apply((await readSettings()).theme);
    } catch {
      // Keep the theme in force: nothing to show for a failed read.
    }
  };
  await refresh();
  await listen('settings-changed', refresh);
}
