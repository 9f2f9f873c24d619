/**
 * A slow link for tests: a loopback TCP relay in front of a server that
 * passes requests through at once and hands the answers back a few bytes at
 * a time, so a test can see how the client behaves when a large answer takes
 * longer to arrive than its time-out while bytes keep coming.
 */
import net from 'node:net';
import type { AddressInfo } from 'node:net';

export interface SlowLink {
  /** e.g. "http://127.0.0.1:40125": use in place of the server's origin. */
  origin: string;
  /** Bytes of answers handed back so far, as they came over the wire. */
  relayed(): number;
  close(): Promise<void>;
}

/** Relays to `target` (an http://host:port origin), answering `chunkBytes` every `everyMs`. */
export async function startSlowLink(target: string, opts: { chunkBytes: number; everyMs: number }): Promise<SlowLink> {
  const { hostname, port } = new URL(target);
  const sockets = new Set<net.Socket>();
  let relayed = 0;
  const server = net.createServer((client) => {
    const upstream = net.connect(Number(port), hostname);
    sockets.add(client);
    sockets.add(upstream);
    const waiting: Buffer[] = [];
    let upstreamDone = false;
    const timer = setInterval(() => {
      let budget = opts.chunkBytes;
      while (budget > 0 && waiting.length > 0) {
        const head = waiting[0];
        const piece = head.subarray(0, budget);
        client.write(piece);
        relayed += piece.length;
        budget -= piece.length;
        if (piece.length === head.length) waiting.shift();
        else waiting[0] = head.subarray(piece.length);
      }
      if (upstreamDone && waiting.length === 0) {
        clearInterval(timer);
        client.end();
      }
    }, opts.everyMs);
    const finish = () => {
      clearInterval(timer);
      client.destroy();
      upstream.destroy();
    };
    client.on('data', (chunk: Buffer) => upstream.write(chunk));
    client.on('error', finish);
    client.on('close', finish);
    upstream.on('data', (chunk: Buffer) => waiting.push(chunk));
    upstream.on('end', () => {
      upstreamDone = true;
    });
    upstream.on('error', finish);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${address.port}`,
    relayed: () => relayed,
    close: () =>
      new Promise<void>((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
