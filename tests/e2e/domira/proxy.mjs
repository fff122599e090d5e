// Workers of the demo behind nginx, started by examples/deploy/run-workers, and what a test
// asks of a page served through it.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openPage } from './harness.mjs';

const demoBinary = process.env.DOMIRA_DEMO;
const sourceRoot = process.env.DOMIRA_SOURCE_ROOT;

// Whether `port` on 127.0.0.1 can be listened on now.
function portFree(port) {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once('error', () => resolve(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

// A port for nginx and `count` more in a row after a first one for the workers, all free.
async function freePorts(count) {
  for (;;) {
    const first = 20000 + Math.floor(Math.random() * 30000);
    const wanted = [first, ...Array.from({ length: count }, (_, i) => first + 1 + i)];
    if ((await Promise.all(wanted.map(portFree))).every(Boolean)) return wanted;
  }
}

// One nginx process, so that its turn over the workers is the only one.
export async function startWorkers(workers) {
  if (!demoBinary || !sourceRoot) throw new Error('DOMIRA_DEMO and DOMIRA_SOURCE_ROOT must be set');
  const runDir = mkdtempSync(join(tmpdir(), 'domira-workers-'));
  const [listen] = await freePorts(workers);
  const child = spawn(join(sourceRoot, 'examples/deploy/run-workers'),
    ['--workers', String(workers), '--listen', `127.0.0.1:${listen}`, '--first-port', String(listen),
      '--run-dir', runDir, '--program', demoBinary, '--nginx-workers', '1'],
    { cwd: sourceRoot, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`run-workers did not start:\n${output}`)), 60000);
    const seen = (chunk) => {
      output += chunk;
      const found = / workers behind (http:\/\/[^\s]+)\//.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    };
    child.stdout.on('data', seen);
    child.stderr.on('data', seen);
    child.on('exit', (code) => reject(new Error(`run-workers ended with ${code}:\n${output}`)));
  });
  return {
    base,
    output: () => output,
    // The process id of worker i, as run-workers last started it.
    workerPid: (i) => Number(readFileSync(join(runDir, `worker-${i}.pid`), 'utf8')),
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.on('exit', resolve));
        child.kill('SIGTERM');
        await ended;
      }
      rmSync(runDir, { recursive: true, force: true });
    },
  };
}

// The worker that holds the page: the number in its socket's path.
export async function pageWorker(page) {
  const url = await page.evaluate(() => window.socket.url);
  const found = /\/ws\/(\d+)\/$/.exec(url);
  if (!found) throw new Error(`the page's socket does not name a worker: ${url}`);
  return Number(found[1]);
}

// Clicks the demo's counting button and waits for the count the server sends back.
export async function clickCounter(page, from) {
  await page.getByRole('button', { name: `Clicked ${from} times` }).click();
  await page.getByRole('button', { name: `Clicked ${from + 1} times` }).waitFor({ timeout: 10000 });
}

// Opens pages through nginx until it has one held by each of `workers` (at most 12 pages);
// gives them by worker number.
export async function pagesOnWorkers(context, base, workers) {
  const held = new Map();
  const opened = [];
  for (let i = 0; i < 12 && held.size < workers.length; i++) {
    const page = await openPage(context, `${base}/`);
    opened.push(page);
    const worker = await pageWorker(page);
    if (!held.has(worker)) held.set(worker, page);
  }
  for (const page of opened) if (![...held.values()].includes(page)) await page.close();
  return held;
}
