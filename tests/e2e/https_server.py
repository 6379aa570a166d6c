"""A small HTTPS (or HTTP) server for the end-to-end tests.

Serves the pages in fixtures/, records every request, and takes reports
that pages POST to /report. Runs in a thread of the test process."""
import errno
import http.server
import json
import pathlib
import ssl
import threading
import time
import urllib.parse

FIXTURES = pathlib.Path(__file__).parent / "fixtures"


def bind_server(port, handler, patience=30.0):
    """The server on 127.0.0.1:port. The programs under test are built for
    that one port, so a port still held (by a process a previous test left
    closing, say) is waited for, then refused with a clear message."""
    deadline = time.monotonic() + patience
    while True:
        try:
            return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
            if time.monotonic() >= deadline:
                raise OSError(error.errno, f"port {port} stayed in use for {patience:.0f} s; the program "
                              f"under test is built for it, so free it (ss -ltnp 'sport = :{port}')") from error
            time.sleep(0.5)


class RecordingServer:
    def __init__(self, port, certfile=None, keyfile=None, pages=None, routes=None, responders=None):
        self.requests = []  # (method, path, headers)
        self.reports = []   # JSON bodies posted to /report
        self.pages = dict(pages or {})
        # GET paths answered by a function of the query (a dict of lists),
        # which returns the text/plain body; it may block its request.
        self.routes = dict(routes or {})
        # GET paths answered entirely by a function of the request handler
        # and the query: it writes the status, headers and body itself, so
        # it may stream a body slowly or cut the connection midway.
        self.responders = dict(responders or {})
        self._changed = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _record(self, body=b""):
                with server._changed:
                    server.requests.append((self.command, self.path, dict(self.headers)))
                    server._changed.notify_all()

            def do_GET(self):
                self._record()
                path, _, query = self.path.partition("?")
                if path in server.responders:
                    server.responders[path](self, urllib.parse.parse_qs(query))
                    return
                if path in server.routes:
                    body = server.routes[path](urllib.parse.parse_qs(query)).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "text/plain; charset=utf-8")
                    self.send_header("Content-Length", str(len(body)))
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    self.wfile.write(body)
                    return
                if path in server.pages:
                    page = server.pages[path]
                    body = page if isinstance(page, bytes) else page.encode()
                else:
                    name = "index.html" if path == "/" else path.lstrip("/")
                    file = FIXTURES / name
                    if ".." in name or not file.is_file():
                        self.send_error(404)
                        return
                    body = file.read_bytes()
                self.send_response(200)
                kind = {".js": "text/javascript", ".mjs": "text/javascript", ".json": "application/json",
                        ".png": "image/png"}.get(
                    pathlib.PurePath(path).suffix, "text/html")
                self.send_header("Content-Type", kind + "; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                if "halvo-e2e=" not in self.headers.get("Cookie", ""):
                    self.send_header("Set-Cookie", "halvo-e2e=kept; Max-Age=86400; Path=/; Secure")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                self._record(body)
                if self.path == "/report":
                    with server._changed:
                        server.reports.append(json.loads(body or b"null"))
                        server._changed.notify_all()
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.httpd = bind_server(port, Handler)
        self.httpd.daemon_threads = True
        if certfile:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(certfile, keyfile)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    def wait_for(self, predicate, timeout=30.0):
        """Waits until predicate(self) is true; returns its value or None."""
        with self._changed:
            self._changed.wait_for(lambda: predicate(self), timeout=timeout)
            return predicate(self)

    def wait_for_reports(self, count, timeout=30.0):
        if self.wait_for(lambda s: len(s.reports) >= count, timeout):
            return self.reports[count - 1]
        return None
