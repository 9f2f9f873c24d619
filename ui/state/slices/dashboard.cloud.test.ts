/**
 * The dashboard loaders against the real reference cloud and the real SQL
 * plug-in: cloud figures and their stored extras, the fall-back to the local
 * figures, and zeros with a named failure when even those cannot be computed.
 */
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installInvoke } from '../../data/bridge';
import { ApiService, configureApiTransportForTests } from '../../sync/apiService';
import { startCloudServer, type CloudServer } from '../../test-support/cloudServer';
import { startSqlRunner, type SqlRunner } from '../../test-support/sqlRunner';
import { resetStoreForTests, store } from '..';
import { healthFrom, visibleHours } from './dashboard';
import { nextGeneration } from '../session/generation';

let cloud: CloudServer;
let runner: SqlRunner;
let token: string;
let refusing: http.Server;
let refusingUrl: string;

beforeAll(async () => {
  [cloud, runner] = await Promise.all([startCloudServer({ seed: true }), startSqlRunner()]);
  installInvoke(runner.invoke);
  configureApiTransportForTests({ adapter: 'http' });
  ApiService.setBaseUrl(cloud.baseUrl);
  token = ((await ApiService.login('admin@mamankechi.ng', cloud.demoPassword)) as any).data.tokens.accessToken;
  refusing = http.createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ success: false }));
  });
  await new Promise<void>((resolve) => refusing.listen(0, '127.0.0.1', resolve));
  refusingUrl = `http://127.0.0.1:${(refusing.address() as AddressInfo).port}/api`;
});
afterAll(async () => {
  configureApiTransportForTests({});
  installInvoke(null);
  await new Promise((resolve) => refusing?.close(resolve));
  await Promise.all([cloud?.close(), runner?.close()]);
});
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  localStorage.clear();
  resetStoreForTests();
  installInvoke(runner.invoke);
  ApiService.setBaseUrl(cloud.baseUrl);
  ApiService.setAuthToken(token);
});

afterEach(() => vi.restoreAllMocks());

const events = () => store().activityLog.map((e) => e.event).reverse();

describe('fetchDashboard', () => {
  it('takes the cloud’s figures and keeps the branch list and extras in browser storage', async () => {
    await store().fetchDashboard();
    const state = store();
    expect(state.dashboardError).toBe('');
    expect(state.dashboardLoading).toBe(false);
    expect(state.branches.length).toBeGreaterThan(1);
    expect(JSON.parse(localStorage.getItem('tillwise_cached_branches')!)).toEqual(state.branches);
    // No branch was asked for: the cloud's active branch becomes the till's.
    expect(localStorage.getItem('tillwise_active_branch_id')).toBe(String(state.activeBranch));
    expect(state.branches.map((b) => String(b.id))).toContain(String(state.activeBranch));
    expect(state.dashboard.chart).toHaveLength(7);
    expect(vi.mocked(console.log).mock.calls.map((c) => c[0])).toContain('[Dashboard] Metrics synchronized successfully.');
  });

  it('an answer without success shows "Failed to load dashboard metrics." and changes no figure', async () => {
    ApiService.setBaseUrl(refusingUrl);
    const before = store().dashboard;
    await store().fetchDashboard(3);
    expect(store().dashboardError).toBe('Failed to load dashboard metrics.');
    expect(store().dashboard).toBe(before);
    expect(events()).toEqual([]);
  });

  it('an unreachable cloud falls back to the local figures of the active branch', async () => {
    ApiService.setBaseUrl('http://127.0.0.1:9/api');
    localStorage.setItem('tillwise_cached_branches', JSON.stringify([{ id: 5, name: 'Kano Road' }]));
    localStorage.setItem(
      'tillwise_dashboard_notifications',
      JSON.stringify({ health: { items: [{ type: 'health_score', message: 'Shop health score is at 64%.' }] } }),
    );
    store().setActiveBranch(5);
    await store().fetchDashboard();
    expect(store().dashboardError).toBe('');
    expect(store().branches).toEqual([{ id: 5, name: 'Kano Road' }]);
    expect(store().dashboard.kpi.gross_sales).toBe(0);
    expect(store().dashboard.chart).toHaveLength(7);
    expect(store().dashboard.hourly_sales.map((h) => h.hour)).toEqual([8, 10, 12, 14, 16, 18, 20]);
    expect(store().dashboard.healthRating).toBe(64);
    expect(events()).toEqual(['Loading local SQLite dashboard calculations for Branch ID: 5...', 'Loaded actual SQLite metrics for Branch ID: 5']);
  });
});

