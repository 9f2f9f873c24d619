/**
 * The one REST client of the shop's cloud API.
 *
 * Every screen and the sync engine share the single instance `ApiService`.
 * Each operation sends exactly one request and hands back the parsed answer
 * body unchanged; every failure is turned into one `ApiError` record by
 * `handleError`. The client keeps no business logic, no retry and no cache:
 * the sync engine's next run is the only retry there is.
 *
 * The sign-in token is held in memory only, never in browser storage: the
 * shell sets it after a sign-in and at start from the system's credential
 * store (`setAuthToken`), and clears it at sign-out. Each request reads the
 * token held at the moment it is sent, so a sign-in or sign-out takes effect
 * on the very next request.
 */
import axios, { type AxiosAdapter, type AxiosInstance, type Method } from 'axios';
import { STORAGE_KEYS, readStored, writeStored } from '../data/storageKeys';
import type { AccountStatusData, AccountStatusRequest, ApiEnvelope, ApiError, DownloadQuery, LedgerRequest, UploadRequest, UploadResponse } from './protocol';

export type { ApiError } from './protocol';

export const REQUEST_TIMEOUT_MS = 15000;

/** The routes that receive a till's own records. */
export type TillRecordRoute = '/till/audit' | '/till/shifts';

/** The cloud endpoint used until the shop sets its own on the Settings page; fixed at build time. */
export const DEFAULT_API_URL: string = import.meta.env.VITE_TILLWISE_API_URL || 'https://cloud.tillwise.ng/api';

type Query = Record<string, unknown> | undefined;

/** Base URL with at most one trailing slash removed, one slash, then the path without its leading slashes. */
export function joinUrl(base: string, path: string): string {
  const head = base.endsWith('/') ? base.slice(0, -1) : base;
  return `${head}/${path.replace(/^\/+/, '')}`;
}

