/**
 * The shared cloud client against the real reference cloud server on
 * loopback: sign-in, the token per request, the server's own failures and its
 * delay hook.
 *
 * These requests go through Node's HTTP transport: the test DOM's
 * XMLHttpRequest does not decompress the bodies of 4xx/5xx answers (a web
 * view does), and the server compresses its answers, so the failure texts
 * would arrive as gzip bytes. The browser transport's cross-origin path is
 * covered by the other client tests and the sync tests.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startCloudServer, type CloudServer } from '../test-support/cloudServer';
import { startSlowLink } from '../test-support/slowLink';
import { ApiService, configureApiTransportForTests } from './apiService';

let cloud: CloudServer;
const client = ApiService;

beforeAll(async () => {
  cloud = await startCloudServer({ seed: true, testHooks: true });
  configureApiTransportForTests({ adapter: 'http' });
});
afterAll(async () => {
  configureApiTransportForTests({});
  await cloud?.close();
});
beforeEach(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  localStorage.clear();
  client.setBaseUrl(cloud.baseUrl + '/');
  await cloud.faults({ mode: 'off' });
});

describe('against the reference cloud', () => {
  it('signs in, uses the token on the next request, and stops sending it after sign-out', async () => {
    const signIn = (await client.login('cashier@mamankechi.ng', cloud.demoPassword)) as any;
    expect(signIn.success).toBe(true);
    client.setAuthToken(signIn.data.tokens.accessToken);
    const me = (await client.me()) as any;
    expect(me.success).toBe(true);
    expect(me.data.branch_id).toBeDefined();
    client.setAuthToken(null);
    const failure = await client.me().then(() => null, (error) => error);
    expect(failure).toMatchObject({ status: 401 });
    expect(typeof failure.message).toBe('string');
  });

  it('a wrong password is the server’s 401 with its message', async () => {
    await expect(client.login('cashier@mamankechi.ng', 'not-the-password')).rejects.toEqual({ status: 401, message: 'Invalid login credentials.' });
  });

  it('a refused deposit carries the server’s validation errors', async () => {
    const signIn = (await client.login('cashier@mamankechi.ng', cloud.demoPassword)) as any;
    client.setAuthToken(signIn.data.tokens.accessToken);
    const failure = await client.storeDeposit({ customer_id: null, amount: -5, payment_method: 'cheque', description: null }).then(() => null, (e) => e);
    expect(failure.status).toBe(422);
    expect(typeof failure.message).toBe('string');
    expect(failure.errors).toEqual(expect.any(Object));
  });

  it('an HTML error page is "Server Error"', async () => {
    await cloud.faults({ mode: 'status500', count: 1, paths: ['/login'] });
    await expect(client.login('a', 'b')).rejects.toEqual({ status: 500, message: 'Server Error' });
  });

  it('an answer slower than 15 seconds is reported as no answer, naming the base URL', { timeout: 30000 }, async () => {
    await cloud.faults({ mode: 'delay', count: 1, delay_ms: 16500, paths: ['/login'] });
    const started = Date.now();
    const failure = await client.login('a', 'b').then(() => null, (e) => e);
    const waited = Date.now() - started;
    expect(failure).toEqual({
      status: 0,
      message: `Unable to connect to server at ${cloud.baseUrl}. Please verify your server is running and CORS is enabled.`,
    });
    expect(waited).toBeGreaterThanOrEqual(14900);
    expect(waited).toBeLessThan(16400);
  });

  it('a download that sends nothing for 15 seconds fails as no answer', { timeout: 30000 }, async () => {
    const signIn = (await client.login('cashier@mamankechi.ng', cloud.demoPassword)) as any;
    client.setAuthToken(signIn.data.tokens.accessToken);
    await cloud.faults({ mode: 'delay', count: 1, delay_ms: 16500, paths: ['/transactions/sync/download'] });
    const started = Date.now();
    const failure = await client.syncDownload({ last_sync: null, active_branch_id: signIn.data.user.branch_id }).then(() => null, (e) => e);
    const waited = Date.now() - started;
    expect(failure).toEqual({
      status: 0,
      message: `Unable to connect to server at ${cloud.baseUrl}. Please verify your server is running and CORS is enabled.`,
    });
    expect(waited).toBeGreaterThanOrEqual(14900);
    expect(waited).toBeLessThan(16400);
  });

  it('a whole-shop download over a link too slow to finish within the time-out completes, compressed', async () => {
    const WINDOW_MS = 1000;
    const signIn = (await client.login('cashier@mamankechi.ng', cloud.demoPassword)) as any;
    client.setAuthToken(signIn.data.tokens.accessToken);
    const direct = (await client.syncDownload({ last_sync: null, active_branch_id: signIn.data.user.branch_id })) as any;
    const link = await startSlowLink(new URL(cloud.baseUrl).origin, { chunkBytes: 512, everyMs: 50 });
    try {
      configureApiTransportForTests({ adapter: 'http', timeoutMs: WINDOW_MS });
      client.setBaseUrl(`${link.origin}/api`);
      const started = Date.now();
      const slow = (await client.syncDownload({ last_sync: null, active_branch_id: signIn.data.user.branch_id })) as any;
      expect(Date.now() - started).toBeGreaterThan(2 * WINDOW_MS);
      expect(slow.success).toBe(true);
      expect(slow.data).toEqual(direct.data);
      // Still compressed on the wire: far fewer bytes came over the link than the answer holds.
      expect(link.relayed()).toBeLessThan(JSON.stringify(slow).length / 3);
    } finally {
      configureApiTransportForTests({ adapter: 'http' });
      await link.close();
    }
  });
});
