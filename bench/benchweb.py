"""What the Python benchmarks share: a quiet threaded HTTP server on 127.0.0.1
whose handler a benchmark gives, the one-pixel image its pages fetch to say
they have loaded, a handler base that answers with a body and no log, and the
end of a program under test."""

import http.server
import socketserver
import subprocess
import threading

# A 1 x 1 transparent PNG.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000100e221bc330000000049454e44ae426082")


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """HTTP/1.1 without a line of log per request; reply() sends a whole answer."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, body, ctype, status=200):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(handler, host="127.0.0.1", port=0):
    """Starts a server of handler in a thread of its own; returns the server."""
    server = Server((host, port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def wait_or_kill(proc, timeout=30):
    """Waits for proc to end (it has been asked to), killing it after timeout seconds."""
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
