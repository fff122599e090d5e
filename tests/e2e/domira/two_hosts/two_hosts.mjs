// Beside nginx (run by ./run): pages through it come from the workers on both hosts, and
// their clicks reach the worker that holds each page.
import assert from 'node:assert/strict';
import { startBrowser, openPage } from '../harness.mjs';
import { pageWorker, clickCounter } from '../proxy.mjs';

const base = process.env.DOMIRA_PROXY_BASE;
const browser = await startBrowser();
try {
  const pages = [];
  for (let i = 0; i < 4; i++) pages.push(await openPage(browser.context, `${base}/`));
  const held = await Promise.all(pages.map(pageWorker));
  assert.deepEqual([...new Set(held)].sort(), [1, 2], `pages by worker: ${held}`);
  for (const page of pages) await clickCounter(page, 0);
  console.log(`two hosts: pages from workers ${held.join(' ')}, each click answered`);
} finally {
  await browser.close();
}
