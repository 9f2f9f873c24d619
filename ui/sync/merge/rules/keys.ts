/**
 * Which local key a downloaded record takes, and so which local row it
 * replaces: every download writes with INSERT OR REPLACE on the table's key.
 */
import { nonEmptyText } from './values';

let lastStamp = 0;
let sequence = 0;

/**
 * A new key for a downloaded record that came without one: a version-4 UUID
 * text like every other key, whose leading digits grow with each key made
 * (milliseconds and a counter) and whose remaining 62 bits are random. Keys
 * made in a row sort together, so a download's inserts land at the end of
 * the key index instead of dirtying a random page for every row.
 */
export function newMergeKey(): string {
  const now = Date.now();
  if (now > lastStamp) {
    lastStamp = now;
    sequence = 0;
  } else {
    sequence += 1;
    if (sequence > 0xfff) {
      lastStamp += 1;
      sequence = 0;
    }
  }
  const time = lastStamp.toString(16).padStart(12, '0').slice(-12);
  const random = (digits: number) =>
    Array.from({ length: digits }, () => Math.floor(Math.random() * 16).toString(16)).join('');
  const variant = ((Math.floor(Math.random() * 4)) | 8).toString(16);
  return `${time.slice(0, 8)}-${time.slice(8, 12)}-4${sequence.toString(16).padStart(3, '0')}-${variant}${random(3)}-${random(12)}`;
}

/** Cloud id → local key of the rows that already carry a cloud id, as read before a merge. */
export type RemoteKeyMap = ReadonlyMap<string, string>;

export function remoteKeyMap(rows: Array<{ remote_id: unknown; local_uuid: unknown }>): Map<string, string> {
  const map = new Map<string, string>();
  for (const row of rows) {
    if (row.remote_id !== null && row.remote_id !== undefined) map.set(String(row.remote_id), String(row.local_uuid));
  }
  return map;
}

/** Sales, returns, estimates, credit payments: the cloud's local_uuid, else the row holding its id, else a new key. */
export function transactionKey(record: { id?: unknown; local_uuid?: unknown }, byRemoteId: RemoteKeyMap, newKey: () => string): string {
  const sent = nonEmptyText(record.local_uuid);
  if (sent) return sent;
  const known = record.id === undefined || record.id === null ? undefined : byRemoteId.get(String(record.id));
  return known ?? newKey();
}

/** Lines, payments and allocation links: the cloud's local_uuid, else a new key. */
export function childKey(record: { local_uuid?: unknown }, newKey: () => string): string {
  return nonEmptyText(record.local_uuid) ?? newKey();
}

/**
 * Deposits, previous-credit payments and expense records: the cloud's
 * local_uuid, else the row that already holds its id (so an uploaded record
 * sent back without its key is not stored twice), else "remote-" + id.
 */
export function ledgerKey(record: { id?: unknown; local_uuid?: unknown }, byRemoteId: RemoteKeyMap): string {
  const sent = nonEmptyText(record.local_uuid);
  if (sent) return sent;
  const known = record.id === undefined || record.id === null ? undefined : byRemoteId.get(String(record.id));
  return known ?? `remote-${String(record.id)}`;
}
