/** The document listeners: no context menu, no reload keys, a click closes the row menu; the network events. */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetStoreForTests, store } from '..';
import { installDocumentListeners, installNetworkListeners, isBlockedKey } from './listeners';

describe('blocked keys', () => {
  it.each([
    [{ key: 'F5', ctrlKey: false, shiftKey: false }, true],
    [{ key: 'r', ctrlKey: true, shiftKey: false }, true],
    [{ key: 'I', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'R', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'R', ctrlKey: true, shiftKey: false }, false],
    [{ key: 'r', ctrlKey: false, shiftKey: false }, false],
    [{ key: 'I', ctrlKey: false, shiftKey: true }, false],
    [{ key: 'Enter', ctrlKey: false, shiftKey: false }, false],
  ])('%j → %s', (event, blocked) => expect(isBlockedKey(event)).toBe(blocked));
});

describe('installed on the document', () => {
  let remove: () => void;
  beforeEach(() => {
    resetStoreForTests();
    remove = installDocumentListeners();
  });
  afterEach(() => remove());

  it('cancels the context menu and the reload keys, lets other keys pass, and a click closes the row menu', () => {
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    const f5 = new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true });
    document.body.dispatchEvent(f5);
    expect(f5.defaultPrevented).toBe(true);
    const typing = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true });
    document.body.dispatchEvent(typing);
    expect(typing.defaultPrevented).toBe(false);
    store().setOpenRowMenu('sale-1');
    document.body.click();
    expect(store().openRowMenu).toBeNull();
  });
});

describe('network events', () => {
  it('offline and online set the flag and write the log lines; coming online starts an upload', async () => {
    resetStoreForTests();
    const { syncEngine } = await import('../../sync/syncService');
    const push = vi.spyOn(syncEngine, 'pushPending').mockResolvedValue(null);
    const remove = installNetworkListeners();
    window.dispatchEvent(new Event('offline'));
    expect(store().online).toBe(false);
    expect(store().activityLog[0].event).toBe('Terminal is OFFLINE. Running in local SQLite mode.');
    window.dispatchEvent(new Event('online'));
    expect(store().online).toBe(true);
    expect(store().activityLog[0].event).toBe('Terminal is ONLINE. Ready to sync.');
    expect(push).toHaveBeenCalledTimes(1);
    remove();
    push.mockRestore();
  });
});
