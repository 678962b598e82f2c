"""Local HTTP peer for the HTTP client tests (127.0.0.1, port chosen by the
system and printed on the first stdout line).

GET of a path serves the file of that name under --root (404 when absent).
Requests in absolute form (as a proxy receives them) are served the same
way. Special paths:
  /echo          body: "LINE <request line>\nHOST <Host header>\n"
  /slow/<n>      announces <n> bytes and sends them 1,024 at a time, slowly
Each request line and Host header is appended to --log when given. With
--cert and --key the server speaks TLS (HTTPS) with that certificate."""
import argparse
import os
import signal
import ssl
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--log", default="")
    ap.add_argument("--cert", default="")
    ap.add_argument("--key", default="")
    args = ap.parse_args()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *a):
            pass

        def send_body(self, body, ctype="application/octet-stream"):
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            host = self.headers.get("Host", "")
            if args.log:
                with open(args.log, "a") as f:
                    f.write("%s\t%s\n" % (self.requestline, host))
            path = urllib.parse.urlsplit(self.path).path
            if path == "/echo":
                self.send_body(("LINE %s\nHOST %s\n" % (self.requestline, host)).encode(), "text/plain")
                return
            if path.startswith("/slow/"):
                n = int(path[6:])
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                sent = 0
                try:
                    while sent < n:
                        piece = min(1024, n - sent)
                        self.wfile.write(b"x" * piece)
                        self.wfile.flush()
                        sent += piece
                        time.sleep(0.05)
                except OSError:
                    pass
                return
            local = os.path.join(args.root, path.lstrip("/"))
            if ".." in path.split("/") or not os.path.isfile(local):
                self.send_error(404, "Not Found")
                return
            with open(local, "rb") as f:
                self.send_body(f.read())

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
