"""A display of its own in front of an X server, that passes every connection's bytes on and can
hold back what one process's connections send, for the end-to-end tests of several processes on
one display.

The proxy listens on the abstract socket of a display number that no server uses (its lock file
is taken, so that no Xvfb picks the number meanwhile) and connects each client to the real
server's socket. `hold(pid, seconds)` keeps the requests of every connection of that process
(told by the socket's peer credentials) for that long, then sends them on in order; the server's
answers and events reach the client meanwhile, as they do from a server that is slow to read one
client only.
"""

import os
import select
import socket
import struct
import threading
import time


def _free_display_number():
    """A display number with no lock file and no socket, and its lock file, now ours."""
    for number in range(300, 600):
        lock = f"/tmp/.X{number}-lock"
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        # The form the X servers write: the owner's pid in ten characters and a newline.
        os.write(fd, f"{os.getpid():10d}\n".encode())
        os.close(fd)
        return number, lock
    raise RuntimeError("no free display number for the proxy")


def _peer_pid(connection):
    creds = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", creds)[0]


class X11Proxy:
    """`with X11Proxy(":5") as proxy:` clients of `proxy.display` reach the server of ":5"."""

    def __init__(self, display):
        self.target = "\0/tmp/.X11-unix/X" + display.lstrip(":").split(".")[0]
        self.display = None
        self.lock = None
        self.listener = None
        self.stopping = False
        self.mutex = threading.Lock()
        self.held_until = {}  # pid -> monotonic time until which its requests wait
        self.held_bytes = {}  # pid -> how many bytes of requests were held
        self.sent_on = {}  # pid -> how many of those went on to the server since
        self.pids = set()  # every process that connected
        self.threads = []

    def __enter__(self):
        number, self.lock = _free_display_number()
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(f"\0/tmp/.X11-unix/X{number}")
        self.listener.listen(64)
        self.display = f":{number}"
        thread = threading.Thread(target=self._accept, daemon=True)
        thread.start()
        self.threads.append(thread)
        return self

    def __exit__(self, *exc):
        self.stopping = True
        self.listener.close()
        os.unlink(self.lock)

    def hold(self, pid, seconds):
        """From now on for `seconds`, what the connections of `pid` send waits in the proxy."""
        with self.mutex:
            self.held_until[pid] = time.monotonic() + seconds
            self.held_bytes[pid] = 0
            self.sent_on[pid] = 0

    def held(self, pid):
        """How many bytes of requests of `pid` waited since the last hold."""
        with self.mutex:
            return self.held_bytes.get(pid, 0)

    def released(self, pid):
        """Whether the last hold of `pid` is over and everything it held has gone on to the server."""
        with self.mutex:
            return (time.monotonic() >= self.held_until.get(pid, 0) and
                    self.sent_on.get(pid, 0) >= self.held_bytes.get(pid, 0))

    def _sent_on(self, pid, count):
        with self.mutex:
            self.sent_on[pid] = self.sent_on.get(pid, 0) + count

    def _accept(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                server.connect(self.target)
            except OSError:
                client.close()
                continue
            pid = _peer_pid(client)
            with self.mutex:
                self.pids.add(pid)
            thread = threading.Thread(target=self._relay, args=(client, server, pid), daemon=True)
            thread.start()

    def _relay(self, client, server, pid):
        pending = b""  # requests held back, in order
        try:
            while not self.stopping:
                with self.mutex:
                    until = self.held_until.get(pid, 0)
                now = time.monotonic()
                holding = now < until
                if pending and not holding:
                    server.sendall(pending)
                    self._sent_on(pid, len(pending))
                    pending = b""
                timeout = min(until - now, 0.2) if holding else 0.2
                ready, _, _ = select.select([client, server], [], [], max(timeout, 0))
                if server in ready:
                    data = server.recv(1 << 16)
                    if not data:
                        break
                    client.sendall(data)
                if client in ready:
                    data = client.recv(1 << 16)
                    if not data:
                        break
                    if time.monotonic() < until:
                        pending += data
                        with self.mutex:
                            self.held_bytes[pid] = self.held_bytes.get(pid, 0) + len(data)
                    else:
                        server.sendall(pending + data)
                        self._sent_on(pid, len(pending))
                        pending = b""
        except OSError:
            pass
        finally:
            client.close()
            server.close()
