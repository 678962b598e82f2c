"""Local FTP peer for the FTP tests (pyftpdlib on 127.0.0.1, port chosen by
the system and printed on the first stdout line). One user with full rights
on --root; a banner longer than a line gives a multi-line greeting."""
import argparse
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="tester")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--banner", default="local test server")
    args = ap.parse_args()
    auth = DummyAuthorizer()
    auth.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = auth
    handler.banner = args.banner
    handler.auth_failed_timeout = 0  # no penalty delay in tests
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
