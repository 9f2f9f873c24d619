/**
 * The till's own key listener and the PIN pad in the DOM: Ctrl+L locks,
 * the idle time locks (never when it is off), keys on an open pad never
 * reach a page's listener registered after it (the POS takes digits and
 * Enter for a scan), the pad shows dots and never the digits, and it takes
 * digits from the keyboard and from its keys alike.
 */
import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../../data/storageKeys';
import { resetStoreForTests, store } from '../../state';
import { lockView, setLockView, useLockView, type PersonEntry } from '../../state/session/lockState';
import { PeopleListLock, useTillLock } from './PeopleListLock';
import { PinPad } from './PinPad';

const PERSON: PersonEntry = { userId: '21', name: 'Bisi Adeyemi', role: 'cashier', initials: 'BA', pinOff: false, lockedUntil: null };

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  localStorage.clear();
  resetStoreForTests();
  setLockView(useLockView.getInitialState());
  store().setUser({ id: 21, name: 'Bisi Adeyemi' });
  store().setStage('dashboard');
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const key = (k: string, extra: KeyboardEventInit = {}) => fireEvent.keyDown(document.activeElement ?? document.body, { key: k, ...extra });

describe('locking', () => {
  it.each([
    { idle: null, waitedMs: 3_600_000, locked: false },
    { idle: '1', waitedMs: 30_000, locked: false },
    { idle: '1', waitedMs: 65_000, locked: true },
    { idle: '5', waitedMs: 240_000, locked: false },
    { idle: '5', waitedMs: 305_000, locked: true },
  ])('idle time $idle min, left alone $waitedMs ms: locked $locked', async ({ idle, waitedMs, locked }) => {
    vi.useFakeTimers();
    if (idle !== null) localStorage.setItem(STORAGE_KEYS.lockIdleMinutes, idle);
    renderHook(() => useTillLock());
    await act(() => vi.advanceTimersByTimeAsync(waitedMs));
    expect(lockView().locked).toBe(locked);
  });

  it('a touch restarts the idle time; Ctrl+L locks at once; nobody signed in, nothing locks', async () => {
    vi.useFakeTimers();
    localStorage.setItem(STORAGE_KEYS.lockIdleMinutes, '1');
    renderHook(() => useTillLock());
    await act(() => vi.advanceTimersByTimeAsync(45_000));
    fireEvent.pointerDown(window);
    await act(() => vi.advanceTimersByTimeAsync(45_000));
    expect(lockView().locked).toBe(false);
    key('l', { ctrlKey: true });
    expect(lockView().locked).toBe(true);

    setLockView({ locked: false });
    store().setStage('welcome');
    key('l', { ctrlKey: true });
    expect(lockView().locked).toBe(false);
  });
});

describe('the PIN pad', () => {
  it('takes digits from the keyboard and its keys, shows only dots, and no key reaches the page underneath', async () => {
    renderHook(() => useTillLock());
    const pageKeys: string[] = [];
    const page = (e: KeyboardEvent) => pageKeys.push(e.key);
    window.addEventListener('keydown', page, true);
    const submitted: string[] = [];
    render(<PinPad person={PERSON} message="" busy={false} title="Enter your PIN" onBack={() => undefined} onSubmit={async (pin) => (submitted.push(pin), true)} />);
    for (const d of '4829') key(d);
    fireEvent.click(screen.getByRole('button', { name: 'Digit 1' }));
    fireEvent.click(screen.getByRole('button', { name: 'Digit 3' }));
    expect(screen.getByTestId('pin-dots')).toHaveAttribute('data-count', '6');
    expect(document.body.textContent).not.toContain('482913');
    key('Backspace');
    key('3');
    await act(async () => {
      key('Enter');
    });
    expect(submitted).toEqual(['482913']);
    expect(screen.getByTestId('pin-dots')).toHaveAttribute('data-count', '0');
    expect(pageKeys).toEqual([]);
    window.removeEventListener('keydown', page, true);
  });

  it('a turned-off PIN takes no digits and cannot be sent', () => {
    renderHook(() => useTillLock());
    render(<PinPad person={{ ...PERSON, pinOff: true }} message="off" busy={false} title="Enter your PIN" onBack={() => undefined} onSubmit={async () => true} />);
    for (const d of '1234') key(d);
    expect(screen.getByTestId('pin-dots')).toHaveAttribute('data-count', '0');
    expect(screen.getByTestId('pin-submit')).toBeDisabled();
  });
});

it('the locked till makes the workspace underneath inert, and gives it back when unlocked', () => {
  const workspace = document.createElement('div');
  workspace.className = 'dashboard-layout';
  document.body.appendChild(workspace);
  const view = render(<PeopleListLock />);
  expect(workspace).toHaveAttribute('inert');
  expect(screen.getByText('Till locked')).toBeInTheDocument();
  view.unmount();
  expect(workspace).not.toHaveAttribute('inert');
  workspace.remove();
});
