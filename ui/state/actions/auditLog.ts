/**
 * Reading the audit log for the "Audit Log" page: administrators only. The
 * log is read-only from here: nothing edits or deletes an entry.
 */
import { create } from 'zustand';
import { failureText } from '../../data/failure';
import { AuditService, type AuditEntry, type AuditFilter, type AuditPerson } from '../../services/auditService';
import { isAdministrator } from '../cashierAllows';
import { store } from '..';

/** The refusal a cashier gets. */
export const AUDIT_ADMIN_ONLY = 'Only an administrator can read the audit log.';

/** The most entries one read shows. */
export const AUDIT_PAGE_LIMIT = 500;

export interface AuditLogView {
  entries: AuditEntry[];
  /** Everybody the log names, for the user filter. */
  people: AuditPerson[];
  /** True when the filter matched more entries than one read shows (the newest are shown). */
  limited: boolean;
}

export type AuditLogAnswer = { ok: true; view: AuditLogView } | { ok: false; message: string };

/** The entries matching `filter`, newest first, with the people for the filter; refused for anybody but an administrator. Never throws. */
export async function loadAuditLog(filter: Omit<AuditFilter, 'limit'>): Promise<AuditLogAnswer> {
  if (!isAdministrator(store().user)) return { ok: false, message: AUDIT_ADMIN_ONLY };
  try {
    const [entries, people] = await Promise.all([AuditService.list({ ...filter, limit: AUDIT_PAGE_LIMIT + 1 }), AuditService.people()]);
    return { ok: true, view: { entries: entries.slice(0, AUDIT_PAGE_LIMIT), people, limited: entries.length > AUDIT_PAGE_LIMIT } };
  } catch (error) {
    console.error('Failed to read the audit log:', error);
    return { ok: false, message: `The audit log could not be read: ${failureText(error)}` };
  }
}

interface AuditView extends AuditLogView {
  /** The refusal or failure of the last read; '' after a good one. */
  message: string;
  loading: boolean;
  /** True once a read answered (an empty list then means nothing matched). */
  loaded: boolean;
  /** Reads the log for `filter`; an answer overtaken by a newer read is dropped. */
  load: (filter: Omit<AuditFilter, 'limit'>) => Promise<void>;
  /** Forgets what was read (the page leaves). */
  reset: () => void;
}

const EMPTY_VIEW = { entries: [], people: [], limited: false, message: '', loading: false, loaded: false };
let latest = 0;

/** The audit page's view: what the last read brought. */
export const useAuditView = create<AuditView>()((set) => ({
  ...EMPTY_VIEW,
  load: async (filter) => {
    const request = ++latest;
    set({ loading: true });
    const answer = await loadAuditLog(filter);
    if (request !== latest) return;
    if (answer.ok) set({ ...answer.view, message: '', loading: false, loaded: true });
    else set({ ...EMPTY_VIEW, message: answer.message });
  },
  reset: () => {
    latest += 1;
    set(EMPTY_VIEW);
  },
}));
