/**
 * The session generation: a number that changes whenever a signed-in
 * session begins or ends. Work that awaits (a reload, a profile read, an
 * engine event's follow-up) takes `sessionGuard()` before it starts and
 * writes into the store only while the guard still answers true, so nothing
 * of one person's session lands in the next one's.
 */
let generation = 0;

/** The current generation. */
export function currentGeneration(): number {
  return generation;
}

/** Starts a new generation (a session began or ended); answers it. */
export function nextGeneration(): number {
  generation += 1;
  return generation;
}

/** A check that answers true while the generation in force when it was taken is still current. */
export function sessionGuard(): () => boolean {
  const taken = generation;
  return () => taken === generation;
}
