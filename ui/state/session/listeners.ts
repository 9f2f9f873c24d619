/**
 * Document-wide listeners of the till: no context menu, no reload keys, a
 * click anywhere closes the open row menu; the network events; the sync
 * engine's progress and refusal reports. Each installer answers a function
 * that removes what it installed.
 */
import { syncEngine } from '../../sync/syncService';
import { store } from '..';

/** Whether a key press is one the till swallows: F5, Ctrl+r, Ctrl+Shift+I. */
export function isBlockedKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey'>): boolean {
  if (event.key === 'F5') return true;
  if (event.ctrlKey && event.key === 'r') return true;
  return event.ctrlKey && event.shiftKey && event.key === 'I';
}

export function installDocumentListeners(): () => void {
  const onContextMenu = (event: Event) => event.preventDefault();
  const onKeyDown = (event: KeyboardEvent) => {
    if (isBlockedKey(event)) event.preventDefault();
  };
  const onClick = () => store().setOpenRowMenu(null);
  document.addEventListener('contextmenu', onContextMenu);
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('click', onClick);
  return () => {
    document.removeEventListener('contextmenu', onContextMenu);
    document.removeEventListener('keydown', onKeyDown);
    document.removeEventListener('click', onClick);
  };
}

export function installNetworkListeners(): () => void {
  const onOnline = () => {
    store().setOnline(true);
    store().logActivity('Terminal is ONLINE. Ready to sync.');
    syncEngine.pushPending().catch((error: unknown) => console.error('[App] Upload after reconnecting failed:', error));
  };
  const onOffline = () => {
    store().setOnline(false);
    store().logActivity('Terminal is OFFLINE. Running in local SQLite mode.');
  };
  window.addEventListener('online', onOnline);
  window.addEventListener('offline', onOffline);
  return () => {
    window.removeEventListener('online', onOnline);
    window.removeEventListener('offline', onOffline);
  };
}

export { subscribeToEngine } from '../engineEvents';
