# SPDX-License-Identifier: MIT
"""Serves one file to every GET, its body dripping in over a few seconds.

Usage: drip_server.py FILE SECONDS   (prints "port N" once it listens on 127.0.0.1)
"""
import socket
import sys
import threading
import time

body = open(sys.argv[1], "rb").read()
seconds = float(sys.argv[2])
pieces = 20


def serve(conn):
    with conn:
        request = b""
        while b"\r\n\r\n" not in request:
            got = conn.recv(4096)
            if not got:
                return
            request += got
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body))
        step = max(1, -(-len(body) // pieces))
        for start in range(0, len(body), step):
            time.sleep(seconds / pieces)
            conn.sendall(body[start:start + step])


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("port", listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
