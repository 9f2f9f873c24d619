/**
 * Node-side client of the native SQL plug-in's stdio runner
 * (`tillwise-sql-runner`), so data-layer tests run against the real plug-in
 * instead of a stand-in.
 *
 * Requests go out as one JSON line each, `{"id","cmd","args"}`; answers come
 * back as `{"id","ok","result"}` or `{"id","ok":false,"error"}` and are matched
 * by id. As in the window, a failed call rejects with the plug-in's error text
 * itself (a plain string), never an Error object.
 *
 * The runner is built by CMake; set TILLWISE_BUILD_DIR to use a build folder
 * other than `<repo>/build`.
 */
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { installInvoke, type InvokeFn } from '../data/bridge';

export interface SqlRunner {
  /** Calls a plug-in command; rejects with the error text on failure. */
  invoke: InvokeFn;
  /** The folder in which the runner keeps its database files. */
  configDir: string;
  /** Lets pending calls finish, stops the runner, removes a folder it made. */
  close(): Promise<void>;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

interface Answer {
  id: number;
  ok: boolean;
  result?: unknown;
  error?: string;
}

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

/** Where the CMake build puts the runner. */
export function runnerPath(): string {
  const buildDir = process.env.TILLWISE_BUILD_DIR ?? path.join(repoRoot, 'build');
  return path.join(buildDir, 'host', 'sql', 'tillwise-sql-runner');
}

/** Where the CMake build puts the host runner: the same protocol, answered by the window's bridge (SQL and backups). */
export function hostRunnerPath(): string {
  const buildDir = process.env.TILLWISE_BUILD_DIR ?? path.join(repoRoot, 'build');
  return path.join(buildDir, 'host', 'app', 'tillwise-host-runner');
}

/**
 * Starts a runner whose databases live in `opts.configDir`, or in a fresh
 * temporary folder (removed again by `close`). `opts.executable` picks
 * another runner of the same protocol (`hostRunnerPath()`). Throws when the
 * runner has not been built.
 */
export async function startSqlRunner(opts: { configDir?: string; executable?: string } = {}): Promise<SqlRunner> {
  const executable = opts.executable ?? runnerPath();
  if (!existsSync(executable)) {
    throw new Error(`SQL runner not found at ${executable}: build the CMake target ${path.basename(executable)} ` +
      'or point TILLWISE_BUILD_DIR at the build folder');
  }
  const ownsDir = opts.configDir === undefined;
  const configDir = opts.configDir ?? (await mkdtemp(path.join(tmpdir(), 'tillwise-sql-')));

  const child = spawn(executable, ['--config-dir', configDir], { stdio: ['pipe', 'pipe', 'inherit'] });
  // A write after the runner died surfaces through `close` below, not as
  // an unhandled stream error.
  child.stdin.on('error', () => undefined);
  const pending = new Map<number, Pending>();
  let nextId = 1;
  let exitText: string | null = null;

  const exited = new Promise<void>((resolve) => {
    const finish = (text: string) => {
      if (exitText === null) exitText = text;
      for (const call of pending.values()) call.reject(exitText);
      pending.clear();
      resolve();
    };
    child.on('error', (err) => finish(`sql runner failed: ${err.message}`));
    child.on('close', (code, signal) => finish(`sql runner exited (${signal ?? `code ${String(code)}`})`));
  });

  createInterface({ input: child.stdout }).on('line', (line) => {
    let answer: Answer;
    try {
      answer = JSON.parse(line) as Answer;
    } catch {
      process.stderr.write(`[sqlRunner] unreadable answer: ${line}\n`);
      return;
    }
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.result);
    else call.reject(answer.error ?? 'sql runner answered without an error text');
  });

  const invoke: InvokeFn = (command, args = {}) => {
    if (exitText !== null) return Promise.reject(exitText);
    const id = nextId++;
    return new Promise<unknown>((resolve, reject) => {
      pending.set(id, { resolve, reject });
      child.stdin.write(`${JSON.stringify({ id, cmd: command, args })}\n`);
    });
  };

  let closing: Promise<void> | null = null;
  const close = (): Promise<void> => {
    closing ??= (async () => {
      child.stdin.end();
      await exited;
      if (ownsDir) await rm(configDir, { recursive: true, force: true });
    })();
    return closing;
  };

  return { invoke, configDir, close };
}

/**
 * Routes the interface's bridge (`invoke` of data/bridge) to a fresh runner,
 * so services under test talk to the real plug-in. `close` restores the
 * host bridge and stops the runner.
 */
export async function useRealSqlBridge(): Promise<{ configDir: string; close(): Promise<void> }> {
  const runner = await startSqlRunner();
  installInvoke(runner.invoke);
  return {
    configDir: runner.configDir,
    close: async () => {
      installInvoke(null);
      await runner.close();
    },
  };
}
