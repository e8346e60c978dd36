#!/usr/bin/env python3
"""Loopback update server for the updater tests.

Usage: update_server.py FOLDER CERT KEY
Serves FOLDER over HTTPS on 127.0.0.1 and, on a second port, over plain HTTP. Prints
"<https port> <http port>" on one line once both listen, then serves until killed.

Besides the files of FOLDER:
  /redirect-to-http/NAME   302 to the same NAME on the plain HTTP port
  /redirect-to-https/NAME  302 to /NAME on the HTTPS port
  /stall/NAME              announces NAME's size, sends its first 100 bytes, then waits
"""
import http.server
import os
import ssl
import sys
import threading
import time

folder, cert, key = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_file(self, name, stall=False):
        path = os.path.join(folder, os.path.basename(name))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if stall:
            self.wfile.write(body[:100])
            self.wfile.flush()
            time.sleep(30)
            return
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        p = self.path
        if p.startswith("/redirect-to-http/"):
            self.redirect(f"http://127.0.0.1:{plain.server_port}/" + p[len("/redirect-to-http/"):])
        elif p.startswith("/redirect-to-https/"):
            self.redirect(f"https://127.0.0.1:{secure.server_port}/" + p[len("/redirect-to-https/"):])
        elif p.startswith("/stall/"):
            self.send_file(p[len("/stall/"):], stall=True)
        else:
            self.send_file(p.lstrip("/"))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


secure = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
secure.socket = context.wrap_socket(secure.socket, server_side=True)
plain = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=plain.serve_forever, daemon=True).start()
print(secure.server_port, plain.server_port, flush=True)
secure.serve_forever()
