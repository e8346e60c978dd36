// The page's own window. The only window operation a page performs is hiding itself: the
// command "plugin:window|hide" reaches the core's command handler with the calling window's
// label, and the core hides that window.
import { invoke } from "./core.js";

export const HIDE_SELF_COMMAND = "plugin:window|hide";

export function hideSelf() {
  return invoke(HIDE_SELF_COMMAND, {});
}
