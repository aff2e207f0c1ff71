#!/usr/bin/env python3
"""An HTTPS server for the push tests: takes PUT and POST bodies, notes each as one JSON line
(method, path, body, arrival time) and answers with the status asked for, after a delay if
asked. Listens on 127.0.0.1 only, on a port the system picks, written to --port-file."""
import argparse
import http.server
import json
import ssl
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--status", type=int, default=200)
parser.add_argument("--delay-ms", type=int, default=0)
args = parser.parse_args()
lock = threading.Lock()


class Sink(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def take(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        with lock, open(args.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": self.command, "path": self.path, "body": body,
                                  "type": self.headers.get("Content-Type", ""),
                                  "time": time.monotonic()}) + "\n")
        if args.delay_ms:
            time.sleep(args.delay_ms / 1000)
        self.send_response(args.status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_PUT = take
    do_POST = take

    def log_message(self, *_):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Sink)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(args.port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.replace(args.port_file + ".tmp", args.port_file)
server.serve_forever()
