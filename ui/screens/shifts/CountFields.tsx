/**
 * Counting the drawer: one line per naira note (pieces typed, value shown),
 * a line for coins and other cash, or the whole drawer as one amount. The
 * total counted shows as it is typed; nothing here knows what the drawer
 * should hold.
 */
import { NOTE_DENOMINATIONS, readCount, readNaira, type CountForm } from '../../domain/shiftCount';
import { formatMoney } from '../../data/money';

export interface CountFieldsProps {
  form: CountForm;
  onChange: (form: CountForm) => void;
  /** Labels the fields for this use ("Float", "Closing count"). */
  label: string;
}

function lineValue(note: number, text: string | undefined): string {
  const t = (text ?? '').trim();
  if (t === '') return '';
  return /^\d+$/.test(t) ? formatMoney(Number(t) * note) : '—';
}

export function CountFields({ form, onChange, label }: CountFieldsProps) {
  const reading = readCount(form);
  const other = readNaira(form.other);
  const setNote = (note: number, value: string) => onChange({ ...form, notes: { ...form.notes, [String(note)]: value } });
  return (
    <div className="sh-count">
      <div className="sh-count-modes" role="radiogroup" aria-label={`${label}: how to count`}>
        <button type="button" role="radio" aria-checked={form.mode === 'notes'} className={form.mode === 'notes' ? 'active' : ''} onClick={() => onChange({ ...form, mode: 'notes' })}>
          By notes
        </button>
        <button type="button" role="radio" aria-checked={form.mode === 'amount'} className={form.mode === 'amount' ? 'active' : ''} onClick={() => onChange({ ...form, mode: 'amount' })}>
          One amount
        </button>
      </div>
      {form.mode === 'notes' ? (
        <div className="sh-notes">
          {NOTE_DENOMINATIONS.map((note) => (
            <label key={note} className="sh-note">
              <span className="sh-note-face">₦{note.toLocaleString('en-NG')}</span>
              <span className="sh-times" aria-hidden>
                ×
              </span>
              <input
                inputMode="numeric"
                aria-label={`${label}: ₦${note.toLocaleString('en-NG')} notes`}
                placeholder="0"
                value={form.notes[String(note)] ?? ''}
                onChange={(e) => setNote(note, e.target.value)}
              />
              <span className="sh-note-value">{lineValue(note, form.notes[String(note)])}</span>
            </label>
          ))}
          <label className="sh-note sh-note-other">
            <span className="sh-note-face">Coins &amp; other</span>
            <span className="sh-times" aria-hidden>
              ₦
            </span>
            <input
              inputMode="decimal"
              aria-label={`${label}: coins and other cash`}
              placeholder="0"
              value={form.other}
              onChange={(e) => onChange({ ...form, other: e.target.value })}
            />
            <span className="sh-note-value">{other !== null && !Number.isNaN(other) ? formatMoney(other) : ''}</span>
          </label>
        </div>
      ) : (
        <label className="sh-amount">
          <span>Amount counted (₦)</span>
          <input
            className="text-input"
            inputMode="decimal"
            aria-label={`${label}: amount counted`}
            placeholder="e.g. 5,000"
            value={form.amount}
            onChange={(e) => onChange({ ...form, amount: e.target.value })}
          />
        </label>
      )}
      <div className="sh-count-total" aria-live="polite">
        <span>{label} counted</span>
        <strong>{reading.ok ? formatMoney(reading.total) : '—'}</strong>
      </div>
    </div>
  );
}
