/**
 * Quick-sign-in PINs, hashed in the host: `pin_hash` answers libsodium's
 * Argon2id text (a fresh salt each time) and `pin_verify` checks a PIN
 * against it. The page keeps only the hash; the PIN itself is never stored
 * or logged, and the host's failure texts never contain it.
 */
import { invoke } from './bridge';

/** 4 to 6 digits, nothing else. */
export const PIN_PATTERN = /^[0-9]{4,6}$/;

export function isPinShape(pin: string): boolean {
  return PIN_PATTERN.test(pin);
}

/** The hash text of `pin` (4 to 6 digits); rejects with the host's text otherwise. */
export async function hashPin(pin: string): Promise<string> {
  const answer = await invoke<{ hash?: unknown }>('pin_hash', { pin });
  if (!answer || typeof answer.hash !== 'string' || answer.hash === '') throw new Error('The host answered no PIN hash');
  return answer.hash;
}

/** Whether `pin` matches `hash`; false for a hash the host cannot read. */
export async function verifyPin(pin: string, hash: string): Promise<boolean> {
  const answer = await invoke<{ ok?: unknown }>('pin_verify', { pin, hash });
  return answer?.ok === true;
}
