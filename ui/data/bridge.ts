/**
 * The one door from the interface to the native host.
 *
 * In the window the host injects `window.__TILLWISE_IPC__`, whose `invoke`
 * posts the call to the host and resolves with the host's answer. In Node
 * tests the stdio bridge runner installs its own `invoke` through
 * `installInvoke`, so the data layer runs unchanged against the real SQL
 * plug-in in both places. Failures pass through unchanged: SQL errors are
 * plain texts.
 */
export type InvokeFn = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

declare global {
  interface Window {
    __TILLWISE_IPC__?: { invoke: InvokeFn };
  }
}

let installed: InvokeFn | null = null;

/** Replaces the host bridge (test runners only). Pass null to go back to the host. */
export function installInvoke(fn: InvokeFn | null): void {
  installed = fn;
}

/** Calls a host command; rejects with the host's error value unchanged. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (installed) return installed(command, args) as Promise<T>;
  const ipc = typeof window !== 'undefined' ? window.__TILLWISE_IPC__ : undefined;
  if (!ipc) return Promise.reject('host bridge not available');
  return ipc.invoke(command, args) as Promise<T>;
}
