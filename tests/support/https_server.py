#!/usr/bin/env python3
"""A small HTTPS server for the update tests: it plays the publisher's update
host on 127.0.0.1, serving what a routes file says and logging every request
it reads (with its headers) as one JSON line.

usage: https_server.py CERT KEY ROUTES LOG PORTFILE

ROUTES is re-read for every request, so a test can change it between two.
It maps a request path to an object:
  status     the status code (200)
  body_file  the file whose bytes are the body (empty body when absent)
  length     the Content-Length to announce (the body's size when absent)
  send       send only this many bytes of the body, then close the connection
  chunk      bytes per write (65536)
  delay      seconds to sleep before each write after the first (0)
  silent     seconds to wait before answering at all (0)
  headers    further [name, value] pairs, such as Location or Set-Cookie
A path not in ROUTES is answered 404 with an empty body. Once listening, the
port is written to PORTFILE.
"""
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

cert, key, routes_path, log_path, port_path = sys.argv[1:6]
log_lock = threading.Lock()


def routes():
    try:
        with open(routes_path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        entry = {
            "time": time.time(),
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
        }
        with log_lock, open(log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")
            f.flush()
        route = routes().get(self.path, {"status": 404})
        if route.get("silent"):
            time.sleep(route["silent"])
            self.close_connection = True
            return
        body_file = route.get("body_file")
        size = os.path.getsize(body_file) if body_file else 0
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", []):
            self.send_header(name, value)
        self.send_header("Content-Length", str(route.get("length", size)))
        self.end_headers()
        to_send = min(route.get("send", size), size)
        chunk = route.get("chunk", 65536)
        delay = route.get("delay", 0)
        sent = 0
        try:
            if body_file:
                with open(body_file, "rb") as f:
                    while sent < to_send:
                        if sent and delay:
                            time.sleep(delay)
                        piece = f.read(min(chunk, to_send - sent))
                        if not piece:
                            break
                        self.wfile.write(piece)
                        self.wfile.flush()
                        sent += len(piece)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        if "send" in route or "length" in route:
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        # The handshake runs on the handler's thread, so that a client that
        # never finishes it holds up nobody else.
        sock, addr = self.socket.accept()
        return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        pass


class TlsHandler(Handler):
    def setup(self):
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            self.request.close()
            raise ConnectionAbortedError()
        super().setup()

    def handle(self):
        try:
            super().handle()
        except (ssl.SSLError, OSError):
            pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server = Server(("127.0.0.1", 0), TlsHandler)
port = server.server_address[1]
tmp = port_path + ".tmp"
with open(tmp, "w") as f:
    f.write(str(port))
os.replace(tmp, port_path)
server.serve_forever()
