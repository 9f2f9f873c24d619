/**
 * A key cap: the key of a command drawn small on the thing it works (the
 * look is the POS page's `.keycap`, pos.css, as this panel lives on that
 * page). The text is drawn by the style sheet from `data-key`, so the
 * control's own text and accessible name stay as they are; the control
 * names its key in `aria-keyshortcuts`.
 */
import { capOf, shortcutOf, type PosCommand } from '../../domain/keyMap';

export function Keycap({ command }: { command: PosCommand }) {
  return <span className="keycap" data-key={capOf(command)} aria-hidden="true" />;
}

/** The `aria-keyshortcuts` value of a command. */
export const keysOf = (command: PosCommand) => shortcutOf(command);
