/**
 * A window over the page: a dimmed backdrop (a click on it closes the
 * window when `onClose` is given), a card with an optional icon and title,
 * the body, and an optional footer of buttons.
 */
import type { ReactNode } from 'react';
import { X } from 'lucide-react';
import './modal.css';

export interface ModalProps {
  title?: ReactNode;
  icon?: ReactNode;
  onClose?: () => void;
  footer?: ReactNode;
  children: ReactNode;
  /** Extra class on the card, for its width and look. */
  className?: string;
  /** The accessible name when the title is not text. */
  label?: string;
}

export function Modal({ title, icon, onClose, footer, children, className, label }: ModalProps) {
  return (
    <div className="tw-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose?.()}>
      <div className={`tw-modal ${className ?? ''}`} role="dialog" aria-modal="true" aria-label={label ?? (typeof title === 'string' ? title : undefined)}>
        {title !== undefined && (
          <div className="tw-modal-head">
            {icon}
            <h3>{title}</h3>
            {onClose && (
              <button type="button" className="tw-icon-button" onClick={onClose} aria-label="Close window" title="Close">
                <X size={18} />
              </button>
            )}
          </div>
        )}
        <div className="tw-modal-body">{children}</div>
        {footer && <div className="tw-modal-foot">{footer}</div>}
      </div>
    </div>
  );
}
