"""Local FTP peer for the FTP tests (pyftpdlib on 127.0.0.1, port chosen by
the system and printed on the first stdout line). One user with full rights
on --root; a banner longer than a line gives a multi-line greeting. With
--fail-name, every SIZE and RETR of a file of that name is answered
"451 Local error" (a passing fault of the server's, not a missing file)."""
import argparse
import os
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
    ap.add_argument("--fail-name", default="")
    args = ap.parse_args()
    auth = DummyAuthorizer()
    auth.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        def ftp_SIZE(self, path):
            if args.fail_name and os.path.basename(path) == args.fail_name:
                self.respond("451 Local error")
                return
            return FTPHandler.ftp_SIZE(self, path)

        def ftp_RETR(self, file):
            if args.fail_name and os.path.basename(file) == args.fail_name:
                self.respond("451 Local error")
                return
            return FTPHandler.ftp_RETR(self, file)

    handler = Handler
    handler.authorizer = auth
    handler.banner = args.banner
    handler.auth_failed_timeout = 0  # no penalty delay in tests
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
