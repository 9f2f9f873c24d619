/** The list of the POS page's keys, opened with F1 or "?" (outside text fields) and the keys button. */
import { useRef } from 'react';
import { Keyboard } from 'lucide-react';
import { Modal } from '../../components/Modal';
import { KEY_BINDINGS, SEARCH_KEYS, type KeyGroup } from '../../domain/keyMap';
import { store, useStore } from '../../state';
import { useWindowFocus } from './focus';

const GROUPS: KeyGroup[] = ['Find and add', 'Cart line', 'Checkout', 'Windows'];

function KeyRow({ cap, label }: { cap: string; label: string }) {
  return (
    <li className="key-row">
      <kbd className="key-row-cap">{cap}</kbd>
      <span>{label}</span>
    </li>
  );
}

export function KeyHelp() {
  const open = useStore((s) => s.posWindow === 'keys');
  if (!open) return null;
  return <KeyHelpWindow />;
}

function KeyHelpWindow() {
  const closeButton = useRef<HTMLButtonElement>(null);
  const body = useWindowFocus(closeButton);
  const close = () => store().setPosWindow(null);
  const footer = (
    <button type="button" ref={closeButton} className="tw-button wide" onClick={close}>
      Close <kbd className="key-row-cap">Esc</kbd>
    </button>
  );
  return (
    <Modal title="Keyboard keys" icon={<Keyboard size={20} />} onClose={close} className="key-help" footer={footer}>
      <div ref={body} className="key-help-body">
        {GROUPS.map((group) => (
          <section key={group} className="key-group">
            <h4>{group}</h4>
            <ul>
              {group === 'Find and add' && SEARCH_KEYS.map(([cap, label]) => <KeyRow key={cap} cap={cap} label={label} />)}
              {KEY_BINDINGS.filter((b) => b.group === group).map((b) => (
                <KeyRow key={b.command} cap={b.chords.length > 1 && b.command === 'lineRemove' ? `${b.cap} / Alt+Del` : b.cap} label={b.label} />
              ))}
              {group === 'Find and add' && (
                <KeyRow cap="Scanner" label="A scan is added wherever the focus is on this page, and starts the next sale over the receipt" />
              )}
            </ul>
          </section>
        ))}
        <p className="key-help-foot">
          Tab and Shift+Tab move between the fields and buttons; Enter or Space presses a button. F5, Ctrl+R and Ctrl+Shift+I stay off.
        </p>
      </div>
    </Modal>
  );
}
