// Fixtures of the window's functional test: a small 58 mm receipt document,
// a loopback HTTP server that plays both an outside web site and a cloud API
// allowing cross-origin calls (as the shop's server must), and PDF helpers.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { sleep } from './webdriver.mjs';

export const receipt = `<!doctype html><html><head><meta charset="utf-8"><title>Receipt</title>
<style>@page { size: 58mm auto; margin: 0 } body { font: 10px Arial, sans-serif; width: 48mm; margin: 0 auto; color: #000 }
h1 { font-size: 13px; text-align: center; margin: 0 0 6px } hr { border: 0; border-top: 1px dashed #000; margin: 6px 0 }
table { width: 100%; border-collapse: collapse } td, th { text-align: left; padding: 1px 3px } .r { text-align: right }
</style></head><body onload="window.print()">
<h1>MAMA NKECHI STORES</h1><div style="text-align:center;font-size:9px">12 Allen Avenue, Ikeja<br>0803 000 0000</div><hr>
<div style="font-size:9px"><b>Receipt No:</b> 42 &nbsp; <b>Customer:</b> Walk-in Customer</div><hr>
<table><tr><th>Item</th><th>Qty</th><th>Price</th><th class="r">Amount</th></tr>
<tr><td>Indomie Chicken</td><td>3</td><td>₦1,000</td><td class="r">₦2,900</td></tr>
<tr><td>Peak Milk Tin</td><td>2</td><td>₦850</td><td class="r">₦1,700</td></tr></table><hr>
<table><tr><td class="r">Subtotal</td><td class="r">₦4,700</td></tr><tr><td class="r">Items Discount</td><td class="r">-₦100</td></tr>
<tr><td class="r"><b>Net Amount</b></td><td class="r"><b>₦4,600</b></td></tr></table><hr>
<div style="text-align:center;font-size:9px">Served by: Ada<br>Thank you for your business!</div></body></html>`;

/** Starts the server on 127.0.0.1; `apiOrigins` lists "METHOD origin" per API call. */
export async function startOutsideServer() {
  const apiOrigins = [];
  const server = http.createServer((req, res) => {
    if (req.url.startsWith('/api/')) {
      apiOrigins.push(`${req.method} ${req.headers.origin}`);
      const cors = {
        'access-control-allow-origin': req.headers.origin || '*',
        'access-control-allow-headers': 'authorization, content-type',
        'access-control-allow-methods': 'GET, POST, PUT, DELETE',
      };
      if (req.method === 'OPTIONS') return res.writeHead(204, cors), res.end();
      res.writeHead(200, { ...cors, 'content-type': 'application/json' });
      return res.end(JSON.stringify({ user: { name: 'Ada' }, auth: req.headers.authorization || null }));
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>outside</title><p>outside</p>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}/`, apiOrigins, close: () => server.close() };
}

/** Waits for the `count`-th PDF (by name) in `dir` to be complete; returns its path. */
export async function waitForPdf(dir, count, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const files = fs.readdirSync(dir).filter((f) => f.endsWith('.pdf')).sort();
    if (files.length >= count) {
      const last = path.join(dir, files[count - 1]);
      // GTK writes the file in pieces; wait until it has its trailer.
      if (fs.readFileSync(last).includes('%%EOF')) return last;
    }
    if (Date.now() > end) throw new Error(`no PDF #${count} in ${dir}`);
    await sleep(100);
  }
}
/** Page size in points and page count of a PDF (pdfinfo). */
export const pdfPageSize = (file) => {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const m = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  return { width: Number(m[1]), height: Number(m[2]), pages: Number(info.match(/Pages:\s+(\d+)/)[1]) };
};
