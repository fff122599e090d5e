// Two workers of the demo behind nginx on this machine (examples/deploy/run-workers), in
// headless chromium: pages come from both in turn and their clicks reach the worker that
// holds them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, openPage } from './harness.mjs';
import { startWorkers, pageWorker, clickCounter } from './proxy.mjs';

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
