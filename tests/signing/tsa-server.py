#!/usr/bin/env python3
"""A local RFC 3161 time-stamping server for the signing tests.

    tsa-server.py --signer CERT --key KEY --port-file FILE [--reply good|garbage]

Listens on 127.0.0.1 on a free port, writes the port to FILE once it
listens, and answers each POSTed time-stamp query with `openssl ts -reply`
signed by CERT (or, with --reply garbage, with bytes that are no reply).
Runs until it gets SIGTERM or SIGINT, then removes its temporary folder
(made under TMPDIR).
"""
import argparse
import http.server
import os
import signal
import subprocess
import sys
import tempfile

OPENSSL_TIMEOUT_SECONDS = 30
CLIENT_TIMEOUT_SECONDS = 30

CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {serial}
default_policy = 1.3.6.1.4.1.55555.1.1
digests = sha256, sha384, sha512
signer_digest = sha256
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--signer", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--reply", choices=["good", "garbage"], default="good")
    args = parser.parse_args()
    # kill's SIGTERM unwinds like Ctrl-C, so the folder below is removed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with tempfile.TemporaryDirectory(prefix="tsa-") as work:
        serve(args, work)


def serve(args, work):
    """Answers queries until stopped; work is a private folder."""
    config = os.path.join(work, "tsa.cnf")
    with open(config, "w", encoding="ascii") as out:
        out.write(CONFIG.format(serial=os.path.join(work, "serial")))

    class Handler(http.server.BaseHTTPRequestHandler):
        timeout = CLIENT_TIMEOUT_SECONDS  # a client that stops sending does not hold the server

        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if args.reply == "garbage":
                self.answer(200, b"not a time-stamp reply")
                return
            result = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                 "-signer", args.signer, "-inkey", args.key, "-out", "/dev/stdout"],
                input=query, capture_output=True, timeout=OPENSSL_TIMEOUT_SECONDS, check=False)
            if result.returncode != 0:
                self.answer(500, result.stderr)
            else:
                self.answer(200, result.stdout)

        def answer(self, status, body):
            self.send_response(status)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *args):  # pylint: disable=redefined-builtin
            pass

    with http.server.HTTPServer(("127.0.0.1", 0), Handler) as server:
        port_file = args.port_file
        with open(port_file + ".tmp", "w", encoding="ascii") as out:
            out.write(f"{server.server_address[1]}\n")
        os.replace(port_file + ".tmp", port_file)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
