// One screen saver at a time: a listening socket in the abstract namespace, named for the user and
// the display, that ends with the process (no file is left behind, whatever ends it).
//
// Platforms: Linux.
// Relies on: the kernel's credentials of a socket's peer to tell whose saver holds the name.
// Does not: talk to the saver that holds the name; its listening socket only answers connects.
#include "platform/posix/single_saver.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace posix {

namespace {

// FNV-1a: the display's identity, whatever its length, fits the socket's name.
std::uint64_t Hash(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

sockaddr_un NameFor(const std::string& display, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = SaverName(display);
    // The abstract namespace: a leading zero byte, then the name without a terminator.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// Whether the socket that holds the name is one of this user's.
bool HeldByThisUser(const sockaddr_un& address, socklen_t length) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    bool mine = false;
    if (connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        mine = getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
               peer.uid == getuid();
    }
    close(probe);
    return mine;
}

} // namespace

std::string SaverName(const std::string& display) {
    char name[64];
    std::snprintf(name, sizeof name, "quorvelantix-saver-%u-%016llx", getuid(),
                  static_cast<unsigned long long>(Hash(display)));
    return name;
}

bool TakeSaverName(const std::string& display) {
    socklen_t length = 0;
    const sockaddr_un address = NameFor(display, length);
    // Kept open (not inherited by the parts) until the process ends.
    const int holder = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (holder < 0) return true;
    if (bind(holder, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        listen(holder, 4);
        return true;
    }
    close(holder);
    return !HeldByThisUser(address, length);
}

} // namespace posix
