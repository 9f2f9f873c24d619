// Runs the journeys in the real window: every `*.journey.mjs` in this folder,
// or those named on the command line (`node run.mjs pos shell`). Each journey
// gets a fresh harness (harness.mjs); a failing journey is reported with its
// error and the run goes on, and the exit status is non-zero when any failed.
//
// Needs an X server and a D-Bus session: `xvfb-run -a dbus-run-session -- node run.mjs`
// (scripts/test.sh does this). Screenshots land in $JOURNEY_OUT/<journey>/.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createHarness, outRoot } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const wanted = process.argv.slice(2);
// Journeys that do not pass yet run only when named on the command line, so
// the default run stays a true signal; each names an open fault of the till.
const NOT_YET_PASSING = new Map([
]);
const journeys = fs
  .readdirSync(here)
  .filter((f) => f.endsWith('.journey.mjs'))
  .map((f) => f.replace(/\.journey\.mjs$/, ''))
  .filter((name) => (wanted.length === 0 ? !NOT_YET_PASSING.has(name) : wanted.includes(name)))
  .sort();
if (wanted.length === 0) {
  for (const [name, why] of NOT_YET_PASSING) console.log(`skip journey ${name}: not yet passing (${why}); run it by name`);
}

/**
 * Prints what a failing journey's window showed: an open question, the
 * notifications, and the page's heading and path. A run on another machine
 * keeps only its log.
 */
async function printScene(h) {
  const d = h.till?.driver;
  if (!d) return;
  try {
    console.log(`  open question: ${await d.switchTo().alert().getText()}`);
    return;
  } catch {
    // None open.
  }
  try {
    const scene = await d.executeScript(
      `const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.innerText.replace(/\\s+/g, ' ').trim()).filter(Boolean);
       return { path: location.hash || location.pathname, crumbs: texts('.breadcrumbs'), toasts: texts('.toast-text'), dialogs: texts('[role=dialog], [role=alertdialog]') };`,
    );
    console.log(`  window: ${JSON.stringify(scene)}`);
  } catch (error) {
    console.log(`  window: unreadable (${error?.message ?? error})`);
  }
}

let failed = 0;
for (const name of journeys) {
  const started = Date.now();
  const h = await createHarness(name);
  try {
    const journey = (await import(pathToFileURL(path.join(here, `${name}.journey.mjs`)).href)).default;
    await journey(h);
    console.log(`ok   journey ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL journey ${name}: ${error?.stack || error}`);
    try {
      if (h.till) await h.screenshot('failure');
    } catch {
      // The window may be gone.
    }
    await printScene(h);
  } finally {
    await h.close();
  }
}
console.log(`journeys: ${journeys.length - failed} passed, ${failed} failed; screenshots in ${outRoot}`);
process.exit(failed ? 1 : 0);
