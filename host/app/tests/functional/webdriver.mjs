// A small WebDriver client for WebKitWebDriver over Node's fetch, shared by the
// window's functional test and its benchmark. Only loopback addresses are used.
import { spawn } from 'node:child_process';
import net from 'node:net';

/** Finds a free TCP port on 127.0.0.1. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Starts WebKitWebDriver with `env` (inherited by the program it launches).
 * With `captureStderr` the driver's and the program's stderr are collected in
 * `stderr()` instead of passed through.
 */
export async function startDriver(driverPath, env, { captureStderr = false } = {}) {
  const port = await freePort();
  const child = spawn(driverPath, [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'inherit', captureStderr ? 'pipe' : 'inherit'],
  });
  let errors = '';
  child.stderr?.on('data', (chunk) => (errors += chunk));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) return { base, child, stop: () => child.kill('SIGTERM'), stderr: () => errors };
    } catch {
      /* not listening yet */
    }
    await sleep(100);
  }
  child.kill('SIGKILL');
  throw new Error('WebKitWebDriver did not start');
}

async function request(base, method, path, body) {
  const r = await fetch(`${base}${path}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  const data = text ? JSON.parse(text) : {};
  if (!r.ok) throw new Error(`${method} ${path} -> ${r.status}: ${JSON.stringify(data.value ?? data)}`);
  return data.value;
}

/** One WebDriver session: the program started with `args`, driven through `base`. */
export class Session {
  static async start(base, binary, args = []) {
    const value = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(base, value.sessionId);
  }
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }
  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }
  url() {
    return this.cmd('GET', '/url');
  }
  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }
  /** Runs a script body; `arguments` holds `args`. */
  exec(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  /** Runs a script body whose last argument is the callback that ends it. */
  execAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }
  async find(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return Object.values(v)[0];
  }
  click(element) {
    return this.cmd('POST', `/element/${element}/click`, {});
  }
  screenshot() {
    return this.cmd('GET', '/screenshot');
  }
  async waitFor(script, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.exec(script);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
      await sleep(50);
    }
  }
  end() {
    return request(this.base, 'DELETE', `/session/${this.id}`);
  }
}

/** Invokes a bridge command in the page; resolves with {ok, value} or {ok:false, error, type}. */
export function invoke(session, command, args) {
  return session.execAsync(
    `const done = arguments[arguments.length - 1];
     window.__TILLWISE_IPC__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    [command, args],
  );
}

export { sleep };
