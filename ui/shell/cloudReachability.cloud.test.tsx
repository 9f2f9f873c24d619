/**
 * The header's network widget against the real reference cloud: the web
 * view's network flag says "Online", but a request that got no answer shows
 * "Online · cloud unreachable" until a request is answered again. Any answer,
 * even a refusal, counts as reachable; a download the till itself cancelled
 * says nothing either way.
 */
import { act, render, screen } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiService, configureApiTransportForTests, type ApiError } from '../sync/apiService';
import { startCloudServer, type CloudServer } from '../test-support/cloudServer';
import { resetStoreForTests, store } from '../state';
import { Header } from './frame/Header';

const UNREACHABLE = 'http://127.0.0.1:9/api';
let cloud: CloudServer;

beforeAll(async () => {
  cloud = await startCloudServer({ seed: true, testHooks: true });
  configureApiTransportForTests({ adapter: 'http', timeoutMs: 3000 });
});
afterAll(async () => {
  configureApiTransportForTests({});
  await cloud?.close();
});
beforeEach(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  ApiService.setAuthToken(null);
  ApiService.setBaseUrl(cloud.baseUrl);
  await ApiService.me().catch(() => undefined); // answered (401): reachable
  resetStoreForTests();
  store().setOnline(true);
});

/** The status of a failed request, or 'ok'. */
const outcome = (request: Promise<unknown>) => request.then(() => 'ok' as const, (e: ApiError) => e.status);
const widget = () => screen.getByTitle('Network Connection Status');

describe('the cloud as last seen', () => {
  it('no answer marks it unreachable; any answer, a refusal included, marks it reachable again', async () => {
    render(<Header />);
    expect(widget()).toHaveTextContent(/^Online$/);

    const steps: Array<[string, string, () => Promise<unknown>, number | 'ok', boolean]> = [
      ['nothing listens at the address', UNREACHABLE, () => ApiService.me(), 0, false],
      ['the cloud refuses a request without a token', cloud.baseUrl, () => ApiService.me(), 401, true],
      ['nothing listens again', UNREACHABLE, () => ApiService.login('cashier@mamankechi.ng', 'x'), 0, false],
      ['the cloud accepts a sign-in', cloud.baseUrl, () => ApiService.login('cashier@mamankechi.ng', cloud.demoPassword), 'ok', true],
    ];
    for (const [label, address, request, status, reachable] of steps) {
      ApiService.setBaseUrl(address);
      await act(async () => expect(await outcome(request()), label).toBe(status));
      expect(ApiService.isCloudReachable(), label).toBe(reachable);
      expect(store().cloudReachable, label).toBe(reachable);
      expect(widget(), label).toHaveTextContent(reachable ? /^Online$/ : /^Online · cloud unreachable$/);
      expect(widget().querySelector('.network-dot')?.className, label).toBe(`network-dot ${reachable ? 'online' : 'unreachable'}`);
    }
  });

  it('the web view without a network shows "Offline", whatever the cloud was', async () => {
    ApiService.setBaseUrl(UNREACHABLE);
    await outcome(ApiService.me());
    store().setOnline(false);
    render(<Header />);
    expect(widget()).toHaveTextContent(/^Offline$/);
  });

  it('a download the till cancels says nothing about the cloud', async () => {
    expect(store().cloudReachable).toBe(true);
    await cloud.faults({ mode: 'delay', delay_ms: 2000, count: 1, paths: ['/transactions/sync/download'] });
    const cancel = new AbortController();
    const download = outcome(ApiService.syncDownload({ last_sync: null, active_branch_id: null } as never, cancel.signal));
    setTimeout(() => cancel.abort(), 200);
    expect(await download).toBe(0);
    expect(store().cloudReachable).toBe(true);
    await cloud.faults({ mode: 'off' });
  });
});
