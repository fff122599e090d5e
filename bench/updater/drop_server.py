#!/usr/bin/env python3
"""Serves one file with an ETag and byte ranges, and drops the first whole-file reply at half
of the file. Counts the body bytes it sent; writes them to COUNT_FILE when stopped (SIGTERM).
Usage: drop_server.py PORT FILE COUNT_FILE"""
import http.server
import signal
import sys

port, path, count_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
data = open(path, "rb").read()
sent = []  # body bytes of each reply
etag = '"bench-1"'


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        start = 0
        ranged = self.headers.get("Range", "")
        if ranged.startswith("bytes=") and self.headers.get("If-Range") == etag:
            start = int(ranged[6:].split("-")[0])
        end = len(data)
        drop = start == 0 and not sent
        self.send_response(206 if start else 200)
        self.send_header("ETag", etag)
        self.send_header("Content-Length", str(end - start))
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, end))
        self.send_header("Connection", "close")
        self.end_headers()
        stop = len(data) // 2 if drop else end
        self.wfile.write(data[start:stop])
        sent.append(stop - start)
        self.close_connection = True


def finish(*_):
    with open(count_file, "w") as f:
        f.write(" ".join(str(n) for n in sent) + "\n")
    sys.exit(0)


signal.signal(signal.SIGTERM, finish)
http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
