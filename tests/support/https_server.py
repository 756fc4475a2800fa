"""A loopback HTTPS server for download tests, with a certificate authority made at start.

Usage: https_server.py FOLDER DOCROOT [NAMES]
NAMES (comma-separated) are extra DNS names of the server certificate, for clients that map a
trusted host name to 127.0.0.1. Writes FOLDER/ca.pem, logs every accepted connection ("connect") and request ("GET /path") to
FOLDER/requests.log, and prints the port on its first output line once it listens.

Every answer carries CORS headers; HEAD answers the head of the same GET; OPTIONS answers a
preflight.

Paths (NAME is a file of DOCROOT; a missing one answers 404):
  /files/NAME              the file with Content-Length; a "Range: bytes=A-B" gets 206 and the part
  /nolength/NAME           the file without Content-Length (chunked)
  /truncate/NAME           Content-Length of the whole file, half the body, then the connection closes
  /stall/NAME              Content-Length of the whole file, one byte, then silence
  /slow/NAME               the file at about 10 KB/s: never stalled, never quick
  /redirect/NAME           302 to https://127.0.0.1:PORT/files/NAME
  /redirect-http/NAME      302 to http://127.0.0.1:PORT/files/NAME
  /redirect-host/NAME      302 to https://localhost:PORT/files/NAME
  /redirect-to/HOST/NAME   302 to https://HOST:PORT/files/NAME
  /status/N                status N with an empty body
  /error/N                 status N with a short text body
  /nosuchkey/NAME          403 with a storage service's XML body naming the error NoSuchKey
(N may carry an extension, "/status/204.dmg", for clients that check the path's ending.)
"""
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import threading
import time

folder, docroot = sys.argv[1], sys.argv[2]
extra_names = [n for n in (sys.argv[3] if len(sys.argv) > 3 else "").split(",") if n]
log_lock = threading.Lock()


def log(line):
    with log_lock, open(os.path.join(folder, "requests.log"), "a") as f:
        f.write(line + "\n")


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)


def make_certificates():
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Loopback Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        names = "".join(",DNS:" + n for n in extra_names)
        f.write(f"subjectAltName=IP:127.0.0.1,DNS:localhost{names}\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_OPTIONS(self):
        log("OPTIONS " + self.path)
        self.send_response(204)
        self.cors()
        self.send_header("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "Range")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_HEAD(self):
        log("HEAD " + self.path)
        self.head_only = True
        self.answer()

    def do_GET(self):
        log("GET " + self.path)
        self.head_only = False
        self.answer()

    def answer(self):
        parts = self.path.split("/", 2)
        mode, name = (parts[1], parts[2]) if len(parts) == 3 else ("", "")
        port = self.server.server_address[1]
        if mode in ("status", "error"):
            status = int(name.partition(".")[0])
            body = f"error {status}\n".encode() if mode == "error" else b""
            return self.reply(status, body, {"Content-Type": "text/plain"} if body else None)
        if mode == "redirect-to":
            host, _, rest = name.partition("/")
            return self.reply(302, b"moved", {"Location": f"https://{host}:{port}/files/{rest}"})
        if mode == "nosuchkey":
            body = (b'<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>NoSuchKey</Code>'
                    b'<Message>The specified key does not exist.</Message></Error>')
            return self.reply(403, body, {"Content-Type": "application/xml"})
        if mode.startswith("redirect"):
            target = {"redirect": f"https://127.0.0.1:{port}",
                      "redirect-http": f"http://127.0.0.1:{port}",
                      "redirect-host": f"https://localhost:{port}"}[mode]
            return self.reply(302, b"moved", {"Location": f"{target}/files/{name}"})
        path = os.path.join(docroot, os.path.basename(name))
        modes = ("files", "nolength", "truncate", "stall", "slow")
        if mode not in modes or not os.path.isfile(path):
            return self.reply(404, b"not found")
        if mode == "files":
            return self.whole_or_range(path)
        with open(path, "rb") as f:
            body = f.read()
        if mode == "nolength":
            return self.chunked(body)
        self.send_response(200)
        self.cors()
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.head_only:
            return
        if mode == "slow":
            for i in range(0, len(body), 1024):
                self.wfile.write(body[i : i + 1024])
                self.wfile.flush()
                time.sleep(0.1)
            return
        # A stall sends one byte only, so a client's average rate drops to nothing at once.
        self.wfile.write(body[:1] if mode == "stall" else body[: len(body) // 2])
        self.wfile.flush()
        if mode == "stall":
            time.sleep(30)
        self.close_connection = True

    def whole_or_range(self, path):
        size = os.path.getsize(path)
        wanted = self.range(size)
        with open(path, "rb") as f:
            if wanted:
                first, last = wanted
                f.seek(first)
                return self.reply(206, f.read(last - first + 1),
                                  {"Content-Range": f"bytes {first}-{last}/{size}"})
            # Streamed, so a large file neither waits to be read whole nor sits in memory.
            self.send_response(200)
            self.cors()
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if not self.head_only:
                shutil.copyfileobj(f, self.wfile, 1 << 18)

    def range(self, size):
        """The (first, last) of a satisfiable single "bytes=A-B" or "bytes=A-" range."""
        value = self.headers.get("Range", "")
        if not value.startswith("bytes=") or "," in value:
            return None
        first, _, last = value[len("bytes="):].partition("-")
        if not first.isdigit() or int(first) >= size:
            return None
        end = int(last) if last.isdigit() else size - 1
        return int(first), min(end, size - 1)

    def cors(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Expose-Headers", "Content-Length, Content-Range")

    def reply(self, status, body, headers=None):
        self.send_response(status)
        self.cors()
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not self.head_only:
            self.wfile.write(body)

    def chunked(self, body):
        self.send_response(200)
        self.cors()
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        if self.head_only:
            return
        for i in range(0, len(body), 16384):
            piece = body[i : i + 16384]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, address = super().get_request()
        log("connect")
        return sock, address


make_certificates()
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
server = Server(("127.0.0.1", 0), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True,
                                    do_handshake_on_connect=False)
print(server.server_address[1], flush=True)
server.serve_forever()
