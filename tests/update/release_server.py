#!/usr/bin/env python3
"""A loopback https release server for the update tests.

Makes a throw-away CA and server certificates with openssl in DIR, then serves on four
ports: "good" (a certificate for 127.0.0.1 and localhost from the test CA), "wrong_host"
(from the test CA, but for another host name), "untrusted" (for 127.0.0.1 from a CA the
client does not know) and "plain" (plain http, no TLS). Prints {"good": port, ...} as one
line once all listen.

Each answer is read from DIR/routes/<hex of the request target>.json at request time:
  {"status": 200, "body": "...", "headers": [["Name", "value"], ...],
   "delay": seconds before answering, "chunked": false,
   "body_file": path whose bytes are the body instead (streamed),
   "stall_after": bytes sent before the server stops sending (keeping the connection)}
A target /redirect/N/rest answers 302 to /redirect/N-1/rest, and /redirect/0/rest is
answered as /rest. Every request is appended to DIR/requests.jsonl.
The server ends when its parent process ends.
"""

import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

CA_EXT = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = {cn}
[ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
"""

LEAF_EXT = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = {cn}
[ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = {san}
"""


def openssl_cert(directory, name, template, cn, san=None, ca=None):
    config = os.path.join(directory, name + ".cnf")
    with open(config, "w") as f:
        f.write(template.format(cn=cn, san=san))
    command = ["openssl", "req", "-x509", "-config", config, "-extensions", "ext",
               "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-keyout", os.path.join(directory, name + ".key"),
               "-out", os.path.join(directory, name + ".pem"), "-days", "2"]
    if ca:
        command += ["-CA", os.path.join(directory, ca + ".pem"),
                    "-CAkey", os.path.join(directory, ca + ".key")]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


REASONS = http.server.BaseHTTPRequestHandler.responses


def make_handler(directory, port_name):
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            target = self.path
            if target.startswith("/redirect/"):
                count, _, rest = target[len("/redirect/"):].partition("/")
                if int(count) > 0:
                    reply = {"status": 302, "headers": [["Location", "/redirect/%d/%s" % (int(count) - 1, rest)]]}
                else:
                    target = "/" + rest
            if not target.startswith("/redirect/"):
                route = os.path.join(directory, "routes", target.encode().hex() + ".json")
                try:
                    with open(route) as f:
                        reply = json.load(f)
                except FileNotFoundError:
                    reply = {"status": 404, "body": "no route for " + target}
            # Logged after the route is read: a test that sees the request may change the
            # route without changing this answer.
            with log_lock, open(os.path.join(directory, "requests.jsonl"), "a") as log:
                log.write(json.dumps({"port": port_name, "target": self.path,
                                      "headers": [[k, v] for k, v in self.headers.items()]}) + "\n")
            self.answer(reply)

        def answer(self, reply):
            time.sleep(reply.get("delay", 0))
            if "body_file" in reply:
                return self.answer_file(reply)
            body = reply.get("body", "").encode()
            status = reply.get("status", 200)
            try:
                self.send_response_only(status, REASONS.get(status, ("Status",))[0])
                for name, value in reply.get("headers", []):
                    self.send_header(name, value)
                chunked = reply.get("chunked", False)
                if chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                elif status != 204 and not any(n.lower() == "content-length" for n, _ in reply.get("headers", [])):
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if chunked:
                    for i in range(0, len(body), 1000):
                        piece = body[i:i + 1000]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.write(b"0\r\n\r\n")
                elif status != 204:
                    self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

        def answer_file(self, reply):
            path = reply["body_file"]
            size = os.path.getsize(path)
            stall_after = reply.get("stall_after")
            try:
                self.send_response_only(reply.get("status", 200))
                for name, value in reply.get("headers", []):
                    self.send_header(name, value)
                chunked = reply.get("chunked", False)
                if chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                elif not any(n.lower() == "content-length" for n, _ in reply.get("headers", [])):
                    self.send_header("Content-Length", str(size))
                self.end_headers()
                sent = 0
                with open(path, "rb") as f:
                    while True:
                        piece = f.read(1 << 20 if stall_after is None else min(1 << 20, stall_after - sent))
                        if not piece:
                            break
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
                        sent += len(piece)
                        if stall_after is not None and sent >= stall_after:
                            self.wfile.flush()
                            time.sleep(3600)
                if chunked:
                    self.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

    return Handler


def serve(directory, port_name, cert):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(directory, port_name))
    server.daemon_threads = True
    if cert is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(directory, cert + ".pem"), os.path.join(directory, cert + ".key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    directory = sys.argv[1]
    os.makedirs(os.path.join(directory, "routes"), exist_ok=True)
    openssl_cert(directory, "ca", CA_EXT, "Korvel Test CA")
    openssl_cert(directory, "other_ca", CA_EXT, "Unknown Test CA")
    openssl_cert(directory, "good", LEAF_EXT, "127.0.0.1", "DNS:localhost,IP:127.0.0.1", "ca")
    openssl_cert(directory, "wrong_host", LEAF_EXT, "wrong.example", "DNS:wrong.example", "ca")
    openssl_cert(directory, "untrusted", LEAF_EXT, "127.0.0.1", "DNS:localhost,IP:127.0.0.1", "other_ca")
    ports = {name: serve(directory, name, name) for name in ("good", "wrong_host", "untrusted")}
    ports["plain"] = serve(directory, "plain", None)
    print(json.dumps(ports), flush=True)
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)


if __name__ == "__main__":
    main()