/** URL-encoded `name=value` pairs joined by "&"; null and absent members are left out. */
export function buildQuery(query: Query): string {
  if (!query) return '';
  return Object.entries(query)
    .filter(([, value]) => value !== null && value !== undefined)
    .map(([name, value]) => `${encodeURIComponent(name)}=${encodeURIComponent(String(value))}`)
    .join('&');
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export class CloudApiClient {
  baseUrl: string;
  readonly client: AxiosInstance;
  private authToken: string | null = null;
  /** Whether the cloud answered the last request that ended; true until one gets no answer. */
  private reachable = true;
  private readonly reachabilityListeners = new Set<(reachable: boolean) => void>();

  constructor() {
    const stored = readStored(STORAGE_KEYS.apiUrl);
    this.baseUrl = typeof stored === 'string' && stored !== '' ? stored : DEFAULT_API_URL;
    this.client = axios.create({
      baseURL: this.baseUrl,
      timeout: REQUEST_TIMEOUT_MS,
      headers: { Accept: 'application/json' },
    });
    this.client.interceptors.request.use((config) => {
      const token = this.authToken;
      if (typeof token === 'string' && token !== '') {
        config.headers.set('Authorization', `Bearer ${token}`);
      } else {
        config.headers.delete('Authorization');
      }
      return config;
    });
  }

  getBaseUrl(): string {
    return this.baseUrl;
  }

  /**
   * The cloud's reachability as last seen: false after a request that got no
   * answer (an `ApiError` of status 0), true again after any answer, even a
   * refusal. A request the caller cancelled says nothing either way.
   */
  isCloudReachable(): boolean {
    return this.reachable;
  }

  /** Calls `listener` whenever the reachability changes; answers the unsubscribe function. */
  onReachabilityChange(listener: (reachable: boolean) => void): () => void {
    this.reachabilityListeners.add(listener);
    return () => this.reachabilityListeners.delete(listener);
  }

  private noteReachable(reachable: boolean): void {
    if (reachable === this.reachable) return;
    this.reachable = reachable;
    for (const listener of [...this.reachabilityListeners]) listener(reachable);
  }

  /** Holds the sign-in token for every later request; null or empty signs the client out. Never stored. */
  setAuthToken(token: string | null): void {
    this.authToken = typeof token === 'string' && token !== '' ? token : null;
  }

  /** The sign-in token held now, or null. */
  getAuthToken(): string | null {
    return this.authToken;
  }

  /** Trims the URL, drops one trailing slash, and keeps it for every later request and start. */
  setBaseUrl(url: string): void {
    let next = url.trim();
    if (next.endsWith('/')) next = next.slice(0, -1);
    this.baseUrl = next;
    this.client.defaults.baseURL = next;
    // A storage that refuses the write only warns: the URL still holds for this page life.
    writeStored(STORAGE_KEYS.apiUrl, next);
    console.log('[ApiService] Base URL updated to: ' + next);
  }

  /** POST "/login" with `identifier` and `password`. */
  login(identifier: string, password: string): Promise<ApiEnvelope> {
    return this.send('POST', '/login', undefined, { identifier, password });
  }

  /** GET "/me": the signed-in user of the token held. */
  me(): Promise<ApiEnvelope> {
    return this.send('GET', '/me');
  }

  /** POST "/logout" with no body. */
  logout(): Promise<ApiEnvelope> {
    return this.send('POST', '/logout');
  }

  /** GET "/dashboard/admin" with `date_type`, `start_date`, `end_date`, `user_id` and `branch_id` as query. */
  getDashboardAdmin(params: Record<string, unknown>): Promise<ApiEnvelope> {
    return this.send('GET', '/dashboard/admin', params);
  }

  /** GET "/transactions/products/search" with query `search`. */
  searchProducts(search: string): Promise<ApiEnvelope> {
    return this.send('GET', '/transactions/products/search', { search });
  }

  /** GET "/transactions/customers". */
  getCustomers(): Promise<ApiEnvelope> {
    return this.send('GET', '/transactions/customers');
  }

  /** POST "/transactions/customers" with the body unchanged. */
  storeCustomer(body: unknown): Promise<ApiEnvelope> {
    return this.send('POST', '/transactions/customers', undefined, body);
  }

  /** POST "/customers/deposits": `customer_id`, `amount`, `payment_method`, `description`, `local_uuid`. */
  storeDeposit(body: LedgerRequest): Promise<ApiEnvelope> {
    return this.send('POST', '/customers/deposits', undefined, body);
  }

  /** POST "/customers/previous-credit-payments" with the same members as a deposit. */
  storePreviousCreditPayment(body: LedgerRequest): Promise<ApiEnvelope> {
    return this.send('POST', '/customers/previous-credit-payments', undefined, body);
  }

  /** PUT "/customers/{id}" with `id`, `name`, `phone`, `email`, `credit_limit`, `previous_credit_balance`, `address`. */
  updateCustomer(id: number | string, body: unknown): Promise<ApiEnvelope> {
    return this.send('PUT', `/customers/${id}`, undefined, body);
  }

  /** DELETE "/customers/{id}". */
  deleteCustomer(id: number | string): Promise<ApiEnvelope> {
    return this.send('DELETE', `/customers/${id}`);
  }

  /** GET "/transactions/recent". */
  getRecentTransactions(): Promise<ApiEnvelope> {
    return this.send('GET', '/transactions/recent');
  }

  /** POST "/transactions/record" with the body unchanged. */
  storeTransaction(body: unknown): Promise<ApiEnvelope> {
    return this.send('POST', '/transactions/record', undefined, body);
  }

  /**
   * GET "/transactions/sync/download" with `last_sync` and `active_branch_id`
   * (null members not sent). No overall time limit: it fails only when nothing
   * arrives within the time-out of sending, or the answer stops flowing for as long.
   * Aborting `signal` drops the request at once (the sync engine calls a
   * download off that way); it then fails like a request without an answer.
   */
  syncDownload(params: DownloadQuery, signal?: AbortSignal): Promise<ApiEnvelope> {
    return this.send('GET', '/transactions/sync/download', params, undefined, true, signal);
  }

  /**
   * The same download read as it arrives: the answer's bytes go to `take`
   * piece by piece (unpacked, in order) as they come, so a whole shop is
   * never held as one text. Resolves once the last piece was handed over.
   * Fails as `syncDownload` does: an answer outside 2xx with its status and
   * message (read from its text); status 0 when nothing arrives within the
   * time-out of sending, when the answer then stops flowing for as long, when
   * it is cut off, or when `signal` aborts.
   */
  async syncDownloadStream(params: DownloadQuery, take: (piece: Uint8Array) => void, signal?: AbortSignal): Promise<void> {
    const search = buildQuery(params as Query);
    const url = joinUrl(this.baseUrl, '/transactions/sync/download') + (search ? `?${search}` : '');
    const watch = new StallWatch(Number(this.client.defaults.timeout) || REQUEST_TIMEOUT_MS, signal);
    let answered = false;
    try {
      const response = await this.client.request<ReadableStream<Uint8Array>>({
        method: 'GET',
        url,
        adapter: 'fetch',
        responseType: 'stream',
        // axios's fetch adapter names itself in User-Agent; a page may send
        // that header, and a cloud's cross-origin check that does not list it
        // refuses the request before it is made (XHR never sends it).
        headers: { 'User-Agent': false },
        timeout: 0,
        signal: watch.signal,
      });
      answered = true;
      watch.moved();
      this.noteReachable(true);
      const reader = response.data.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        watch.moved();
        if (value && value.length > 0) take(value);
      }
    } catch (error) {
      // The failure becomes "Unable to connect" below; what the page itself saw is kept in the log.
      if (!signal?.aborted) console.warn('[Sync] The download stream failed:', `${(error as Error)?.name}: ${(error as Error)?.message}`);
      // Cut off after the head (or stalled, or called off): no answer, as for a request that got none.
      const failure = (watch.stalled || answered ? { request: true } : error) as { response?: { data?: unknown }; request?: unknown } | null;
      if (failure?.response) {
        this.noteReachable(true);
        failure.response.data = await bodyOf(failure.response.data);
      } else if (failure?.request && !signal?.aborted) {
        this.noteReachable(false);
      }
      return this.handleError(failure);
    } finally {
      watch.stop();
    }
  }

  /** POST "/transactions/sync/upload" with `transactions`, the queued records. */
  syncUpload(body: UploadRequest): Promise<UploadResponse> {
    return this.send('POST', '/transactions/sync/upload', undefined, body) as Promise<UploadResponse>;
  }

  /**
   * POST "/till/audit" or "/till/shifts": records the till keeps beside the
   * books (its audit log; its shifts, cash movements and Z reports). The
   * answer has the bulk upload's shape (`success`, `results`, `message`). A
   * cloud that does not offer the route answers 404.
   */
  sendTillRecords(route: TillRecordRoute, body: Record<string, unknown>): Promise<UploadResponse> {
    return this.send('POST', route, undefined, body) as Promise<UploadResponse>;
  }

  /** GET "/till/shifts" with `branch_id`, `from` and `to` (null members not sent): the branch's Z reports from every till. */
  getTillShifts(params: { branch_id?: number | string | null; from?: string | null; to?: string | null }): Promise<ApiEnvelope> {
    return this.send('GET', '/till/shifts', params);
  }

  /**
   * POST "/till/users/status" with `user_ids`: whether each of those people's
   * accounts is active, disabled or gone. A cloud that does not offer the
   * route answers 404.
   */
  getAccountStatuses(body: AccountStatusRequest): Promise<ApiEnvelope<AccountStatusData>> {
    return this.send('POST', '/till/users/status', undefined, body) as Promise<ApiEnvelope<AccountStatusData>>;
  }

  /**
   * Turns any failure of a request into an `ApiError` and throws it:
   * an answer outside 2xx keeps its status, message and errors; a request
   * without an answer (no network, refused, cross-origin refusal, time-out)
   * is status 0 naming the base URL; a request that could not be made is 500.
   */
  handleError(error: unknown): never {
    const failure = error as { response?: { status: number; data?: unknown }; request?: unknown; message?: unknown };
    if (failure && failure.response) {
      const body = failure.response.data;
      const apiError: ApiError = {
        status: failure.response.status,
        message: isObject(body) && typeof body.message === 'string' && body.message !== '' ? body.message : 'Server Error',
      };
      if (isObject(body) && body.errors !== undefined) apiError.errors = body.errors;
      throw apiError;
    }
    if (failure && failure.request) {
      const apiError: ApiError = {
        status: 0,
        message:
          'Unable to connect to server at ' +
          this.baseUrl +
          '. Please verify your server is running and CORS is enabled.',
      };
      throw apiError;
    }
    const message = failure && typeof failure.message === 'string' && failure.message !== '' ? failure.message : '';
    const apiError: ApiError = { status: 500, message: message || 'Request configuration error' };
    throw apiError;
  }

  /**
   * Sends one request. Every request but the download must be answered in
   * full within the time-out. The download (`whileFlowing`) is a whole shop
   * in one answer, tens of megabytes on a slow link, so it has no overall
   * limit: it fails when nothing has arrived within the time-out of being
   * sent, or when the answer then stops flowing for as long. Either failure
   * is the status-0 "Unable to connect" error, as for any request that got
   * no answer.
   */
  private async send(
    method: Method,
    path: string,
    query?: Query,
    body?: unknown,
    whileFlowing = false,
    signal?: AbortSignal,
  ): Promise<ApiEnvelope> {
    const search = buildQuery(query);
    const url = joinUrl(this.baseUrl, path) + (search ? `?${search}` : '');
    const watch = whileFlowing ? new StallWatch(Number(this.client.defaults.timeout) || REQUEST_TIMEOUT_MS, signal) : null;
    try {
      const response = await this.client.request({
        method,
        url,
        data: body === undefined ? undefined : JSON.stringify(body),
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        transformRequest: (data) => data,
        ...(watch ? { timeout: 0, signal: watch.signal, onDownloadProgress: () => watch.moved() } : signal ? { signal } : {}),
      });
      this.noteReachable(true);
      return response.data as ApiEnvelope;
    } catch (error) {
      const failure = (watch?.stalled ? { request: true } : error) as { response?: unknown; request?: unknown } | null;
      if (failure?.response) this.noteReachable(true);
      else if (failure?.request && !signal?.aborted) this.noteReachable(false);
      return this.handleError(failure);
    } finally {
      watch?.stop();
    }
  }
}

