#!/usr/bin/python3
"""HTTPS file server on 127.0.0.1 for the download tests: serves a folder tree (a folder's
index.html for its listing), logs every request path, and can hold back the answers to paths
with a given prefix. A file NAME.redirect beside a path NAME answers that path with a
redirect to the address it holds; a file NAME.trickle answers it with its content (a
folder's index.html for a folder) one byte at a time, the file holding the seconds between
bytes and, optionally after a blank, how many bytes go at a time (a folder's own NAME is its path with a trailing "/", so "F1/.trickle" is F1's
listing). A file NAME.raw answers it with its bytes as they stand (status line, headers and
body, so a cut or malformed answer can be given) and then closes the connection; a file
NAME.endless answers it with a 200 whose body never ends, its content repeated at full speed
until the client gives up. A connection that does not open with a TLS handshake is answered
in plain http on the same port, so that a redirect to http on the same host and port leads
somewhere. Prints "PORT <n>" once it listens.

usage: httpsserver.py ROOT CERT KEY LOG [SLOW_PREFIX SLOW_SECONDS]
"""
import functools
import http.server
import os
import socket
import ssl
import sys
import threading
import time

root, cert, key, log_path = sys.argv[1:5]
slow_prefix = sys.argv[5] if len(sys.argv) > 6 else None
slow_seconds = min(float(sys.argv[6]), 30.0) if len(sys.argv) > 6 else 0.0
log_lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with log_lock, open(log_path, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        if slow_prefix and self.path.startswith(slow_prefix):
            time.sleep(slow_seconds)
        local = os.path.join(root, self.path.lstrip("/").split("?")[0])
        redirect = local + ".redirect"
        if os.path.isfile(redirect):
            with open(redirect, encoding="utf-8") as target:
                location = target.read().strip()
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if os.path.isfile(local + ".trickle"):
            self.trickle(local)
            return
        if os.path.isfile(local + ".raw"):
            with open(local + ".raw", "rb") as f:
                self.answer_raw(f.read())
            return
        if os.path.isfile(local + ".endless"):
            self.endless(local + ".endless")
            return
        super().do_GET()

    def trickle(self, local):
        with open(local + ".trickle", encoding="utf-8") as f:
            pace = f.read().split()
        interval = min(float(pace[0]), 30.0)
        piece = max(1, int(pace[1])) if len(pace) > 1 else 1
        if os.path.isdir(local):
            local = os.path.join(local, "index.html")
        with open(local, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            for i in range(0, len(body), piece):
                self.wfile.write(body[i:i + piece])
                self.wfile.flush()
                time.sleep(interval)
        except OSError:
            # The client gave up.
            self.close_connection = True

    def answer_raw(self, answer):
        self.close_connection = True
        try:
            self.wfile.write(answer)
            self.wfile.flush()
        except OSError:
            pass

    def endless(self, path):
        with open(path, "rb") as f:
            piece = f.read() or b"x"
        block = piece * max(1, 65536 // len(piece))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            while True:
                self.wfile.write(block)
        except OSError:
            # The client gave up.
            pass

    def log_message(self, format, *args):
        pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # A TLS record starts with the content type 22 (handshake).
        try:
            request.settimeout(10)
            tls = request.recv(1, socket.MSG_PEEK) == b"\x16"
            if tls:
                request = context.wrap_socket(request, server_side=True)
            request.settimeout(None)
        except OSError:
            # Silent for too long, or a handshake the client broke off (an untrusted
            # certificate).
            request.close()
            return
        try:
            super().finish_request(request, client_address)
        finally:
            if tls:
                self.shutdown_request(request)


server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=root))
print("PORT %d" % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
