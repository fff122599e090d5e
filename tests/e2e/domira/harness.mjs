// Starts the demo (or another program built on the kit) on a free port and a headless Debian
// chromium for one test file.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

const demoBinary = process.env.DOMIRA_DEMO;
const sourceRoot = process.env.DOMIRA_SOURCE_ROOT;

// Spawns a program built on the kit and resolves with its address once it prints "serving on".
export async function startServer(binary, args, { cwd, env } = {}) {
  const child = spawn(binary, args, { cwd, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${binary} did not start:\n${output}`)), 60000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = /serving on (http:\/\/[^\s/]+)\//.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.on('exit', (code) => reject(new Error(`${binary} ended with ${code}:\n${output}`)));
  });
  return {
    base,
    child,
    // Stops it with `signal` (SIGTERM: a clean stop; SIGKILL: a crash) and resolves with its
    // exit code.
    async stop(signal = 'SIGTERM') {
      if (child.exitCode !== null || child.signalCode !== null) return child.exitCode;
      const ended = new Promise((resolve) => child.on('exit', resolve));
      child.kill(signal);
      return ended;
    },
  };
}

// Spawns the demo on `port` (0: a free one). Its session key is kept in the cache folder
// `cache` (a new one of the test's own when not given) rather than the user's.
export async function startDemo({ port = 0, cache = mkdtempSync(join(tmpdir(), 'domira-e2e-cache-')) } = {}) {
  if (!demoBinary || !sourceRoot) throw new Error('DOMIRA_DEMO and DOMIRA_SOURCE_ROOT must be set');
  const server = await startServer(demoBinary, ['--port', String(port)],
    { cwd: sourceRoot, env: { XDG_CACHE_HOME: cache } });
  return { ...server, cache };
}

export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'domira-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens a demo page and waits until the first frame has built its tree.
export async function openPage(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.elements && Object.keys(window.elements).length > 0);
  return page;
}

// Starts the demo and a browser before a test file's tests and ends both after them; the
// returned object holds them as `demo` and `browser` (a test may put a new demo there).
export function demoAndBrowser() {
  const running = {};
  before(async () => {
    running.demo = await startDemo();
    running.browser = await startBrowser();
  });
  after(async () => {
    await running.browser?.close();
    await running.demo?.stop();
  });
  return running;
}