/** The body of a refused streamed request: its JSON when it is JSON, else its text. */
async function bodyOf(data: unknown): Promise<unknown> {
  if (typeof ReadableStream === 'undefined' || !(data instanceof ReadableStream)) return data;
  try {
    const text = await new Response(data).text();
    try {
      return JSON.parse(text) as unknown;
    } catch {
      return text;
    }
  } catch {
    return undefined;
  }
}

/**
 * Aborts a request once nothing has arrived for `windowMs`: first before any
 * byte, then between bytes; and at once when the caller's own signal aborts.
 */
class StallWatch {
  readonly signal: AbortSignal;
  stalled = false;
  private readonly controller = new AbortController();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly callerAborted = () => this.controller.abort();

  constructor(
    private readonly windowMs: number,
    private readonly caller?: AbortSignal,
  ) {
    this.signal = this.controller.signal;
    if (caller?.aborted) this.controller.abort();
    else caller?.addEventListener('abort', this.callerAborted, { once: true });
    this.moved();
  }

  /** Bytes arrived: the window starts again. */
  moved(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.stalled = true;
      this.controller.abort();
    }, this.windowMs);
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.caller?.removeEventListener('abort', this.callerAborted);
  }
}

/** The one cloud client of the page. */
export const ApiService = new CloudApiClient();

/**
 * Test runners only: swaps the transport (for instance Node's own HTTP
 * instead of the DOM's XMLHttpRequest) and shortens the time-out. Pass no
 * value to restore a default.
 */
export function configureApiTransportForTests(options: { adapter?: AxiosAdapter | 'http' | 'xhr' | 'fetch'; timeoutMs?: number }): void {
  ApiService.client.defaults.adapter = options.adapter ?? axios.defaults.adapter;
  ApiService.client.defaults.timeout = options.timeoutMs ?? REQUEST_TIMEOUT_MS;
}
