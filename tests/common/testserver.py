#!/usr/bin/env python3
"""A small threaded HTTP/1.1 server for the tests (standard library only).

    testserver.py --host 127.0.0.1 [--host 127.0.0.2 ...] [--verbose]

Binds a free port on the first host and the same port on every further host,
prints the port number on one line to stdout, then serves until it is killed or
its stdin is closed (so it dies with the test that started it).

Every request (any method, any path outside /__ctl/) is recorded. Routes and the
record are managed through control endpoints with JSON bodies:

  POST /__ctl/route     {"path": "/p", "status": 200, "body": "<base64>",
                         "contentType": "text/html", "headers": {"Name": "v"} or
                         [["Name", "v"], ...], "delayMs": 0, "hang": false,
                         "drop": false,
                         "generate": {"kind": "zeros"|"random"|"text", "bytes": N}}
  GET  /__ctl/requests[?path=/p]   -> JSON list of recorded requests
  POST /__ctl/clear     forgets the recorded requests ({"routes": true} also
                         forgets the routes)

A route's path may carry a query; a request matches a route with its whole path
first, then with its path without the query. An unknown path answers 404 with
the text "not found". Content-Length is always set; Cache-Control and the other
extra headers only as a route gives them.
"""

import argparse
import base64
import json
import os
import random
import select
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CTL_PREFIX = "/__ctl/"
CHUNK = 64 * 1024


class State:
    """Routes and recorded requests, shared by every host's server."""

    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.requests = []
        self.stopping = threading.Event()

    def route_for(self, path):
        with self.lock:
            route = self.routes.get(path)
            if route is None:
                route = self.routes.get(path.split("?", 1)[0])
            return route


STATE = State()
VERBOSE = False


