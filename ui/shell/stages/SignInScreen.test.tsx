/**
 * The sign-in card and the cloud address: it always names the host the
 * password goes to, warns when that would be unencrypted, lets a new till set
 * the address, shows it read-only once the till has signed in to its cloud,
 * and keeps "Server settings" shut while a sign-in runs.
 */
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiService } from '../../sync/apiService';
import { resetStoreForTests, store } from '../../state';
import { markCloudBound } from '../../state/actions/serverAddress';
import { SignInScreen } from './SignInScreen';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  localStorage.clear();
  ApiService.setBaseUrl('https://cloud.mamankechi.ng/api');
  resetStoreForTests();
  store().setApiUrlText(ApiService.getBaseUrl());
});
afterEach(() => vi.restoreAllMocks());

const target = () => screen.getByTestId('sign-in-target');

describe('the sign-in card', () => {
  it.each([
    ['https://cloud.mamankechi.ng/api', 'cloud.mamankechi.ng', false],
    ['http://192.168.1.20:8787/api', '192.168.1.20:8787', false],
    ['http://cloud.mamankechi.ng/api', 'cloud.mamankechi.ng', true],
    ['http://102.89.4.7:8000/api', '102.89.4.7:8000', true],
  ])('with the address %s names %s (warning: %s)', (address, host, warned) => {
    ApiService.setBaseUrl(address);
    render(<SignInScreen />);
    expect(target()).toHaveTextContent(`Your password will be sent to ${host}`);
    const warning = screen.queryByTestId('sign-in-unencrypted');
    if (warned) expect(warning).toHaveTextContent('passwords and sales travel unencrypted');
    else expect(warning).toBeNull();
  });

  it('on a new till the server settings set the address, and the card names the new host', async () => {
    const user = userEvent.setup();
    render(<SignInScreen />);
    await user.click(screen.getByRole('button', { name: /Server settings/ }));
    const field = screen.getByLabelText('API Base Host Connection URL');
    expect(field).not.toHaveAttribute('readonly');
    await user.clear(field);
    await user.type(field, 'http://shop-server.example.com/api');
    expect(target()).toHaveTextContent('cloud.mamankechi.ng');
    await user.click(screen.getByRole('button', { name: /Update Terminal Configuration/ }));
    expect(ApiService.getBaseUrl()).toBe('http://shop-server.example.com/api');
    expect(target()).toHaveTextContent('Your password will be sent to shop-server.example.com');
    expect(screen.getByTestId('sign-in-unencrypted')).toBeInTheDocument();
  });

  it('once the till has signed in to its cloud, the server settings only show the address', async () => {
    const user = userEvent.setup();
    markCloudBound();
    render(<SignInScreen />);
    await user.click(screen.getByRole('button', { name: /Server settings/ }));
    const field = screen.getByLabelText('API Base Host Connection URL');
    expect(field).toHaveAttribute('readonly');
    await user.type(field, 'http://evil.example.com');
    expect(field).toHaveValue('https://cloud.mamankechi.ng/api');
    expect(screen.queryByRole('button', { name: /Update Terminal Configuration/ })).toBeNull();
    expect(screen.getByText(/An administrator changes the address on the Settings page after signing in\./)).toBeInTheDocument();
    expect(ApiService.getBaseUrl()).toBe('https://cloud.mamankechi.ng/api');
  });

  it('"Server settings" cannot be opened or used while a sign-in runs', async () => {
    const user = userEvent.setup();
    render(<SignInScreen />);
    await user.click(screen.getByRole('button', { name: /Server settings/ }));
    store().setSignInForm({ signingIn: true });
    expect(await screen.findByRole('button', { name: /Server settings/ })).toBeDisabled();
    expect(screen.getByLabelText('API Base Host Connection URL')).toBeDisabled();
    expect(screen.getByRole('button', { name: /Update Terminal Configuration/ })).toBeDisabled();
  });
});
