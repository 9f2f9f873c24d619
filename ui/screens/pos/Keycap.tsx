/**
 * A key cap: the key of a command drawn small on the thing it works. The
 * text is drawn by the style sheet from `data-key` (pos.css, `.keycap`), so
 * the control's own text and accessible name stay as they are; the control
 * names its key in `aria-keyshortcuts`.
 */
import { capOf, shortcutOf, type PosCommand } from '../../domain/keyMap';

export function Keycap({ command, text }: { command?: PosCommand; text?: string }) {
  return <span className="keycap" data-key={text ?? (command ? capOf(command) : '')} aria-hidden="true" />;
}

/** The `aria-keyshortcuts` value of a command. */
export const keysOf = (command: PosCommand) => shortcutOf(command);
