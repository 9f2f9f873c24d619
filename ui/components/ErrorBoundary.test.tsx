/** A part that fails to draw shows what failed and a way back; the rest of the window stays. */
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';

let broken = true;
function Fragile() {
  if (broken) throw new Error('branches.map is not a function');
  return <p>drawn again</p>;
}

function Frame() {
  const [page, setPage] = useState('POS');
  return (
    <div>
      <nav>
        <button type="button" onClick={() => setPage('Dashboard')}>
          go to dashboard
        </button>
      </nav>
      <ErrorBoundary name={`The ${page} page`} resetKey={page}>
        {page === 'POS' ? <Fragile /> : <p>dashboard</p>}
      </ErrorBoundary>
    </div>
  );
}

describe('error boundary', () => {
  it('shows the failure in place of the page, keeps the frame, and draws again on "Try again" or another page', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    broken = true;
    render(<Frame />);
    expect(screen.getByRole('alert').textContent).toContain('The POS page could not be shown');
    expect(screen.getByText('branches.map is not a function')).toBeTruthy();
    expect(screen.getByText('go to dashboard')).toBeTruthy();

    // Still failing: "Try again" shows the failure again rather than a blank page.
    await userEvent.click(screen.getByRole('button', { name: /Try again/ }));
    expect(screen.getByRole('alert')).toBeTruthy();

    broken = false;
    await userEvent.click(screen.getByRole('button', { name: /Try again/ }));
    expect(screen.getByText('drawn again')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();

    broken = true;
    await userEvent.click(screen.getByText('go to dashboard'));
    expect(screen.getByText('dashboard')).toBeTruthy();
  });
});
