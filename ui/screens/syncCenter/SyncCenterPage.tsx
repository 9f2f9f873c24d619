/** The "SQLite Sync Center" page: the link to the cloud, the queue, the branches and the log. */
import { RefreshCw } from 'lucide-react';
import { BranchCards } from './BranchCards';
import { DownloadProgress } from './DownloadProgress';
import { LastSyncSummary } from './LastSyncSummary';
import { LogStream } from './LogStream';
import { RefusedRecords } from './RefusedRecords';
import { SyncKpiCards } from './SyncKpiCards';
import { SyncOperations } from './SyncOperations';
import './syncCenter.css';

export function SyncCenterPage() {
  return (
    <section className="page sync-center-page">
      <header className="page-header-card">
        <div className="page-header-icon">
          <RefreshCw size={24} aria-hidden />
        </div>
        <div>
          <h2>SQLite database Engine &amp; Synchronization Center</h2>
          <p>Monitor transactions stored locally and trigger synchronization pushes/pulls</p>
        </div>
      </header>
      <SyncKpiCards />
      <DownloadProgress />
      <LastSyncSummary />
      <RefusedRecords />
      <BranchCards />
      <SyncOperations />
      <LogStream />
    </section>
  );
}
