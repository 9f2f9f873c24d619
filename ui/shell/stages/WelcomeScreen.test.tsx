/** The welcome stage: slide 1 first, a step every 6 s, dots that pick a slide, and the way to the sign-in form. */
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { App } from '../App';
import { resetStoreForTests, store } from '../../state';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  localStorage.clear();
  resetStoreForTests();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

it('starts on slide 1, steps every 6 s and wraps after 24 s; a dot shows its slide; the button opens the sign-in form', async () => {
  render(<App />);
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(screen.getByRole('heading', { name: 'Sell Even Without Internet' })).toBeInTheDocument();
  await act(() => vi.advanceTimersByTimeAsync(6000));
  expect(screen.getByRole('heading', { name: 'Track Profit & Stop Losses' })).toBeInTheDocument();
  await act(() => vi.advanceTimersByTimeAsync(18000));
  expect(screen.getByRole('heading', { name: 'Sell Even Without Internet' })).toBeInTheDocument();

  fireEvent.click(screen.getByRole('tab', { name: /Show slide 4/ }));
  expect(screen.getByRole('heading', { name: 'Built For Local Shops' })).toBeInTheDocument();
  expect(screen.getByRole('tab', { name: /Show slide 4/ })).toHaveAttribute('aria-selected', 'true');

  fireEvent.click(screen.getByRole('button', { name: /Sign In to Business/ }));
  expect(store().stage).toBe('login');
  expect(screen.getByRole('heading', { name: 'Sign In' })).toBeInTheDocument();
  // The carousel waits while the sign-in form shows.
  await act(() => vi.advanceTimersByTimeAsync(12000));
  expect(store().slideIndex).toBe(3);
});
