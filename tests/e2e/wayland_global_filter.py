"""A Wayland compositor with fewer or older globals, for the suites: a socket that passes every
client's connection on to the real compositor, byte for byte and with the file descriptors that
come along, except the registry's announcements of the interfaces it is told of: one of version 0
is never announced (a client never hears of it, so it never binds it), any other is announced at
that version at most (a client binds it no higher).

    with GlobalFilter(runtime, "wayland-1", {"zwlr_layer_shell_v1": 0}, uid, gid) as filtered:
        env["WAYLAND_DISPLAY"] = filtered.name

Relies on: the wire format (each message: object id, then size << 16 | opcode, both 32-bit in
the machine's order, then arguments padded to 4 bytes; wl_display is object 1 and its request 1
is get_registry(new id); a registry's event 0 is global(name, interface string, version)).
Does not: change a global a client was told of before (nothing is told past it), or look at
any other message.
"""

import os
import socket
import struct
import threading

HEADER = struct.Struct("=II")
DISPLAY_ID, GET_REGISTRY, GLOBAL = 1, 1, 0
MAX_FDS = 28  # libwayland's own limit per message batch


def messages(buffer):
    """(complete messages, what is left): the messages as (object, opcode, bytes)."""
    found, at = [], 0
    while len(buffer) - at >= HEADER.size:
        obj, word = HEADER.unpack_from(buffer, at)
        size = word >> 16
        if size < HEADER.size or len(buffer) - at < size:
            break
        found.append((obj, word & 0xFFFF, bytes(buffer[at:at + size])))
        at += size
    return found, buffer[at:]


def global_interface(message):
    """The interface that a registry's global event announces."""
    (length,) = struct.unpack_from("=I", message, HEADER.size + 4)
    start = HEADER.size + 8
    return message[start:start + max(0, length - 1)].decode(errors="replace")


def filtered(message, versions):
    """A registry's global event as the client is to hear it: None when it is hidden, else with
    its version (the last argument) no higher than allowed."""
    limit = versions.get(global_interface(message))
    if limit is None:
        return message
    if limit == 0:
        return None
    (version,) = struct.unpack_from("=I", message, len(message) - 4)
    return message[:-4] + struct.pack("=I", min(version, limit))


class Connection:
    """One client's connection, passed on through two threads, one a direction."""

    def __init__(self, client, server, versions):
        self.client, self.server, self.versions = client, server, versions
        self.registries = set()
        self.lock = threading.Lock()

    def start(self):
        for task in (self.upward, self.downward):
            threading.Thread(target=task, daemon=True).start()

    @staticmethod
    def receive(sock):
        """(bytes, fds) of what came; empty bytes once the other end closed."""
        fds = []
        try:
            data, ancillary, _, _ = sock.recvmsg(1 << 16, socket.CMSG_SPACE(MAX_FDS * 4))
        except OSError:
            return b"", []
        for level, kind, payload in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                usable = len(payload) - len(payload) % 4
                fds.extend(struct.unpack(f"={usable // 4}i", payload[:usable]))
        return data, fds

    @staticmethod
    def send(sock, data, fds):
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack(f"={len(fds)}i", *fds))]
        try:
            sock.sendmsg([data], ancillary if fds else [])
        finally:
            for fd in fds:
                os.close(fd)

    def close(self):
        for sock in (self.client, self.server):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def upward(self):
        """Client to compositor: everything, noting the registries the client makes."""
        buffer = b""
        while True:
            data, fds = self.receive(self.client)
            if not data:
                break
            buffer += data
            found, buffer = messages(buffer)
            with self.lock:
                for obj, opcode, message in found:
                    if obj == DISPLAY_ID and opcode == GET_REGISTRY:
                        self.registries.add(struct.unpack_from("=I", message, HEADER.size)[0])
            try:
                self.send(self.server, data, fds)
            except OSError:
                break
        self.close()

    def downward(self):
        """Compositor to client: whole messages, the globals' announcements filtered. The
        descriptors go with the first bytes passed on after them, never later than their
        message."""
        buffer, waiting = b"", []
        while True:
            data, fds = self.receive(self.server)
            if not data:
                break
            buffer += data
            waiting.extend(fds)
            found, buffer = messages(buffer)
            with self.lock:
                told = [filtered(message, self.versions)
                        if obj in self.registries and opcode == GLOBAL else message
                        for obj, opcode, message in found]
            kept = b"".join(message for message in told if message is not None)
            if not kept:
                continue
            try:
                self.send(self.client, kept, waiting)
            except OSError:
                break
            waiting = []
        for fd in waiting:
            os.close(fd)
        self.close()


class GlobalFilter:
    """A socket `name` in `runtime` that leads to the compositor at `display` with the globals'
    `versions` ({interface: highest version, 0 to hide it}); `uid`, `gid`: who may connect (the
    compositor's user)."""

    count = 0

    def __init__(self, runtime, display, versions, uid, gid):
        GlobalFilter.count += 1
        self.name = f"{display}-filtered-{GlobalFilter.count}"
        self.path = os.path.join(runtime, self.name)
        self.target = os.path.join(runtime, display)
        self.versions = dict(versions)
        self.uid, self.gid = uid, gid
        self.listener = None
        self.connections = []

    def __enter__(self):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        os.chown(self.path, self.uid, self.gid)
        self.listener.listen(16)
        threading.Thread(target=self.accept, daemon=True).start()
        return self

    def accept(self):
        while True:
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
            connection = Connection(client, server, self.versions)
            self.connections.append(connection)
            connection.start()

    def __exit__(self, *exc):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        for connection in self.connections:
            connection.close()
            connection.client.close()
            connection.server.close()
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass
