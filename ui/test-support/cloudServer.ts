/**
 * Starts the reference cloud server (`tillwise-cloud`) for a test: loopback
 * only, a free port, a fresh database in a temporary folder, optionally the
 * seeded demo shop and the fault hooks under /api/__test. The page origin of
 * the test environment is allowed for CORS, so the client's browser transport
 * meets the same cross-origin rules as in the window.
 *
 * The binary is built by CMake; set TILLWISE_BUILD_DIR to use a build folder
 * other than `<repo>/build`.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export interface FaultConfig {
  mode: 'off' | 'status500' | 'delay' | 'malformed' | 'drop_after_commit' | 'not_found' | 'random';
  count?: number;
  delay_ms?: number;
  probability?: number;
  seed?: number;
  paths?: string[];
}

export interface CloudServer {
  /** e.g. "http://127.0.0.1:40123/api" */
  baseUrl: string;
  /** The demo password the server uses (for signing in as the demo users). */
  demoPassword: string;
  /** Everything the server printed on stdout. */
  output: string[];
  close(): Promise<void>;
  /** Arms (or switches off) fault injection. */
  faults(cfg: FaultConfig): Promise<void>;
  /** Rows per table, duplicated local_uuids, stock and balances, as the server reports them. */
  counts(): Promise<any>;
}

export interface CloudServerOptions {
  seed?: boolean;
  testHooks?: boolean;
  extraArgs?: string[];
  /** Time to wait for the "listening" line; large seeds take longer. */
  startTimeoutMs?: number;
}

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export function cloudServerPath(): string {
  const buildDir = process.env.TILLWISE_BUILD_DIR ?? path.join(repoRoot, 'build');
  return path.join(buildDir, 'cloud', 'tillwise-cloud');
}

/** A plain Node request to the server, outside the client under test. */
function request(url: string, method: string, body?: unknown): Promise<{ status: number; text: string }> {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    const req = http.request(
      url,
      { method, headers: { Accept: 'application/json', ...(payload ? { 'Content-Type': 'application/json' } : {}) } },
      (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, text: Buffer.concat(chunks).toString('utf8') }));
      },
    );
    req.on('error', reject);
    if (payload) req.write(payload);
    req.end();
  });
}

export async function startCloudServer(opts: CloudServerOptions = {}): Promise<CloudServer> {
  const executable = cloudServerPath();
  if (!existsSync(executable)) {
    throw new Error(`cloud server not found at ${executable}: build the CMake target tillwise-cloud ` +
      'or point TILLWISE_BUILD_DIR at the build folder');
  }
  const dir = await mkdtemp(path.join(tmpdir(), 'tillwise-cloud-'));
  const demoPassword = process.env.TILLWISE_DEMO_PASSWORD || 'test-demo-password';
  const args = ['--host', '127.0.0.1', '--port', '0', '--db', path.join(dir, 'cloud.db'), '--demo-password', demoPassword];
  if (opts.seed !== false) args.push('--seed');
  if (opts.testHooks !== false) args.push('--test-hooks');
  const pageOrigin = typeof location !== 'undefined' ? location.origin : '';
  if (pageOrigin && pageOrigin !== 'null') args.push('--cors-origin', pageOrigin);
  args.push(...(opts.extraArgs ?? []));

  const child: ChildProcess = spawn(executable, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const output: string[] = [];
  const exited = new Promise<void>((resolve) => child.on('close', () => resolve()));

  const baseUrl = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`cloud server did not start within ${opts.startTimeoutMs ?? 30000} ms`)),
      opts.startTimeoutMs ?? 30000);
    child.on('error', (err) => {
      clearTimeout(timer);
      reject(err);
    });
    child.on('close', (code) => {
      clearTimeout(timer);
      reject(new Error(`cloud server exited (code ${String(code)}) before listening: ${output.join('\n')}`));
    });
    createInterface({ input: child.stdout! }).on('line', (line) => {
      output.push(line);
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+\/api)/.exec(line);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
  }).catch(async (error) => {
    child.kill('SIGKILL');
    await rm(dir, { recursive: true, force: true });
    throw error;
  });

  let closing: Promise<void> | null = null;
  return {
    baseUrl,
    demoPassword,
    output,
    close: () => {
      closing ??= (async () => {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
        await rm(dir, { recursive: true, force: true });
      })();
      return closing;
    },
    faults: async (cfg) => {
      const answer = await request(`${baseUrl}/__test/faults`, 'POST', cfg);
      if (answer.status !== 200) throw new Error(`fault hook refused (${answer.status}): ${answer.text}`);
    },
    counts: async () => {
      const answer = await request(`${baseUrl}/__test/counts`, 'GET');
      if (answer.status !== 200) throw new Error(`counts hook failed (${answer.status}): ${answer.text}`);
      return JSON.parse(answer.text);
    },
  };
}
