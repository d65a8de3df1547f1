"""A Wayland compositor with fewer or older globals, for the suites: a socket that passes every
client's connection on to the real compositor, byte for byte and with the file descriptors that
come along, except the registry's announcements of the interfaces it is told of: one of version 0
is never announced (a client never hears of it, so it never binds it), any other is announced at
that version at most (a client binds it no higher).

    with GlobalFilter(runtime, "wayland-1", {"zwlr_layer_shell_v1": 0}, uid, gid) as filtered:
        env["WAYLAND_DISPLAY"] = filtered.name

It can also tell its clients, mid-run, what the compositor would tell them of an output that is
unplugged: `remove_output(NAME)` sends every client a registry's global_remove of that output
(and announces it to no later client), `close_layer_surfaces(NAME)` sends the layer-shell
`closed` event to every layer surface made on it. The compositor itself keeps the output.

Relies on: the wire format (each message: object id, then size << 16 | opcode, both 32-bit in
the machine's order, then arguments padded to 4 bytes, a string as its length with the NUL and
its bytes; wl_display is object 1, its request 1 is get_registry(new id) and its event 1
delete_id(id); a registry's request 0 is bind(name, interface string, version, new id), its event
0 global(name, interface string, version) and its event 1 global_remove(name); wl_output's event 4
(version 4) is name(string); zwlr_layer_shell_v1's request 0 is get_layer_surface(new id,
surface, output, layer, namespace) and zwlr_layer_surface_v1's event 1 closed()).
Does not: change a global a client was told of before (nothing is told past it, but for a removed
output), or look at any other message.
"""

import os
import socket
import struct
import threading

HEADER = struct.Struct("=II")
DISPLAY_ID, GET_REGISTRY, DELETE_ID = 1, 1, 1
BIND, GLOBAL, GLOBAL_REMOVE = 0, 0, 1
OUTPUT_NAME, GET_LAYER_SURFACE, LAYER_CLOSED = 4, 0, 1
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


def string_at(message, at):
    """(the string argument at offset `at`, the offset after it)."""
    (length,) = struct.unpack_from("=I", message, at)
    text = message[at + 4:at + 4 + max(0, length - 1)].decode(errors="replace")
    return text, at + 4 + (length + 3) // 4 * 4


def global_interface(message):
    """The interface that a registry's global event announces."""
    return string_at(message, HEADER.size + 4)[0]


def event(obj, opcode, arguments=b""):
    return HEADER.pack(obj, (HEADER.size + len(arguments)) << 16 | opcode) + arguments


def filtered(message, versions, removed=()):
    """A registry's global event as the client is to hear it: None when it is hidden (or a
    removed output), else with its version (the last argument) no higher than allowed."""
    if struct.unpack_from("=I", message, HEADER.size)[0] in removed:
        return None
    limit = versions.get(global_interface(message))
    if limit is None:
        return message
    if limit == 0:
        return None
    (version,) = struct.unpack_from("=I", message, len(message) - 4)
    return message[:-4] + struct.pack("=I", min(version, limit))


class Connection:
    """One client's connection, passed on through two threads, one a direction."""

    def __init__(self, client, server, versions, removed):
        self.client, self.server, self.versions = client, server, versions
        self.removed = removed  # the filter's removed outputs' global names, shared
        self.registries = set()
        self.told = {}  # global name: the registries that announced it
        self.bound = {}  # object id: (global name, interface) of what the client bound
        self.outputs = {}  # output name: global name, as wl_output's name event tells it
        self.layer_surfaces = {}  # object id: the output object it was made on
        self.lock = threading.Lock()
        self.send_lock = threading.Lock()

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

    def note_request(self, obj, opcode, message):
        """Keeps what a client's request makes: registries, bound globals, layer surfaces."""
        if obj == DISPLAY_ID and opcode == GET_REGISTRY:
            self.registries.add(struct.unpack_from("=I", message, HEADER.size)[0])
        elif obj in self.registries and opcode == BIND:
            (name,) = struct.unpack_from("=I", message, HEADER.size)
            interface, at = string_at(message, HEADER.size + 4)
            _, new_id = struct.unpack_from("=II", message, at)
            self.bound[new_id] = (name, interface)
        elif self.bound.get(obj, (0, ""))[1] == "zwlr_layer_shell_v1" and opcode == GET_LAYER_SURFACE:
            new_id, _, output = struct.unpack_from("=III", message, HEADER.size)
            self.layer_surfaces[new_id] = output

    def note_event(self, obj, opcode, message):
        """Keeps what the compositor tells: which registry announced a global, outputs' names,
        ids that are free again."""
        if obj in self.registries and opcode == GLOBAL:
            (name,) = struct.unpack_from("=I", message, HEADER.size)
            self.told.setdefault(name, set()).add(obj)
        elif self.bound.get(obj, (0, ""))[1] == "wl_output" and opcode == OUTPUT_NAME:
            self.outputs[string_at(message, HEADER.size)[0]] = self.bound[obj][0]
        elif obj == DISPLAY_ID and opcode == DELETE_ID:
            (gone,) = struct.unpack_from("=I", message, HEADER.size)
            for table in (self.bound, self.layer_surfaces):
                table.pop(gone, None)
            self.registries.discard(gone)

    def tell(self, messages):
        """Sends the client events of the suite's own, between the compositor's messages."""
        if messages:
            with self.send_lock:
                self.send(self.client, b"".join(messages), [])

    def remove_global(self, name):
        with self.lock:
            told = [event(registry, GLOBAL_REMOVE, struct.pack("=I", name))
                    for registry in self.told.get(name, ()) if registry in self.registries]
        self.tell(told)
        return len(told)

    def close_layer_surfaces(self, output_global):
        with self.lock:
            outputs = {obj for obj, (name, interface) in self.bound.items()
                       if name == output_global and interface == "wl_output"}
            told = [event(surface, LAYER_CLOSED) for surface, output in self.layer_surfaces.items()
                    if output in outputs]
        self.tell(told)
        return len(told)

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
                    self.note_request(obj, opcode, message)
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
                told = []
                for obj, opcode, message in found:
                    self.note_event(obj, opcode, message)
                    told.append(filtered(message, self.versions, self.removed)
                                if obj in self.registries and opcode == GLOBAL else message)
            kept = b"".join(message for message in told if message is not None)
            if not kept:
                continue
            try:
                with self.send_lock:
                    self.send(self.client, kept, waiting)
            except OSError:
                # send has closed them: closed again below, the numbers might be another thread's.
                waiting = []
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
        self.removed = set()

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
            connection = Connection(client, server, self.versions, self.removed)
            self.connections.append(connection)
            connection.start()

    def output_global(self, output):
        """The registry's name of the output named `output`, as a client heard it; None before
        any client did."""
        for connection in list(self.connections):
            with connection.lock:
                if output in connection.outputs:
                    return connection.outputs[output]
        return None

    def remove_output(self, output):
        """Every client hears that the output named `output` went away (global_remove), and no
        later client hears of it; the number of registries told (0 when no client knows it)."""
        name = self.output_global(output)
        if name is None:
            return 0
        self.removed.add(name)
        return sum(self.tell_each(lambda c: c.remove_global(name)))

    def close_layer_surfaces(self, output):
        """Every layer surface made on the output named `output` hears `closed`; how many did."""
        name = self.output_global(output)
        return 0 if name is None else sum(self.tell_each(lambda c: c.close_layer_surfaces(name)))

    def tell_each(self, act):
        counts = []
        for connection in list(self.connections):
            try:
                counts.append(act(connection))
            except OSError:
                pass  # that client is gone
        return counts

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
