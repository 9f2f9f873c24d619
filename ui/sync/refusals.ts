/**
 * Records the cloud refused. A refused record stays queued and goes again
 * with every run; this list says which ones keep coming back and why, so the
 * Sync Center can show them. It is kept in memory and under
 * "tillwise_sync_refusals" in browser storage (it describes the till's own
 * queue, so it survives a sign-out and a restart). An entry goes when its
 * record is accepted, or when the record is no longer queued at all.
 */
import { STORAGE_KEYS, readStored, writeStoredJson } from '../data/storageKeys';
import type { PendingEntryType, PendingSyncEntry } from './protocol';

/** One record the cloud refused at its last attempt. */
export interface RefusedEntry {
  /** The entry type, e.g. "sale" or "customer_update". */
  kind: PendingEntryType | string;
  /** The record's `local_uuid`; a customer edited here that has none goes by its id. */
  localKey: string;
  /** When the cloud refused it (ISO 8601, UTC). */
  time: string;
  /** The record's amount in naira, or null for records without one (customers). */
  amount: number | null;
  /** The cloud's reason, as it gave it. */
  reason: string;
}

let entries: RefusedEntry[] | null = null;

function load(): RefusedEntry[] {
  if (entries) return entries;
  entries = [];
  const stored = readStored(STORAGE_KEYS.syncRefusals);
  if (stored) {
    try {
      const parsed: unknown = JSON.parse(stored);
      if (Array.isArray(parsed)) entries = parsed as RefusedEntry[];
    } catch {
      // A damaged list is dropped; the next refusal writes a fresh one.
    }
  }
  return entries;
}

function save(next: RefusedEntry[]): void {
  entries = next;
  writeStoredJson(STORAGE_KEYS.syncRefusals, next);
}

/** The key a queued entry is listed under. */
export function localKeyOf(entry: Pick<PendingSyncEntry, 'local_uuid' | 'data'>): string {
  if (entry.local_uuid) return entry.local_uuid;
  const id = (entry.data as { id?: unknown }).id;
  return id === undefined || id === null ? '' : String(id);
}

/** The amount a queued entry moves, for the list. */
export function entryAmount(entry: PendingSyncEntry): number | null {
  const data = entry.data as Record<string, unknown>;
  const value = { sale: data.total_amount, return: data.total_refund, estimate: data.total_amount, credit_payment: data.total_payment }[
    entry.type as string
  ] ?? data.amount;
  const amount = Number(value);
  return value === undefined || value === null || !Number.isFinite(amount) ? null : amount;
}

/** The refused records, oldest refusal first. */
export function refusedEntries(): RefusedEntry[] {
  return [...load()];
}

/** Lists a refusal, replacing an earlier one of the same record. */
export function noteRefusal(entry: RefusedEntry): void {
  save([...load().filter((e) => !(e.kind === entry.kind && e.localKey === entry.localKey)), entry]);
}

/** Drops the record's refusal once the cloud accepted it. Returns whether the list changed. */
export function clearRefusal(kind: string, localKey: string): boolean {
  const list = load();
  const next = list.filter((e) => !(e.kind === kind && e.localKey === localKey));
  if (next.length === list.length) return false;
  save(next);
  return true;
}

/**
 * Drops refusals of records that are no longer queued: neither in `queue`
 * nor among `alsoQueued` (records queued outside it, by kind and key).
 * Returns whether the list changed.
 */
export function keepQueuedOnly(queue: PendingSyncEntry[], alsoQueued: ReadonlyArray<{ kind: string; localKey: string }> = []): boolean {
  const queued = new Set(queue.map((entry) => `${entry.type}\u0000${localKeyOf(entry)}`));
  for (const { kind, localKey } of alsoQueued) queued.add(`${kind}\u0000${localKey}`);
  const list = load();
  const next = list.filter((e) => queued.has(`${e.kind}\u0000${e.localKey}`));
  if (next.length === list.length) return false;
  save(next);
  return true;
}

/** Test runners only: forgets the list held in memory (storage is left as it is). */
export function forgetRefusalsForTests(): void {
  entries = null;
}
