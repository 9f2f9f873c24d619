// A real Secret Service for the window's functional test: a private D-Bus
// session bus that activates nothing (so "no credential store" is real too),
// and gnome-keyring-daemon on it, unlocked with a test-only password, keeping
// its keyrings under the test's own HOME.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { sleep } from './webdriver.mjs';

/** Starts a dbus-daemon with no service activation; resolves { address, stop }. */
export async function startPrivateBus(home) {
  const dir = fs.mkdtempSync(path.join(home, 'bus-'));
  const config = path.join(dir, 'session.conf');
  fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`);
  const child = spawn('dbus-daemon', ['--nofork', `--config-file=${config}`, '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (c) => (out += c));
  for (let end = Date.now() + 10000; !out.includes('\n'); ) {
    if (Date.now() > end) throw new Error('dbus-daemon did not print its address');
    await sleep(20);
  }
  return { address: out.trim(), stop: () => child.kill('SIGTERM') };
}

const hasOwner = (env) => {
  try {
    return execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env, encoding: 'utf8' }).includes('true');
  } catch {
    return false;
  }
};

/**
 * Starts gnome-keyring-daemon (secrets component) on `env`'s bus and unlocks
 * its login keyring with a test-only password (creating it on first use).
 * Resolves { stop, lookup(name) }, where lookup reads the till's secret with
 * secret-tool, beside the program.
 */
export async function startUnlockedKeyring(env) {
  const child = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env, stdio: ['pipe', 'ignore', 'inherit'],
  });
  child.stdin.end('functional-test-keyring');
  for (let end = Date.now() + 10000; !hasOwner(env); ) {
    if (Date.now() > end) throw new Error('gnome-keyring-daemon did not take org.freedesktop.secrets');
    await sleep(50);
  }
  const lookup = (name) => {
    try {
      return execFileSync('secret-tool', ['lookup', 'application', 'com.norvalinks.tillwise', 'name', name], { env, encoding: 'utf8' });
    } catch {
      return ''; // secret-tool exits 1 when nothing matches
    }
  };
  return { stop: () => child.kill('SIGTERM'), lookup };
}
