// Beside nginx (run by ./run): pages through it come from the workers on both hosts and their
// clicks reach the worker that holds each page; when the first host's worker dies (and stays
// dead), its page reloads onto the other host, whose page goes on.
import assert from 'node:assert/strict';
import { startBrowser } from '../harness.mjs';
import { clickCounter, pagesOnWorkers } from '../proxy.mjs';

const base = process.env.DOMIRA_PROXY_BASE;
const browser = await startBrowser();
try {
  const held = await pagesOnWorkers(browser.context, base, [1, 2]);
  assert.deepEqual([...held.keys()].sort(), [1, 2], 'a page from each host');
  const [lost, kept] = [held.get(1), held.get(2)];
  await clickCounter(lost, 0);
  await clickCounter(kept, 0);
  let reloads = 0;
  lost.on('load', () => { reloads += 1; });

  process.kill(Number(process.env.DOMIRA_WORKER_1_PID), 'SIGKILL');
  await lost.getByRole('button', { name: 'Clicked 0 times' }).waitFor({ timeout: 30000 });
  assert.equal(reloads, 1);
  assert.equal(await lost.evaluate(() => window.socket.url), `${base.replace('http', 'ws')}/ws/2/`);
  await clickCounter(lost, 0);
  await clickCounter(kept, 1);
  console.log('two hosts: pages from both, clicks answered; the dead host\'s page reloaded onto the other');
} finally {
  await browser.close();
}
