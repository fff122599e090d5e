// Two workers of the demo behind nginx on this machine (examples/deploy/run-workers), in
// headless chromium: pages come from both in turn, their clicks reach the worker that holds
// them, and the page of a worker that dies reloads onto a live one while the other's goes on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, openPage } from './harness.mjs';
import { startWorkers, pageWorker, clickCounter, pagesOnWorkers } from './proxy.mjs';

let workers;
let browser;

before(async () => {
  workers = await startWorkers(2);
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await workers?.stop();
});

test('pages come from both workers in turn and clicks reach the worker that holds the page', async () => {
  const pages = [];
  for (let i = 0; i < 4; i++) pages.push(await openPage(browser.context, `${workers.base}/`));
  const held = await Promise.all(pages.map(pageWorker));
  assert.deepEqual([...new Set(held)].sort(), [1, 2], `pages by worker: ${held}`);
  for (const page of pages) {
    await clickCounter(page, 0);
    await clickCounter(page, 1);
  }
  for (const page of pages) await page.close();
});

test("a killed worker's page reloads onto a live worker, and the other worker's page goes on", async () => {
  const held = await pagesOnWorkers(browser.context, workers.base, [1, 2]);
  assert.equal(held.size, 2, 'a page on each worker');
  const [lost, kept] = [held.get(1), held.get(2)];
  let reloads = 0;
  lost.on('load', () => { reloads += 1; });
  let keptLoads = 0;
  kept.on('load', () => { keptLoads += 1; });
  await clickCounter(lost, 0);
  await clickCounter(kept, 0);

  process.kill(workers.workerPid(1), 'SIGKILL');
  // The page is gone with its worker: it loads again, once, from a live worker, and works.
  await lost.getByRole('button', { name: 'Clicked 0 times' }).waitFor({ timeout: 30000 });
  assert.equal(reloads, 1);
  await clickCounter(lost, 0);
  // The other worker's page kept its state and was not loaded again.
  await clickCounter(kept, 1);
  assert.equal(keptLoads, 0);
  await lost.close();
  await kept.close();
});
