// The demo application in headless chromium: the first frame, clicks and phases, keys,
// values and scripts, paste, a debounced input, moving and deleting, the hash, and the
// server's clean-up when a tab closes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoAndBrowser, openPage } from './harness.mjs';

const running = demoAndBrowser();

const text = (page, selector) => page.locator(selector).first().textContent();

test('the first frame builds the tree of components with their ids', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/`);
  assert.equal(await page.title(), '');
  const ids = await page.evaluate(() => Object.keys(window.elements));
  assert.ok(ids.length >= 8);
  for (const id of ids) {
    assert.match(id, /^[1-9][0-9]*$/);
    assert.equal(await page.evaluate((i) => document.getElementById(i) === window.elements[i], id), true);
  }
  await page.getByRole('button', { name: 'Clicked 0 times' }).waitFor();
  assert.match(await page.evaluate(() => window.page_id), /^[1-9][0-9]*$/);
  await page.close();
});

test('a page opened through "localhost" is sent to the server\'s own address and works', async () => {
  const through = running.demo.base.replace('127.0.0.1', 'localhost');
  const page = await openPage(running.browser.context, `${through}/?from=localhost`);
  assert.equal(page.url(), `${running.demo.base}/?from=localhost`);
  await page.getByRole('button', { name: 'Clicked 0 times' }).click();
  await page.getByRole('button', { name: 'Clicked 1 times' }).waitFor();
  await page.close();
});

test('clicks reach handlers in phase order and change the document', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/`);
  await page.getByRole('button', { name: 'Clicked 0 times' }).click();
  await page.getByRole('button', { name: 'Clicked 1 times' }).click();
  await page.getByRole('button', { name: 'Clicked 2 times' }).waitFor();

  await page.getByRole('button', { name: 'Inner button' }).click();
  await page.locator('.phase-log', { hasText: 'bubble' }).waitFor();
  assert.equal(await text(page, '.phase-log'),
    'Phases: page:capture outer:capture inner:capture button:target inner:bubble outer:bubble page:bubble');
  await page.locator('.highlight').waitFor();
  await page.getByRole('button', { name: 'Inner button' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.highlight').length === 0);
  await page.close();
});

test('key presses arrive with the keys held down', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/keys`);
  await page.keyboard.press('KeyQ');
  await page.locator('.last-key', { hasText: 'KeyQ' }).waitFor();
  assert.equal(await text(page, '.last-key'), 'Last key: q (KeyQ), held: nothing');
  await page.keyboard.down('Shift');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Shift');
  await page.locator('.last-key', { hasText: 'KeyA' }).waitFor();
  assert.equal(await text(page, '.last-key'), 'Last key: A (KeyA), held: ShiftLeft');
  await page.close();
});

test('a hash change is reported to the page', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/keys`);
  await page.getByRole('link', { name: '#two' }).click();
  await page.locator('.hash', { hasText: '#two' }).waitFor();
  assert.equal(await text(page, '.hash'), 'Hash: #two');
  await page.close();
});

test('get_value and run_javascript results reach their callbacks; paste carries its text', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/form`);
  await page.locator('input.name').fill('Ada <Lovelace>');
  await page.getByRole('button', { name: 'Read value' }).click();
  await page.locator('.typed', { hasText: 'Ada' }).waitFor();
  assert.equal(await text(page, '.typed'), 'You typed: Ada <Lovelace>');

  await page.getByRole('button', { name: 'Ask the browser' }).click();
  await page.locator('.computed', { hasText: '42' }).waitFor();
  assert.equal(await text(page, '.computed'), 'The browser computed: 42');

  await page.locator('input.name').evaluate((input) => {
    const data = new DataTransfer();
    data.setData('text/plain', 'pasted words');
    input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  });
  await page.locator('.pasted', { hasText: 'pasted words' }).waitFor();
  assert.equal(await text(page, '.pasted'), 'Pasted: pasted words');
  await page.close();
});

test('a debounced input gathers quick keystrokes into few updates', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/form`);
  await page.locator('input.search').pressSequentially('debounce', { delay: 20 });
  await page.locator('.preview', { hasText: 'Preview: debounce ' }).waitFor({ timeout: 20000 });
  const updates = Number(/\((\d+) updates\)/.exec(await text(page, '.preview'))[1]);
  assert.ok(updates >= 1 && updates < 8, `updates: ${updates}`);
  await page.close();
});

test('components are added, moved, marked and deleted', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/list`);
  const labels = () => page.locator('.item .label').allTextContents();
  await page.waitForFunction(() => document.querySelectorAll('.item').length === 3);
  await page.getByRole('button', { name: 'Add item' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.item').length === 4);
  await page.locator('.item').nth(3).getByRole('button', { name: 'Up' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.item .label')[2].textContent === 'Item 4');
  assert.deepEqual(await labels(), ['Item 1', 'Item 2', 'Item 4', 'Item 3']);
  await page.locator('.item').first().getByRole('button', { name: 'Delete' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.item').length === 3);
  assert.deepEqual(await labels(), ['Item 2', 'Item 4', 'Item 3']);
  await page.locator('.item .label').first().click();
  await page.locator('.item .label.done').waitFor();
  assert.equal(await text(page, '.label.done'), 'Item 2');
  await page.close();
});

test('closing a tab deletes its page on the server', async () => {
  const form = await openPage(running.browser.context, `${running.demo.base}/form`);
  const id = await form.evaluate(() => window.page_id);
  const status = await openPage(running.browser.context, `${running.demo.base}/status`);
  await status.locator('.bound', { hasText: ` ${id}` }).or(status.locator('.bound', { hasText: `[${id}` })).first().waitFor();
  await form.close();
  const bound = async () => {
    await status.getByRole('button', { name: 'Refresh' }).click();
    await status.waitForTimeout(200);
    return (/\[(.*)\]/.exec(await text(status, '.bound'))[1]).split(' ');
  };
  let ids = await bound();
  for (let i = 0; i < 50 && ids.includes(id); i += 1) ids = await bound();
  assert.ok(!ids.includes(id), `page ${id} is still bound: ${ids}`);
  await status.close();
});
