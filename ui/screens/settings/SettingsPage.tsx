/** The "Client Settings" page: the address of the shop's cloud. */
import { Server, Settings } from 'lucide-react';
import { BackupSection } from './BackupSection';
import { ServerAddressForm } from './ServerAddressForm';
import { QuickSignInSection } from './QuickSignInSection';

export function SettingsPage() {
  return (
    <section className="page settings-page">
      <header className="page-header-card">
        <div className="page-header-icon">
          <Settings size={24} aria-hidden />
        </div>
        <div>
          <h2>Terminal Connection Setup</h2>
          <p>Manage Laravel connection preferences for cloud synchronization</p>
        </div>
      </header>
      <div className="card settings-card">
        <h3 className="card-title">
          <Server size={18} aria-hidden /> Laravel Server Target
        </h3>
        <ServerAddressForm />
      </div>
      <QuickSignInSection />
      <BackupSection />
    </section>
  );
}
