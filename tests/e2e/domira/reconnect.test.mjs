// A page that survives its connection: a socket cut between browser and server, a server
// stopped for ten seconds, and a server restarted. The page shows a sign while it has no
// connection and comes back with its state where the server still has it, or reloads once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startDemo, demoAndBrowser, openPage } from './harness.mjs';

const running = demoAndBrowser();

const sign = (page) => page.locator('#domira-connection-sign');
const counter = (page, n) => page.getByRole('button', { name: `Clicked ${n} times` });

// Destroys every TCP connection to `port` in the kernel, as a proxy or a network that drops
// them would: no close frame, each end sees its connection reset. Needs CAP_NET_ADMIN.
function cutConnections(port) {
  try {
    execFileSync('ss', ['-K', 'dst', '127.0.0.1', 'dport', '=', `:${port}`], { stdio: 'pipe' });
    return true;
  } catch (error) {
    return /ESTAB/.test(String(error.stdout));
  }
}

// Counts the page's loads, so that a reload is seen.
function countLoads(page) {
  const loads = { count: 0 };
  page.on('load', () => { loads.count += 1; });
  return loads;
}

test('a socket cut on the way shows the sign, and the page comes back with its state', async (t) => {
  const page = await openPage(running.browser.context, `${running.demo.base}/`);
  const loads = countLoads(page);
  await counter(page, 0).click();
  await counter(page, 1).waitFor();
  if (!cutConnections(new URL(running.demo.base).port)) {
    t.skip('ss -K cannot destroy sockets here (it needs CAP_NET_ADMIN)');
    await page.close();
    return;
  }
  await sign(page).waitFor({ timeout: 5000 });
  assert.match(await sign(page).textContent(), /Connection lost, reconnecting/);
  await sign(page).waitFor({ state: 'detached', timeout: 15000 });
  await counter(page, 1).click();
  await counter(page, 2).waitFor({ timeout: 5000 });
  assert.equal(loads.count, 0);
  await page.close();
});

test('a click made while the server is stopped for ten seconds is handled when it goes on', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/`);
  const loads = countLoads(page);
  process.kill(running.demo.child.pid, 'SIGSTOP');
  try {
    await counter(page, 0).click();
    await page.waitForTimeout(10000);
  } finally {
    process.kill(running.demo.child.pid, 'SIGCONT');
  }
  await counter(page, 1).waitFor({ timeout: 10000 });
  await counter(page, 1).click();
  await counter(page, 2).waitFor({ timeout: 5000 });
  assert.equal(loads.count, 0);
  await page.close();
});

test('after a restart of the server the page reloads once and works, in the same session', async () => {
  const port = Number(new URL(running.demo.base).port);
  const page = await openPage(running.browser.context, `${running.demo.base}/`);
  const cookieBefore = (await running.browser.context.cookies()).find((c) => c.name === 'session_id')?.value;
  await counter(page, 0).click();
  await counter(page, 1).waitFor();
  const loads = countLoads(page);
  await running.demo.stop('SIGKILL');
  await sign(page).waitFor({ timeout: 5000 });
  running.demo = await startDemo({ port, cache: running.demo.cache });
  // The server has no such page any more: the client loads it again, a new page.
  await page.waitForFunction(() => window.elements && Object.keys(window.elements).length > 0 &&
    !document.getElementById('domira-connection-sign'), null, { timeout: 30000 });
  await counter(page, 0).click();
  await counter(page, 1).waitFor({ timeout: 5000 });
  assert.equal(loads.count, 1);
  assert.notEqual(await page.locator('body').textContent(), 'Bad Session');
  const cookieAfter = (await running.browser.context.cookies()).find((c) => c.name === 'session_id')?.value;
  assert.equal(cookieAfter, cookieBefore);
  await page.close();
});
