/**
 * "Audit Log": the sensitive actions taken at this till (deleted
 * transactions, returns, discounts, emptied carts, refused sign-ins,
 * restores, address changes, shifts over or short), newest first, filtered
 * by day, person and kind. Administrators only; nothing here edits or
 * deletes an entry.
 */
import { useEffect, useState } from 'react';
import { RefreshCw, ShieldCheck } from 'lucide-react';
import type { AuditEntry } from '../../services/auditService';
import { isAdministrator, useStore } from '../../state';
import { AUDIT_PAGE_LIMIT, useAuditView } from '../../state/actions/auditLog';
import { AUDIT_KIND_LABELS, EMPTY_AUDIT_FILTER, detailPairs, entryTime, filterOf, filterProblem, kindLabel, type AuditFilterForm } from './auditRules';
import './audit.css';

function AuditRow({ entry }: { entry: AuditEntry }) {
  const pairs = detailPairs(entry.details);
  return (
    <li className="audit-row">
      <div className="audit-row-head">
        <span className={`audit-kind audit-kind-${entry.kind}`}>{kindLabel(entry.kind)}</span>
        <time dateTime={entry.created_at}>{entryTime(entry.created_at)}</time>
      </div>
      <p className="audit-summary">{entry.summary}</p>
      <div className="audit-who">
        {entry.user_name ?? 'Nobody signed in'}
        {entry.branch_id !== null && <span> · Branch {entry.branch_id}</span>}
        {entry.sync_status === 0 && <span className="audit-pending"> · not uploaded yet</span>}
      </div>
      {pairs.length > 0 && (
        <dl className="audit-details">
          {pairs.map(([label, value]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
    </li>
  );
}

export function AuditLogPage() {
  const user = useStore((s) => s.user);
  const admin = isAdministrator(user);
  const [form, setForm] = useState<AuditFilterForm>(EMPTY_AUDIT_FILTER);
  const { entries, people, limited, message, loading, loaded, load, reset } = useAuditView();
  const problem = filterProblem(form);

  useEffect(() => {
    if (admin && filterProblem(form) === null) void load(filterOf(form));
  }, [admin, form, load]);
  // What was read leaves with the page.
  useEffect(() => reset, [reset]);

  if (!admin) {
    return (
      <section className="page audit-page">
        <p className="audit-refused" role="alert">
          Only an administrator can read the audit log.
        </p>
      </section>
    );
  }

  const change = (changes: Partial<AuditFilterForm>) => setForm((current) => ({ ...current, ...changes }));
  return (
    <section className="page audit-page" aria-label="Audit Log">
      <header className="audit-header">
        <ShieldCheck size={26} className="audit-title-icon" aria-hidden />
        <div>
          <h2>Audit Log</h2>
          <p>Sensitive actions taken at this till, newest first. Entries cannot be changed or removed.</p>
        </div>
      </header>
      <form className="audit-filters" aria-label="Audit filters" onSubmit={(e) => e.preventDefault()}>
        <label>
          From
          <input type="date" className={form.from === '' ? 'audit-date-unset' : undefined} value={form.from} onChange={(e) => change({ from: e.target.value })} />
        </label>
        <label>
          To
          <input type="date" className={form.to === '' ? 'audit-date-unset' : undefined} value={form.to} onChange={(e) => change({ to: e.target.value })} />
        </label>
        <label>
          User
          <select value={form.user} onChange={(e) => change({ user: e.target.value })}>
            <option value="">Everybody</option>
            {people.map((p) => (
              <option key={p.userId} value={String(p.userId)}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Kind
          <select value={form.kind} onChange={(e) => change({ kind: e.target.value })}>
            <option value="">Every kind</option>
            {Object.entries(AUDIT_KIND_LABELS).map(([kind, label]) => (
              <option key={kind} value={kind}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <div className="audit-filter-buttons">
          <button type="button" className="tw-button" onClick={() => setForm(EMPTY_AUDIT_FILTER)}>
            Clear filters
          </button>
          <button type="button" className="tw-button" disabled={problem !== null} onClick={() => void load(filterOf(form))} aria-label="Reload the audit log">
            <RefreshCw size={16} className={loading ? 'tw-spin' : undefined} aria-hidden /> Reload
          </button>
        </div>
      </form>
      {problem && (
        <p className="audit-problem" role="alert">
          {problem}
        </p>
      )}
      {message && (
        <p className="audit-problem" role="alert">
          {message}
        </p>
      )}
      <p className="audit-count">
        {entries.length === 1 ? '1 entry' : `${entries.length} entries`}
        {limited && ` (the newest ${AUDIT_PAGE_LIMIT}; narrow the filter to see older ones)`}
      </p>
      {loaded && entries.length === 0 ? (
        <p className="audit-empty">No entries match the filter.</p>
      ) : (
        <ol className="audit-list" aria-label="Audit entries">
          {entries.map((entry) => (
            <AuditRow key={entry.local_uuid} entry={entry} />
          ))}
        </ol>
      )}
    </section>
  );
}
