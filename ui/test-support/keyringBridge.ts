/**
 * The bridge of a test on the real SQL plug-in with the credential store held
 * in `keyring` (secret name -> value): secret_get, secret_set and
 * secret_delete answer from the map, every other command goes to the runner.
 */
import type { InvokeFn } from '../data/bridge';
import type { SqlRunner } from './sqlRunner';

export function keyringBridge(runner: SqlRunner, keyring: Map<string, string>): InvokeFn {
  return async (command, args = {}) => {
    const name = String(args.name ?? '');
    if (command === 'secret_get') return keyring.get(name) ?? null;
    if (command === 'secret_set') {
      keyring.set(name, String(args.value));
      return null;
    }
    if (command === 'secret_delete') return keyring.delete(name);
    return runner.invoke(command, args);
  };
}
