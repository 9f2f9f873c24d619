/**
 * The bridge's test door for tests above the data layer: a test installs its
 * own host (answering some commands itself, forwarding the rest to the real
 * SQL runner) and goes back with `installInvoke(null)`.
 */
export { installInvoke, type InvokeFn } from '../data/bridge';
