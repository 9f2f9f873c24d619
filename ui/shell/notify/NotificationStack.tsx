/** The notification stack at the top right: one card per notification, closed by hand or after 4 seconds. */
import { AlertTriangle, CheckCircle2, Info, X, XCircle } from 'lucide-react';
import { useStore } from '../../state';
import type { ToastType } from '../../state/types';

const ICONS: Record<ToastType, typeof Info> = {
  success: CheckCircle2,
  error: XCircle,
  warning: AlertTriangle,
  info: Info,
};

export function NotificationStack() {
  const notifications = useStore((s) => s.notifications);
  const dismiss = useStore((s) => s.dismissToast);
  return (
    <div className="toast-stack" aria-live="polite">
      {notifications.map((toast) => {
        const Icon = ICONS[toast.type] ?? Info;
        return (
          <div key={toast.id} className={`toast-message ${toast.type}`} role={toast.type === 'error' ? 'alert' : 'status'}>
            <Icon size={16} className="toast-icon" aria-hidden />
            <span className="toast-text">{toast.message}</span>
            <button type="button" className="toast-close" aria-label="Close notification" onClick={() => dismiss(toast.id)}>
              <X size={14} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
