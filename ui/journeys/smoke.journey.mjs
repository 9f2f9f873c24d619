// The program starts against the demo cloud and shows its first screen.
import assert from 'node:assert/strict';

export default async function smoke(h) {
  await h.startTill({ width: 1366, height: 768 });
  await h.useCloud();
  const text = await h.till.driver.executeScript('return document.body.innerText');
  assert.match(text, /TillWise/);
  await h.screenshot('first-screen');
  const rows = await h.sql('SELECT 1 + ? AS two', [1]);
  assert.equal(rows[0].two, 2);
}
