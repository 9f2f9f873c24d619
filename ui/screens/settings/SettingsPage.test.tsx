/** The Settings page: the typed cloud address is applied with one trailing slash dropped; a blank one changes nothing. */
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiService } from '../../sync/apiService';
import { resetStoreForTests, store } from '../../state';
import { SettingsPage } from './SettingsPage';
import { saveApiBaseUrl } from '../../state/actions/serverAddress';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  localStorage.clear();
  ApiService.setBaseUrl('http://127.0.0.1:8787/api');
  resetStoreForTests();
});
afterEach(() => vi.restoreAllMocks());

describe('saveApiBaseUrl', () => {
  it.each([
    ['  http://10.0.0.5:8000/api/  ', 'http://10.0.0.5:8000/api'],
    ['http://10.0.0.5:8000/api//', 'http://10.0.0.5:8000/api/'],
    ['https://cloud.shop.ng/api', 'https://cloud.shop.ng/api'],
  ])('%j → %j, stored and used', (typed, applied) => {
    saveApiBaseUrl(typed);
    expect(ApiService.getBaseUrl()).toBe(applied);
    expect(localStorage.getItem('tillwise_api_url')).toBe(applied);
  });

  it.each(['', '   '])('a blank text %j does nothing', (typed) => {
    saveApiBaseUrl(typed);
    expect(ApiService.getBaseUrl()).toBe('http://127.0.0.1:8787/api');
  });
});

describe('the page', () => {
  it('applies the typed address and keeps the text as typed', async () => {
    const user = userEvent.setup();
    store().setApiUrlText(ApiService.getBaseUrl());
    render(<SettingsPage />);
    expect(screen.getByText('Terminal Connection Setup')).toBeInTheDocument();
    const field = screen.getByLabelText('API Base Host Connection URL');
    expect(field).toHaveValue('http://127.0.0.1:8787/api');
    await user.clear(field);
    await user.type(field, 'http://192.168.1.20:8787/api/');
    await user.click(screen.getByRole('button', { name: /Update Terminal Configuration/ }));
    expect(ApiService.getBaseUrl()).toBe('http://192.168.1.20:8787/api');
    expect(field).toHaveValue('http://192.168.1.20:8787/api/');
  });
});
