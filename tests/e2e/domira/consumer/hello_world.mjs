// Runs the README's hello world, built outside the tree, in Chromium: the counter counts the
// clicks, the page icon comes from the static/ folder beside it, and SIGTERM ends it with 0.
//   node hello_world.mjs PROGRAM RUN_FOLDER
import assert from 'node:assert/strict';
import { startServer, startBrowser, openPage } from '../harness.mjs';

const [program, folder] = process.argv.slice(2);
const server = await startServer(program, [], { cwd: folder, env: { DOMIRA_PORT: '0' } });
const browser = await startBrowser();
try {
  const page = await openPage(browser.context, `${server.base}/`);
  await page.waitForFunction(() => document.title === 'Counter');
  const button = page.getByText('Click me');
  for (const expected of ['1', '2']) {
    await button.click();
    await page.waitForFunction((text) => document.body.innerText.includes(text) &&
      [...document.querySelectorAll('div')].some((div) => div.textContent === text), expected);
  }
  const icon = await fetch(`${server.base}/static/favicon2.png`);
  assert.equal(icon.status, 200);
  assert.equal(icon.headers.get('content-type'), 'image/png');
} finally {
  await browser.close();
  const code = await server.stop();
  assert.equal(code, 0, 'the hello world ends with 0 on SIGTERM');
}
console.log('hello world: counted two clicks, served its icon, stopped with 0');
