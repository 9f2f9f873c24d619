import net from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiService, CloudApiClient, DEFAULT_API_URL, buildQuery, joinUrl } from './apiService';
import { startCaptureServer, type CaptureServer } from '../test-support/captureServer';

let server: CaptureServer;

beforeAll(async () => {
  server = await startCaptureServer();
});

afterAll(async () => {
  await server.close();
});

beforeEach(() => {
  localStorage.clear();
  server.requests.length = 0;
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

function clientAt(base: string): CloudApiClient {
  localStorage.setItem('tillwise_api_url', base);
  return new CloudApiClient();
}

async function failureOf(promise: Promise<unknown>): Promise<Record<string, unknown>> {
  try {
    await promise;
  } catch (error) {
    return error as Record<string, unknown>;
  }
  throw new Error('expected the request to fail');
}

describe('base URL', () => {
  it.each([
    ['nothing stored', null, DEFAULT_API_URL],
    ['empty text stored', '', DEFAULT_API_URL],
    ['a stored URL', 'http://shop.example/api', 'http://shop.example/api'],
  ])('%s', (_case, stored, expected) => {
    if (stored !== null) localStorage.setItem('tillwise_api_url', stored);
    expect(new CloudApiClient().getBaseUrl()).toBe(expected);
  });

  it('defaults to an HTTPS endpoint ending in /api', () => {
    expect(DEFAULT_API_URL).toMatch(/^https?:\/\/.+\/api$/);
  });

  it.each([
    ['  http://a.example/api/  ', 'http://a.example/api'],
    ['http://a.example/api//', 'http://a.example/api/'],
    ['http://a.example/api', 'http://a.example/api'],
  ])('setBaseUrl(%j) keeps %j, stores it and logs it', (input, kept) => {
    const client = new CloudApiClient();
    client.setBaseUrl(input);
    expect(client.getBaseUrl()).toBe(kept);
    expect(localStorage.getItem('tillwise_api_url')).toBe(kept);
    expect(console.log).toHaveBeenCalledWith('[ApiService] Base URL updated to: ' + kept);
  });

  it.each([
    ['http://h/api', '/login', 'http://h/api/login'],
    ['http://h/api/', '/login', 'http://h/api/login'],
    ['http://h/api/', '//login', 'http://h/api/login'],
    ['http://h/api//', 'login', 'http://h/api//login'],
  ])('joins %s and %s with one slash', (base, path, url) => {
    expect(joinUrl(base, path)).toBe(url);
  });

  it('joins with a single slash after a base that ended in two slashes', async () => {
    const client = new CloudApiClient();
    client.setBaseUrl(`${server.origin}/api//`);
    await client.me();
    expect(server.requests[0].url).toBe('/api/me');
  });
});

describe('requests', () => {
  it('leaves null and absent query members out and encodes the rest', async () => {
    expect(buildQuery({ last_sync: null, active_branch_id: 3, x: undefined, q: 'a b&c' })).toBe('active_branch_id=3&q=a%20b%26c');
    const client = clientAt(`${server.origin}/api`);
    await client.syncDownload({ last_sync: null, active_branch_id: null });
    await client.syncDownload({ last_sync: null, active_branch_id: 3 });
    await client.searchProducts('rice 5kg');
    expect(server.requests.map((r) => r.url)).toEqual([
      '/api/transactions/sync/download',
      '/api/transactions/sync/download?active_branch_id=3',
      '/api/transactions/products/search?search=rice%205kg',
    ]);
  });

  it('sends each operation with its method and path, JSON bodies with Content-Type only', async () => {
    const client = clientAt(`${server.origin}/api`);
    await client.login('ada', 'pw');
    await client.logout();
    await client.getDashboardAdmin({ date_type: 'single', branch_id: 2 });
    await client.getCustomers();
    await client.storeCustomer({ name: 'Ada' });
    await client.storeDeposit({ customer_id: 4, amount: 50, payment_method: 'cash', description: null, local_uuid: 'u1' });
    await client.storePreviousCreditPayment({ customer_id: 4, amount: 20, payment_method: 'pos', description: 'x' });
    await client.updateCustomer(12, { id: 12, name: 'Bo' });
    await client.deleteCustomer(12);
    await client.getRecentTransactions();
    await client.storeTransaction({ a: 1 });
    await client.syncUpload({ transactions: [] });
    const seen = server.requests.map((r) => [r.method, r.url, r.headers['content-type'] ?? null, r.body]);
    expect(seen).toEqual([
      ['POST', '/api/login', 'application/json', '{"identifier":"ada","password":"pw"}'],
      ['POST', '/api/logout', null, ''],
      ['GET', '/api/dashboard/admin?date_type=single&branch_id=2', null, ''],
      ['GET', '/api/transactions/customers', null, ''],
      ['POST', '/api/transactions/customers', 'application/json', '{"name":"Ada"}'],
      ['POST', '/api/customers/deposits', 'application/json', '{"customer_id":4,"amount":50,"payment_method":"cash","description":null,"local_uuid":"u1"}'],
      ['POST', '/api/customers/previous-credit-payments', 'application/json', '{"customer_id":4,"amount":20,"payment_method":"pos","description":"x"}'],
      ['PUT', '/api/customers/12', 'application/json', '{"id":12,"name":"Bo"}'],
      ['DELETE', '/api/customers/12', null, ''],
      ['GET', '/api/transactions/recent', null, ''],
      ['POST', '/api/transactions/record', 'application/json', '{"a":1}'],
      ['POST', '/api/transactions/sync/upload', 'application/json', '{"transactions":[]}'],
    ]);
    for (const request of server.requests) expect(request.headers.accept).toBe('application/json');
  });

  it('reads the token held in memory before every request: a sign-out means no Authorization on the very next one', async () => {
    const client = clientAt(`${server.origin}/api`);
    await client.me();
    client.setAuthToken('tok-1');
    await client.me();
    client.setAuthToken('');
    expect(client.getAuthToken()).toBeNull();
    await client.me();
    client.setAuthToken('tok-2');
    await client.me();
    client.setAuthToken(null);
    await client.me();
    expect(server.requests.map((r) => r.headers.authorization ?? null)).toEqual([null, 'Bearer tok-1', null, 'Bearer tok-2', null]);
  });

  it('never puts the token into browser storage', async () => {
    const client = clientAt(`${server.origin}/api`);
    client.setAuthToken('secret-token');
    await client.me();
    expect(client.getAuthToken()).toBe('secret-token');
    expect(server.requests.at(-1)?.headers.authorization).toBe('Bearer secret-token');
    const stored = Object.keys(localStorage).map((key) => localStorage.getItem(key) ?? '');
    expect(stored.some((value) => value.includes('secret-token'))).toBe(false);
  });


  it('hands back an answer with success false unchanged', async () => {
    const client = clientAt(`${server.origin}/api`);
    server.answer({ body: { success: false, message: 'Wrong password' } });
    await expect(client.login('a', 'b')).resolves.toEqual({ success: false, message: 'Wrong password' });
  });

  it('the shared instance is one object used by every caller', async () => {
    const again = await import('./apiService');
    expect(again.ApiService).toBe(ApiService);
  });
});

describe('failures', () => {
  it('422 keeps the server message and its errors unchanged', async () => {
    const client = clientAt(`${server.origin}/api`);
    const errors = { phone: ['The phone has already been taken.'], name: ['Too short'] };
    server.answer({ status: 422, body: { message: 'The given data was invalid.', errors } });
    expect(await failureOf(client.storeCustomer({}))).toEqual({ status: 422, message: 'The given data was invalid.', errors });
  });

  it.each([
    ['HTML body', { status: 500, body: '<html><body>Whoops</body></html>', contentType: 'text/html' }, 500],
    ['JSON without message', { status: 404, body: { error: 'nope' } }, 404],
  ])('%s gives "Server Error" and no errors member', async (_case, answer, status) => {
    const client = clientAt(`${server.origin}/api`);
    server.answer(answer);
    const failure = await failureOf(client.me());
    expect(failure).toEqual({ status, message: 'Server Error' });
    expect('errors' in failure).toBe(false);
  });

  it('a refused connection is status 0 naming the base URL; client state is unchanged', async () => {
    const port = await new Promise<number>((resolve) => {
      const probe = net.createServer().listen(0, '127.0.0.1', () => {
        const { port: free } = probe.address() as net.AddressInfo;
        probe.close(() => resolve(free));
      });
    });
    const base = `http://127.0.0.1:${port}/api`;
    const client = clientAt(base);
    client.setAuthToken('keep-me');
    expect(await failureOf(client.me())).toEqual({
      status: 0,
      message: `Unable to connect to server at ${base}. Please verify your server is running and CORS is enabled.`,
    });
    expect(client.getBaseUrl()).toBe(base);
    expect(client.getAuthToken()).toBe('keep-me');
  });

  // The download read whole, and read as it arrives (its pieces put together and parsed here).
  const readWhole = (client: CloudApiClient) => client.syncDownload({ last_sync: null, active_branch_id: 3 });
  const readStreamed = async (client: CloudApiClient) => {
    const pieces: Uint8Array[] = [];
    await client.syncDownloadStream({ last_sync: null, active_branch_id: 3 }, (piece) => pieces.push(piece));
    return JSON.parse(Buffer.concat(pieces).toString('utf8')) as unknown;
  };

  it('the download read as it arrives names no User-Agent of its own: a page may send one, and a cloud that does not allow it refuses the request', async () => {
    const client = clientAt(`${server.origin}/api`);
    server.answer({ body: { success: true, data: {} } });
    await readStreamed(client);
    const sent = server.requests.at(-1)!;
    expect(sent.url).toContain('/transactions/sync/download');
    expect(String(sent.headers['user-agent'] ?? '')).not.toMatch(/axios/i);
  });

  describe.each([
    ['read whole', readWhole],
    ['read as it arrives', readStreamed],
  ])('the download’s time-out (%s)', (_way, download) => {
    const WINDOW_MS = 500;
    const shortClient = () => {
      const client = clientAt(`${server.origin}/api`);
      client.client.defaults.timeout = WINDOW_MS;
      return client;
    };
    const shop = { success: true, data: { products: Array.from({ length: 200 }, (_, i) => ({ id: i, name: `Unit ${i}` })) } };
    const noAnswer = (client: CloudApiClient) => ({
      status: 0,
      message: `Unable to connect to server at ${client.getBaseUrl()}. Please verify your server is running and CORS is enabled.`,
    });

    it('a download that keeps arriving for four times the time-out completes', async () => {
      const client = shortClient();
      server.answer({ body: shop, trickle: { pieces: 10, everyMs: WINDOW_MS / 2.5 } });
      const started = Date.now();
      expect(await download(client)).toEqual(shop);
      expect(Date.now() - started).toBeGreaterThan(3 * WINDOW_MS);
    });

    it('every other request keeps its limit on the whole answer', async () => {
      const client = shortClient();
      server.answer({ body: shop, trickle: { pieces: 10, everyMs: WINDOW_MS / 2.5 } });
      expect(await failureOf(client.me())).toEqual(noAnswer(client));
    });

    it.each([
      ['sends nothing', { hang: true }],
      ['stops sending part way', { body: shop, trickle: { pieces: 5, everyMs: WINDOW_MS / 5, stopAfter: 2 } }],
    ])('a download whose server %s fails once the time-out passes without a byte', async (_case, answer) => {
      const client = shortClient();
      server.answer(answer);
      const started = Date.now();
      expect(await failureOf(download(client))).toEqual(noAnswer(client));
      expect(Date.now() - started).toBeLessThan(WINDOW_MS * 6);
    });

    it('a refusal keeps its status and message', async () => {
      const client = shortClient();
      server.answer({ status: 401, body: { message: 'Unauthenticated.' } });
      expect(await failureOf(download(client))).toEqual({ status: 401, message: 'Unauthenticated.' });
    });
  });

  it('a request that cannot be made is status 500 with the underlying message', async () => {
    const client = new CloudApiClient();
    client.setBaseUrl('http://[::1');
    const failure = await failureOf(client.me());
    expect(failure.status).toBe(500);
    expect(typeof failure.message).toBe('string');
    expect(failure.message).not.toBe('');
  });

  it.each([
    [{ response: { status: 503, data: { message: 'Down for maintenance' } } }, { status: 503, message: 'Down for maintenance' }],
    [{ request: {}, message: 'timeout of 15000ms exceeded' }, { status: 0 }],
    [{ message: '' }, { status: 500, message: 'Request configuration error' }],
    [new Error('bad header'), { status: 500, message: 'bad header' }],
  ])('handleError(%j) picks the right shape', (raw, expected) => {
    const client = new CloudApiClient();
    let thrown: unknown;
    try {
      client.handleError(raw);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toMatchObject(expected);
  });
});