describe('answers the page cannot draw, and answers for an ended session', () => {
  let odd: http.Server;
  let oddUrl = '';
  let body: unknown = null;
  let delayMs = 0;
  beforeAll(async () => {
    odd = http.createServer((_req, res) => {
      setTimeout(() => {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(body));
      }, delayMs);
    });
    await new Promise<void>((resolve) => odd.listen(0, '127.0.0.1', resolve));
    oddUrl = `http://127.0.0.1:${(odd.address() as AddressInfo).port}/api`;
  });
  afterAll(async () => {
    await new Promise((resolve) => odd?.close(resolve));
  });

  it('takes only the groups in the shape the page draws; a branch list that is not a list changes nothing', async () => {
    const before = store().dashboard;
    body = { success: true, data: { kpi: 'x', chart: 'not a list', branches: { id: 1 }, insights: 5, hourly_sales: null, user: 'u', notifications: [] } };
    delayMs = 0;
    ApiService.setBaseUrl(oddUrl);
    await store().fetchDashboard(1);
    expect(store().dashboard.kpi).toEqual(before.kpi);
    expect(store().dashboard.chart).toEqual(before.chart);
    expect(store().branches).toEqual([]);
    expect(localStorage.getItem('tillwise_cached_branches')).toBeNull();
  });

  it('an answer that arrives after the session ended writes neither figures nor storage keys', async () => {
    body = { success: true, data: { branches: [{ id: 4, name: 'Yaba' }], insights: [{ title: 'late' }], kpi: { gross_sales: 99 } } };
    delayMs = 300;
    ApiService.setBaseUrl(oddUrl);
    const loading = store().fetchDashboard(4);
    await new Promise((r) => setTimeout(r, 50));
    nextGeneration();
    await loading;
    expect(store().branches).toEqual([]);
    expect(store().dashboard.kpi.gross_sales).toBe(0);
    expect(localStorage.getItem('tillwise_cached_branches')).toBeNull();
    expect(localStorage.getItem('tillwise_dashboard_insights')).toBeNull();
  });
});

describe('loadLocalDashboard when the local figures cannot be computed', () => {
  it('holds zeros and an error text naming the failure, never sample figures', async () => {
    // Figures from an earlier load must not survive as if they were current.
    store().setActiveBranch(1);
    const { useStore } = await import('..');
    useStore.setState((s) => ({ dashboard: { ...s.dashboard, kpi: { gross_sales: 9, net_sales: 9, gross_profit: 9, total_credit: 9 } } }));
    installInvoke(() => Promise.reject('database is locked'));
    await store().loadLocalDashboard();
    const { dashboard, dashboardError, branches } = store();
    expect(dashboard.kpi).toEqual({ gross_sales: 0, net_sales: 0, gross_profit: 0, total_credit: 0 });
    expect(dashboard.sales_breakdown).toEqual({ cash: 0, pos: 0, transfer: 0, credit: 0 });
    expect(dashboard.operations.walk_in_count).toBe(0);
    expect(dashboard.insights).toEqual([]);
    expect(branches).toEqual([]);
    expect(dashboardError).toContain('database is locked');
    expect(events().at(-1)).toBe('Error querying offline SQLite metrics: database is locked');
    expect(vi.mocked(console.warn).mock.calls.map((c) => c[0])).toEqual(['Failed to load actual SQLite dashboard data, using static mock fallbacks:']);
  });
});

describe('pure helpers', () => {
  it.each([
    [{ health: { items: [{ type: 'health_score', message: 'Health at 91% today, 3 alerts' }] } }, { healthRating: 91, healthMessage: 'Health at 91% today, 3 alerts' }],
    [{ health: { items: [{ type: 'health_score', message: 'Looking fine' }] } }, { healthRating: 80, healthMessage: 'Looking fine' }],
    [{ health: { items: [{ type: 'other', message: '10' }] } }, null],
    [{}, null],
  ])('health of %j', (notifications, expected) => expect(healthFrom(notifications)).toEqual(expected));

  it('shows hours with takings and the marked hours', () => {
    const hours = Array.from({ length: 24 }, (_, hour) => ({ hour, amount: hour === 9 ? 500 : 0 }));
    expect(visibleHours(hours).map((h) => h.hour)).toEqual([8, 9, 10, 12, 14, 16, 18, 20]);
  });
});
