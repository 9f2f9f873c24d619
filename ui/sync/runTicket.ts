/**
 * One upload or download run as the engine sees it: the guard it holds, the
 * session generation it started in, and whether it was called off. A run
 * reports, sets the status and stores through its ticket, which lets
 * nothing through once the generation has passed.
 */
import type { SyncEvent } from './events';
import type { SyncStatus } from './protocol';

/** The part of the engine a run reports to. */
export interface RunOwner {
  readonly generation: number;
  emit(event: SyncEvent, generation: number): void;
  setStatus(status: SyncStatus, generation: number): void;
}

export type RunKind = 'upload' | 'download';

/** One upload or download run: the guard it holds, the generation it belongs to, and whether it was called off. */
export class RunTicket {
  cancelled = false;
  /** Aborts the run's request in flight when the run is called off. */
  readonly abort = new AbortController();

  constructor(
    private readonly core: RunOwner,
    readonly kind: RunKind,
    readonly generation: number,
  ) {}

  /** True while the run's generation is the current one. */
  current(): boolean {
    return this.generation === this.core.generation;
  }

  /** True while the run may still write storage keys and merge: its generation is current and it was not called off. */
  live(): boolean {
    return !this.cancelled && this.current();
  }

  /** Reports an event, unless the run's generation has passed. */
  emit(event: SyncEvent): void {
    this.core.emit(event, this.generation);
  }

  /** Sets the status, unless the run's generation has passed. */
  setStatus(status: SyncStatus): void {
    this.core.setStatus(status, this.generation);
  }

  cancel(): void {
    if (this.cancelled) return;
    this.cancelled = true;
    this.abort.abort();
  }
}
