// Redraws the calling component whenever the update checker changes.
import { useEffect, useReducer } from 'preact/hooks';

export function useUpdateChecker(checker) {
  const [, redraw] = useReducer((n) => n + 1, 0);
  useEffect(() => (checker ? checker.subscribe(redraw) : undefined), [checker]);
  return checker;
}
