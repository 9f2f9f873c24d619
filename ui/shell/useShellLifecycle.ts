/**
 * The shell's reactions, as one hook the root component calls once: the
 * stored sign-in check, the document and network listeners, the welcome
 * carousel's timer, and the workspace's start sequence and page reactions.
 */
import { useEffect } from 'react';
import { useStore, store } from '../state';
import { installDocumentListeners, installNetworkListeners, subscribeToEngine } from '../state/session/listeners';
import { checkStoredSignIn } from '../state/session/storedSignIn';
import { loadDashboardOnOpen, runWorkspaceStart, stopWorkspaceTimers } from '../state/session/workspaceStart';

export const SLIDE_INTERVAL_MS = 6000;
export const SLIDE_COUNT = 4;

export function useShellLifecycle(): void {
  const stage = useStore((s) => s.stage);
  const activeBranch = useStore((s) => s.activeBranch);
  const branches = useStore((s) => s.branches);
  const page = useStore((s) => s.page);

  useEffect(() => {
    const removeDocument = installDocumentListeners();
    const removeEngine = subscribeToEngine();
    void checkStoredSignIn();
    const removeNetwork = installNetworkListeners();
    return () => {
      removeDocument();
      removeEngine();
      removeNetwork();
    };
  }, []);

  useEffect(() => {
    if (stage !== 'welcome') return undefined;
    const timer = setInterval(() => store().setSlideIndex((store().slideIndex + 1) % SLIDE_COUNT), SLIDE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [stage]);

  useEffect(() => {
    if (stage === 'dashboard') void loadDashboardOnOpen();
  }, [stage]);

  useEffect(() => {
    if (stage !== 'dashboard') return undefined;
    let current = true;
    stopWorkspaceTimers();
    void runWorkspaceStart(() => current);
    return () => {
      current = false;
      stopWorkspaceTimers();
    };
  }, [stage, activeBranch]);

  useEffect(() => {
    if (stage !== 'dashboard') return undefined;
    store().startBackupSchedule();
    return () => store().stopBackupSchedule();
  }, [stage]);

  useEffect(() => {
    if (stage === 'dashboard' && branches.length > 0) void store().loadBranchStats();
  }, [stage, branches]);

  useEffect(() => {
    if (stage !== 'dashboard') return;
    if (page === 'POS / Transactions' || page === 'Customers') {
      void store().loadRecentTransactions();
      void store().loadLocalProducts();
      void store().loadCustomers();
    }
    if (page !== 'POS / Transactions') store().setFocusMode(false);
  }, [stage, page]);
}
