/**
 * Catches a failure while a part of the window draws and shows what failed
 * with a way back, instead of leaving the window blank. `onReset` runs
 * before the part is drawn again ("Try again"); "Reload the till" reloads
 * the whole page, which keeps every record (they are all in the database).
 * `resetKey` draws the part afresh when it changes (another page chosen).
 */
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { AlertTriangle, RefreshCw, RotateCcw } from 'lucide-react';
import './errorBoundary.css';

interface Props {
  /** What the part is called on screen, e.g. "The POS page". */
  name: string;
  children: ReactNode;
  resetKey?: unknown;
  onReset?: () => void;
}

interface State {
  error: Error | null;
  key: unknown;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, key: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return props.resetKey !== state.key ? { key: props.resetKey, error: null } : null;
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error(`[App] ${this.props.name} failed to draw:`, error, info.componentStack);
  }

  private retry = (): void => {
    this.props.onReset?.();
    this.setState({ error: null });
  };

  render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="error-boundary" role="alert">
        <AlertTriangle size={28} aria-hidden />
        <h2>{this.props.name} could not be shown</h2>
        <p className="error-boundary-message">{error.message || 'Unknown error'}</p>
        <p>Your sales and records are safe on this till.</p>
        <div className="error-boundary-actions">
          <button type="button" className="btn btn-primary" onClick={this.retry}>
            <RotateCcw size={16} aria-hidden /> Try again
          </button>
          <button type="button" className="btn btn-secondary" onClick={() => window.location.reload()}>
            <RefreshCw size={16} aria-hidden /> Reload the till
          </button>
        </div>
      </div>
    );
  }
}
