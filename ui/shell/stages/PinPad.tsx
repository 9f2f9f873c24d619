/**
 * The PIN pad over whatever is on screen: the chosen person, one dot per
 * digit typed (never the digits), the message of the last try, and large
 * keys. The keyboard works too: digits (top row or number pad), Backspace,
 * Enter to sign in, Escape to go back to the list. The keys reach the pad
 * only: the page underneath never sees them.
 */
import { ArrowLeft, Delete, LogIn } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { PIN_MAX_LENGTH } from '../../domain/pinRules';
import { setPadKeyHandler, type PersonEntry } from '../../state/session/lockState';

export interface PinPadProps {
  person: PersonEntry;
  message: string;
  busy: boolean;
  /** Answers whether the PIN was taken; the digits are cleared either way. */
  onSubmit: (pin: string) => Promise<boolean>;
  onBack: () => void;
  /** Title above the name, e.g. "Enter your PIN" or "Unlock the till". */
  title: string;
}

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9'] as const;

export function PinPad({ person, message, busy, onSubmit, onBack, title }: PinPadProps) {
  const [digits, setDigits] = useState('');
  const cardRef = useRef<HTMLDivElement>(null);

  const press = useCallback(
    (digit: string) => {
      if (busy || person.pinOff) return;
      setDigits((d) => (d.length >= PIN_MAX_LENGTH ? d : d + digit));
    },
    [busy, person.pinOff],
  );
  const erase = useCallback(() => setDigits((d) => d.slice(0, -1)), []);
  const submit = useCallback(async () => {
    if (busy || digits.length === 0) return;
    const pin = digits;
    setDigits('');
    await onSubmit(pin);
  }, [busy, digits, onSubmit]);

  useEffect(() => {
    cardRef.current?.focus();
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      if (/^[0-9]$/.test(event.key)) {
        event.preventDefault();
        press(event.key);
      } else if (event.key === 'Backspace') {
        event.preventDefault();
        erase();
      } else if (event.key === 'Enter') {
        // A focused key button answers Enter itself.
        if (event.target instanceof HTMLButtonElement) return;
        event.preventDefault();
        void submit();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        onBack();
      }
    };
    // Keys come through the till's own listener (useTillLock), ahead of the page's.
    setPadKeyHandler(onKey);
    return () => setPadKeyHandler(null);
  }, [press, erase, submit, onBack]);

  // Into the document's body: a blurred card around the list would otherwise hold the fixed backdrop inside it.
  return createPortal(
    <div className="pin-pad-backdrop" data-testid="pin-pad">
      <div className="pin-pad-card" role="dialog" aria-modal="true" aria-label={`${title}: ${person.name}`} tabIndex={-1} ref={cardRef}>
        <p className="pin-pad-title">{title}</p>
        <div className="pin-pad-person">
          <span className="person-avatar" aria-hidden>
            {person.initials}
          </span>
          <span className="pin-pad-name">{person.name}</span>
          {person.role !== '' && <span className="pin-pad-role">{person.role}</span>}
        </div>
        <div className="pin-dots" aria-label={`${digits.length} digits typed`} data-testid="pin-dots" data-count={digits.length}>
          {Array.from({ length: PIN_MAX_LENGTH }, (_, i) => (
            <span key={i} className={`pin-dot${i < digits.length ? ' filled' : ''}`} />
          ))}
        </div>
        <p className={`pin-pad-message${message !== '' ? ' shown' : ''}`} role="alert" data-testid="pin-message">
          {busy ? 'Checking…' : message}
        </p>
        <div className="pin-keys">
          {KEYS.map((k) => (
            <button key={k} type="button" className="pin-key" onClick={() => press(k)} disabled={busy || person.pinOff} aria-label={`Digit ${k}`}>
              {k}
            </button>
          ))}
          <button type="button" className="pin-key pin-key-aside" onClick={erase} disabled={busy || digits.length === 0} aria-label="Erase last digit">
            <Delete size={24} aria-hidden />
          </button>
          <button type="button" className="pin-key" onClick={() => press('0')} disabled={busy || person.pinOff} aria-label="Digit 0">
            0
          </button>
          <button
            type="button"
            className="pin-key pin-key-go"
            onClick={() => void submit()}
            disabled={busy || digits.length < 4 || person.pinOff}
            aria-label="Sign in"
            data-testid="pin-submit"
          >
            <LogIn size={24} aria-hidden />
          </button>
        </div>
        <button type="button" className="btn btn-ghost pin-pad-back" onClick={onBack} data-testid="pin-back">
          <ArrowLeft size={18} aria-hidden /> Back to the list
        </button>
      </div>
    </div>,
    document.body,
  );
}
