// WebSocket load client. Modes:
//   click BASE N SECONDS  - N pages of the demo's "/" each send clicks on the counter and wait
//                           for the frame that updates it (event in, handler, frame out)
//   echo  WSURL N SECONDS - the same click message to an echo server, waiting for the echo
//   idle  BASE N          - N pages opened and left connected; prints when all are bound
// Prints messages/s and latency percentiles as JSON.
import WebSocket from 'ws';
import http from 'node:http';

const [mode, target, countText, secondsText] = process.argv.slice(2);
const count = Number(countText);
const seconds = Number(secondsText || 0);
const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

function getPage(base) {
  return new Promise((resolve, reject) => {
    http.get(`${base}/`, { agent }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { body += c; });
      res.on('end', () => {
        const cookie = (res.headers['set-cookie'] || [''])[0].split(';')[0];
        const pageId = /window\.page_id = "(\d+)"/.exec(body)[1];
        // The counter is the first button the page creates: its "create_component" with tag button.
        resolve({ cookie, pageId });
      });
    }).on('error', reject);
  });
}

async function openPage(base) {
  const { cookie, pageId } = await getPage(base);
  const ws = new WebSocket(base.replace('http', 'ws') + '/', { headers: { Cookie: cookie, Origin: base }, perMessageDeflate: false });
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  const first = new Promise((resolve) => ws.once('message', (m) => resolve(JSON.parse(m.toString()))));
  ws.send(JSON.stringify([{ action: 'connect', data: { page_id: pageId }, down_keys: {} }]));
  const frame = await first;
  const button = frame.find((c) => c.action === 'create_component' && c.data.html_tag === 'button');
  return { ws, counterId: String(button.component_id) };
}

function clickMessage(id) {
  return JSON.stringify([{ action: 'event', data: { component_id: id, event: { type: 'click', isTrusted: true, button: 0, buttons: 0, clientX: 10, clientY: 10, bubbles: true, eventPhase: 2, target: `node-${id}` } }, down_keys: {} }]);
}

async function drive(sockets) {
  const latencies = [];
  let done = 0;
  const end = Date.now() + seconds * 1000;
  await Promise.all(sockets.map(({ ws, counterId }) => new Promise((resolve) => {
    const message = clickMessage(counterId);
    let sent = 0;
    const next = () => {
      if (Date.now() >= end) { resolve(); return; }
      sent = process.hrtime.bigint();
      ws.send(message);
    };
    ws.on('message', () => {
      latencies.push(Number(process.hrtime.bigint() - sent) / 1e6);
      done += 1;
      next();
    });
    next();
  })));
  latencies.sort((a, b) => a - b);
  const pct = (p) => latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * p))].toFixed(3);
  console.log(JSON.stringify({ mode, connections: sockets.length, messages_per_s: Math.round(done / seconds), p50_ms: pct(0.5), p99_ms: pct(0.99) }));
}

if (mode === 'click') {
  const sockets = [];
  for (let i = 0; i < count; i += 1) sockets.push(await openPage(target));
  await drive(sockets);
} else if (mode === 'echo') {
  const sockets = [];
  for (let i = 0; i < count; i += 1) {
    const ws = new WebSocket(target, { perMessageDeflate: false });
    await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
    sockets.push({ ws, counterId: '123456' });
  }
  await drive(sockets);
} else if (mode === 'idle') {
  const sockets = [];
  for (let i = 0; i < count; i += 1) sockets.push(await openPage(target));
  console.log(`idle: ${sockets.length} pages bound`);
  await new Promise((resolve) => setTimeout(resolve, Number(secondsText || 5) * 1000));
}
process.exit(0);
