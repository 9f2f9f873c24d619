/**
 * The people who have a PIN on this till, as large buttons (initials, name,
 * role); choosing one opens the PIN pad. Shown on the welcome and sign-in
 * screens above the e-mail form, and over the workspace while the till is
 * locked. Draws nothing on the welcome and sign-in screens when nobody has
 * a PIN here.
 */
import { KeyRound } from 'lucide-react';
import { useEffect } from 'react';
import { choosePerson, loadPeople, submitPin } from '../../state/session/pinSignIn';
import { useLockView } from '../../state/session/lockState';
import { PinPad } from './PinPad';
import './peopleList.css';

export interface PeopleListProps {
  variant: 'welcome' | 'signin' | 'lock';
  /** The signed-in user's id while the till is locked (their entry reads "Unlock"). */
  currentUserId?: string | null;
}

export function PeopleList({ variant, currentUserId = null }: PeopleListProps) {
  const people = useLockView((s) => s.people);
  const chosen = useLockView((s) => s.chosen);
  const message = useLockView((s) => s.pinMessage);
  const checking = useLockView((s) => s.checking);

  useEffect(() => {
    void loadPeople();
  }, []);

  if (people.length === 0 && variant !== 'lock') return null;
  const person = people.find((p) => p.userId === chosen) ?? null;
  const heading = variant === 'lock' ? 'Who is at the till?' : 'Signed in here before? Use your PIN';
  return (
    <section className={`people-list people-list-${variant}`} aria-label="People with a PIN on this till" data-testid="people-list">
      <h2 className="people-list-heading">
        <KeyRound size={16} aria-hidden /> {heading}
      </h2>
      {people.length === 0 ? (
        <p className="people-list-empty">Nobody has a PIN on this till yet.</p>
      ) : (
        <ul className="people-grid">
          {people.map((p) => (
            <li key={p.userId}>
              <button
                type="button"
                className={`person-button${p.pinOff ? ' pin-off' : ''}`}
                onClick={() => choosePerson(p.userId)}
                data-testid={`person-${p.userId}`}
                aria-label={`${p.name}${p.role ? `, ${p.role}` : ''}${p.pinOff ? ', PIN turned off' : ''}`}
              >
                <span className="person-avatar" aria-hidden>
                  {p.initials}
                </span>
                <span className="person-text">
                  <span className="person-name">{p.name}</span>
                  <span className="person-role">
                    {p.pinOff ? 'PIN off: use password' : p.userId === currentUserId ? 'Unlock' : p.role || 'Staff'}
                  </span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {person && (
        <PinPad
          person={person}
          message={message}
          busy={checking}
          title={person.userId === currentUserId ? 'Unlock the till' : 'Enter your PIN'}
          onSubmit={submitPin}
          onBack={() => choosePerson(null)}
        />
      )}
    </section>
  );
}
