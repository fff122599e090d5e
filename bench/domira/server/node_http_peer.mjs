// Peer for the page benchmark: Node's http server answering every GET with the same page
// bytes, gzip-compressed per request (zlib default level) when the client accepts it.
import http from 'node:http';
import fs from 'node:fs';
import zlib from 'node:zlib';

const [file, port] = [process.argv[2], Number(process.argv[3])];
const page = fs.readFileSync(file);
const server = http.createServer((req, res) => {
  const headers = { 'content-type': 'text/html; charset=utf-8' };
  if (/\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
    const body = zlib.gzipSync(page);
    res.writeHead(200, { ...headers, 'content-encoding': 'gzip', 'content-length': body.length });
    res.end(body);
  } else {
    res.writeHead(200, { ...headers, 'content-length': page.length });
    res.end(page);
  }
});
server.listen(port, '127.0.0.1', () => console.log(`node http peer on ${server.address().port}`));
