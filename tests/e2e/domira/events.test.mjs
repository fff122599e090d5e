// Event types that reach a handler only since the client reports them where the browser
// fires them: on elements (mouse, clipboard, input), while passing the body (mouseenter and
// mouseleave, which do not bubble) and on the window (the page's own types); held keys after
// the window loses the focus; the value an input event carries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { demoAndBrowser, openPage } from './harness.mjs';

const running = demoAndBrowser();

const seen = async (page, type) => {
  await page.locator('.seen', { hasText: new RegExp(`\\b${type}\\b`) }).waitFor({ timeout: 5000 });
};

test('a handler on each formerly silent type runs', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/events`);
  const box = page.locator('.target');
  const entry = page.locator('input.entry');

  // Real pointer and keyboard input where the browser makes it.
  await page.mouse.move(1, 1);
  await box.hover();
  for (const type of ['mouseenter', 'mouseover', 'mousemove']) await seen(page, type);
  await box.click({ button: 'right' });
  await seen(page, 'contextmenu');
  await page.mouse.move(1, 1);
  for (const type of ['mouseleave', 'mouseout']) await seen(page, type);
  await entry.click();
  await page.keyboard.type('ab');
  for (const type of ['keypress', 'input']) await seen(page, type);
  await entry.evaluate((input) => input.select());
  await seen(page, 'select');
  await page.setViewportSize({ width: 700, height: 500 });
  await seen(page, 'resize');

  // Clipboard events on the box, and the page's own types fired at the window.
  await box.evaluate((element) => {
    for (const type of ['cut', 'copy']) {
      element.dispatchEvent(new ClipboardEvent(type, { clipboardData: new DataTransfer(), bubbles: true }));
    }
    for (const type of ['pagehide', 'pageshow', 'beforeunload', 'unload', 'load', 'online', 'offline',
      'beforeprint', 'afterprint']) {
      window.dispatchEvent(new Event(type));
    }
    window.dispatchEvent(new PopStateEvent('popstate', { state: null }));
  });
  for (const type of ['cut', 'copy', 'pagehide', 'pageshow', 'popstate', 'beforeunload', 'unload', 'load',
    'online', 'offline', 'beforeprint', 'afterprint']) {
    await seen(page, type);
  }
  await page.close();
});

test('each Enter carries the value the field had, however quickly the next one comes', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/events`);
  const entry = page.locator('input.entry');
  await entry.click();
  await page.keyboard.type('one');
  await page.keyboard.press('Enter');
  await page.keyboard.type('two');
  await page.keyboard.press('Enter');
  await page.locator('.entered', { hasText: '[onetwo]' }).waitFor({ timeout: 5000 });
  assert.equal(await page.locator('.entered').textContent(), 'Entered: [one] [onetwo]');
  await page.close();
});

test('keys held when the window loses the focus are held no more', async () => {
  const page = await openPage(running.browser.context, `${running.demo.base}/keys`);
  await page.keyboard.down('Alt');
  await page.waitForFunction(() => window.down_keys.AltLeft === true);
  await page.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
  assert.deepEqual(await page.evaluate(() => window.down_keys), {});
  await page.keyboard.up('Alt');
  await page.close();
});
