#!/usr/bin/env python3
"""Loopback servers for the download tests. Each prints "PORT <n>" once it listens, then serves
until it is killed.

  url_servers.py http DIR               files of DIR, plus the special paths below
  url_servers.py https DIR CERT KEY     the same over TLS
  url_servers.py proxy USER PASS        a GET and CONNECT proxy asking for Basic credentials; hosts
                                        ending in ".invalid" are reached at 127.0.0.1
  url_servers.py ftp DIR USER PASS      an FTP server (pyftpdlib) for one user, read only

Special paths of the http and https servers (NAME a file of DIR):
  /nolength/NAME      the file without Content-Length, the end marked by closing the connection
  /short/NAME         announces the file's length, sends half of it and closes
  /slow/NAME          the file in 1 KB pieces, 20 ms apart
  /status/NNN         answers status NNN with a short text body
  /redirect/URL...    302 to the rest of the path (after "/redirect/")
  /type/NAME?ct=T     the file with Content-Type T
  /auth/NAME          the file for Basic credentials "user:secret", else 401
"""
import base64
import http.server
import os
import select
import socket
import socketserver
import ssl
import sys
import time
import urllib.parse


def announce(port):
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


class Files(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _file(self, name):
        with open(os.path.join(self.directory, os.path.basename(name)), "rb") as f:
            return f.read()

    def _send(self, body, ctype="application/octet-stream", length=True):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.split("/", 2)
        kind = parts[1] if len(parts) > 2 else ""
        rest = parts[2] if len(parts) > 2 else ""
        if kind == "nolength":
            self.close_connection = True
            self.protocol_version = "HTTP/1.0"
            self._send(self._file(rest), length=False)
        elif kind == "short":
            body = self._file(rest)
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif kind == "slow":
            body = self._file(rest)
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(0, len(body), 1024):
                self.wfile.write(body[i : i + 1024])
                self.wfile.flush()
                time.sleep(0.02)
        elif kind == "status":
            body = b"status page"
            self.send_response(int(rest))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif kind == "redirect":
            self.send_response(302)
            self.send_header("Location", self.path[len("/redirect/") :])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "type":
            ctype = urllib.parse.parse_qs(url.query).get("ct", ["application/octet-stream"])[0]
            self._send(self._file(rest), ctype)
        elif kind == "auth":
            expected = "Basic " + base64.b64encode(b"user:secret").decode()
            if self.headers.get("Authorization") != expected:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="test"')
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self._send(self._file(rest))
        else:
            super().do_GET()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve_files(directory, cert=None, key=None):
    handler = lambda *a, **k: Files(*a, directory=directory, **k)
    server = Server(("127.0.0.1", 0), handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    announce(server.server_address[1])
    server.serve_forever()


class Proxy(http.server.BaseHTTPRequestHandler):
    credentials = ""

    def log_message(self, *args):
        pass

    def _allowed(self):
        if self.headers.get("Proxy-Authorization") == "Basic " + self.credentials:
            return True
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="proxy"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False

    @staticmethod
    def _target(host, port):
        return ("127.0.0.1" if host.endswith(".invalid") else host), port

    def do_CONNECT(self):
        if not self._allowed():
            return
        host, _, port = self.path.rpartition(":")
        upstream = socket.create_connection(self._target(host, int(port)))
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        pair = [self.connection, upstream]
        while True:
            ready, _, _ = select.select(pair, [], [], 30)
            if not ready:
                break
            for s in ready:
                data = s.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if s is self.connection else self.connection).sendall(data)

    def do_GET(self):
        if not self._allowed():
            return
        url = urllib.parse.urlsplit(self.path)
        upstream = socket.create_connection(self._target(url.hostname, url.port or 80))
        path = url.path + ("?" + url.query if url.query else "")
        upstream.sendall(("GET %s HTTP/1.0\r\nHost: %s\r\nConnection: close\r\n\r\n" % (path, url.netloc)).encode())
        self.close_connection = True
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            self.wfile.write(data)
        upstream.close()


def serve_proxy(user, password):
    Proxy.credentials = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
    server = Server(("127.0.0.1", 0), Proxy)
    announce(server.server_address[1])
    server.serve_forever()


def serve_ftp(directory, user, password):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging

    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, directory, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), handler)
    announce(server.address[1])
    server.serve_forever()


def main(argv):
    mode = argv[1]
    if mode == "http":
        serve_files(argv[2])
    elif mode == "https":
        serve_files(argv[2], argv[3], argv[4])
    elif mode == "proxy":
        serve_proxy(argv[2], argv[3])
    elif mode == "ftp":
        serve_ftp(argv[2], argv[3], argv[4])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