def generated_chunks(kind, total):
    """Yields the body of a generated route piece by piece."""
    if kind == "random":
        rng = random.Random(12345)  # reproducible bytes, cheap to make
        make = rng.randbytes
    elif kind == "text":
        line = b"The quick brown fox jumps over the lazy dog. 0123456789\n"
        block = line * (CHUNK // len(line) + 1)
        make = lambda n: block[:n]
    else:
        zeros = bytes(CHUNK)
        make = lambda n: zeros[:n]
    left = total
    while left > 0:
        n = min(CHUNK, left)
        yield make(n)
        left -= n


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Each answer leaves at once, as from most servers, not held back for an ACK.
    disable_nagle_algorithm = True
    server_version = "TestServer/1"

    def log_message(self, fmt, *args):
        if VERBOSE:
            sys.stderr.write("testserver: %s\n" % (fmt % args))

    # Every method goes through dispatch() rather than a do_<METHOD> of its own.
    def handle_one_request(self):
        try:
            self.raw_requestline = self.rfile.readline(65537)
            if len(self.raw_requestline) > 65536:
                self.requestline = ""
                self.request_version = ""
                self.command = ""
                self.send_error(414)
                return
            if not self.raw_requestline:
                self.close_connection = True
                return
            if not self.parse_request():
                return
            self.dispatch()
            self.wfile.flush()
        except (socket.timeout, TimeoutError, BrokenPipeError, ConnectionResetError, ConnectionAbortedError):
            self.close_connection = True

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            parts = []
            while True:
                size_line = self.rfile.readline(65537).strip()
                size = int(size_line.split(b";", 1)[0], 16)
                if size == 0:
                    # trailers up to the empty line
                    while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                        pass
                    break
                parts.append(self.rfile.read(size))
                self.rfile.readline(65537)
            return b"".join(parts)
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def dispatch(self):
        body = self.read_body()
        if self.path.startswith(CTL_PREFIX):
            self.control(body)
            return
        with STATE.lock:
            STATE.requests.append({
                "index": len(STATE.requests),
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": base64.b64encode(body).decode("ascii"),
                "host": self.server.host_index,
                "hostHeader": self.headers.get("Host", ""),
                "time": time.time(),
                "peerPort": self.client_address[1],
            })
        route = STATE.route_for(self.path)
        if route is None:
            self.send_simple(404, b"not found", "text/plain; charset=utf-8")
            return
        self.serve_route(route)

    def send_simple(self, status, body, content_type, extra=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def hang(self):
        """Keeps the connection open without answering until the client leaves."""
        self.close_connection = True
        while not STATE.stopping.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:
                try:
                    if not self.connection.recv(4096, socket.MSG_PEEK):
                        return
                    self.connection.recv(4096)  # ignore anything else the client sends
                except OSError:
                    return

    def serve_route(self, route):
        if route.get("delayMs", 0) > 0:
            time.sleep(route["delayMs"] / 1000.0)
        if route.get("hang"):
            self.hang()
            return
        if route.get("drop"):
            # Reads the request and closes the connection without a word.
            self.close_connection = True
            return
        status = int(route.get("status", 200))
        content_type = route.get("contentType", "")
        headers = route.get("headers") or []
        if isinstance(headers, dict):
            headers = list(headers.items())
        if any(name.lower() == "content-type" for name, _ in headers):
            content_type = ""
        headers = [(n, v) for n, v in headers if n.lower() != "content-length"]
        generate = route.get("generate")
        if not generate:
            self.send_simple(status, base64.b64decode(route.get("body", "")), content_type, headers)
            return
        total = int(generate.get("bytes", 0))
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(total))
        self.end_headers()
        if self.command == "HEAD":
            return
        for chunk in generated_chunks(generate.get("kind", "zeros"), total):
            self.wfile.write(chunk)

    def control(self, body):
        parsed = urllib.parse.urlsplit(self.path)
        name = parsed.path[len(CTL_PREFIX):]
        try:
            data = json.loads(body) if body.strip() else {}
        except ValueError:
            self.send_simple(400, b"bad json", "text/plain")
            return
        if name == "route" and self.command == "POST":
            path = data.get("path")
            if not path:
                self.send_simple(400, b"no path", "text/plain")
                return
            with STATE.lock:
                STATE.routes[path] = data
            self.send_simple(200, b"{}", "application/json")
        elif name == "requests":
            query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
            wanted = query.get("path", [None])[0]
            with STATE.lock:
                found = [r for r in STATE.requests
                         if wanted is None or r["path"] == wanted or r["path"].split("?", 1)[0] == wanted]
            self.send_simple(200, json.dumps(found).encode("utf-8"), "application/json")
        elif name == "clear" and self.command == "POST":
            with STATE.lock:
                STATE.requests.clear()
                if data.get("routes"):
                    STATE.routes.clear()
            self.send_simple(200, b"{}", "application/json")
        else:
            self.send_simple(404, b"no such control", "text/plain")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, host_index):
        self.host_index = host_index
        super().__init__(address, Handler)


def bind_all(hosts, attempts=20):
    """Binds a free port on hosts[0] and the same port on the others."""
    for _ in range(attempts):
        first = Server((hosts[0], 0), 0)
        port = first.server_address[1]
        servers = [first]
        try:
            for index, host in enumerate(hosts[1:], start=1):
                servers.append(Server((host, port), index))
            return port, servers
        except OSError:
            for server in servers:
                server.server_close()
    raise SystemExit("testserver: no port free on every host")


def watch_stdin():
    """Ends the process when the parent closes stdin (or dies)."""
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except (OSError, ValueError):
        pass
    STATE.stopping.set()
    os._exit(0)


def main():
    global VERBOSE
    parser = argparse.ArgumentParser(description="HTTP server for tests")
    parser.add_argument("--host", action="append", default=[])
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--ignore-stdin", action="store_true", help="keep serving when stdin closes")
    args = parser.parse_args()
    VERBOSE = args.verbose
    hosts = args.host or ["127.0.0.1"]
    port, servers = bind_all(hosts)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    if not args.ignore_stdin:
        threading.Thread(target=watch_stdin, daemon=True).start()
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()
    try:
        servers[0].serve_forever()
    except KeyboardInterrupt:
        pass
    STATE.stopping.set()


if __name__ == "__main__":
    main()
