"""Local SMTP peer for the mail tests (aiosmtpd on 127.0.0.1, port chosen by
the system and printed on the first stdout line).

Every accepted message N is stored in --outdir as N.eml (the data as
received, after the server's own dot handling), N.json (envelope, TLS and
login state) and N.partK (each leaf part decoded from its transfer
encoding), so tests compare with what a real mail reader would see.
"""
import argparse
import asyncio
import email
import json
import os
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Server(SMTP):
    # The challenges most servers send; the client expects exactly these.
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"
    quit_reply = None

    async def smtp_QUIT(self, arg):
        if self.quit_reply is None:
            return await super().smtp_QUIT(arg)
        await self.push(self.quit_reply)
        self.transport.close()


class Handler:
    def __init__(self, outdir, reject):
        self.outdir = outdir
        self.reject = set(reject)
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.reject:
            return "550 5.7.1 recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.content)
        info = {
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "tls": session.ssl is not None,
            "login": session.auth_data.login.decode() if session.authenticated else None,
        }
        msg = email.message_from_bytes(envelope.content)
        k = 0
        for part in msg.walk():
            if part.is_multipart():
                continue
            with open("%s.part%d" % (base, k), "wb") as f:
                f.write(part.get_payload(decode=True) or b"")
            info.setdefault("parts", []).append(
                {"type": part.get_content_type(), "charset": part.get_content_charset(),
                 "encoding": part.get("Content-Transfer-Encoding")})
            k += 1
        info["subject"] = str(email.header.make_header(email.header.decode_header(msg["Subject"] or "")))
        with open(base + ".json", "w") as f:
            json.dump(info, f)
        return "250 OK"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--outdir", required=True)
    ap.add_argument("--auth", help="user:password for AUTH LOGIN")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="offer STARTTLS")
    ap.add_argument("--reject", action="append", default=[])
    ap.add_argument("--quit-reply")
    args = ap.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        if args.auth and isinstance(auth_data, LoginPassword):
            user, password = args.auth.split(":", 1)
            if auth_data.login.decode() == user and auth_data.password.decode() == password:
                return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False)

    ctx = None
    if args.tls:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.tls[0], args.tls[1])
    Server.quit_reply = args.quit_reply
    handler = Handler(args.outdir, args.reject)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        kw = dict(tls_context=ctx, authenticator=authenticator if args.auth else None,
                  auth_require_tls=bool(ctx), loop=loop)
        return Server(handler, **kw)

    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.run_forever()


if __name__ == "__main__":
    main()
