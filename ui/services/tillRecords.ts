/**
 * Which records were made on this till. A record still queued for upload
 * (`sync_status` 0) is always this till's: a download writes 1. Once
 * uploaded it carries 1 like a downloaded one, so the upload notes the
 * local_uuids the cloud accepted in the side file's `till_uploaded` before
 * it marks the till's rows in step: a till killed between the two still
 * knows them, and the set holds each uuid once however often it is noted.
 */
import { insertRowStatements } from '../data/bulkInsert';
import { getTillDatabase, runTillSerializedBatch } from '../data/tillFile';
import { nowIso } from '../data/time';

/** A record the cloud accepted from this till: its local_uuid and its kind ("sale", "return", "credit_payment", ...). */
export interface UploadedRecord {
  localUuid: string;
  kind: string;
}

/**
 * Notes records as uploaded from this till, in one side-file transaction.
 * The upload calls it with the accepted records before it marks them
 * synced. Records already noted stay as they were; empty keys are skipped.
 */
export async function noteUploadedHere(records: readonly UploadedRecord[]): Promise<void> {
  const rows = records.filter((r) => typeof r.localUuid === 'string' && r.localUuid !== '');
  if (rows.length === 0) return;
  const at = nowIso();
  await runTillSerializedBatch(() =>
    insertRowStatements(
      'INSERT OR IGNORE INTO till_uploaded (local_uuid, kind, uploaded_at) VALUES',
      rows.map((r) => [r.localUuid, r.kind ?? null, at]),
    ),
  );
}

/** Of the given local_uuids, those this till noted as uploaded from here. */
export async function uploadedHereAmong(uuids: readonly string[]): Promise<Set<string>> {
  const found = new Set<string>();
  if (uuids.length === 0) return found;
  const db = await getTillDatabase();
  for (let start = 0; start < uuids.length; start += 500) {
    const part = uuids.slice(start, start + 500);
    const rows = await db.select<{ local_uuid: string }>(
      `SELECT local_uuid FROM till_uploaded WHERE local_uuid IN (${part.map(() => '?').join(', ')})`,
      [...part],
    );
    for (const row of rows) found.add(row.local_uuid);
  }
  return found;
}
