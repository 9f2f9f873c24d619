// Reading the reference cloud server's books from a journey: its test-hook
// counts and, read-only, rows of its own database.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

/** The cloud's record counts per table, its customers and any local_uuid held twice (the "/__test/counts" hook). */
export async function cloudCounts(h) {
  const answer = await fetch(`${h.cloud.url}/__test/counts`);
  assert.equal(answer.status, 200);
  return (await answer.json()).data;
}

/** Rows of the cloud's own database, read with the sqlite3 shell (read-only). */
export function cloudRows(h, query) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', path.join(h.home, 'cloud.db'), query]).toString().trim();
  return out ? JSON.parse(out) : [];
}
