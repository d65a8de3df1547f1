// One screen saver at a time: an exclusive flock on a file named for the display, in a folder that
// only this user can write to, so that nobody else can hold or replace it. The kernel drops the
// lock when the process ends.
//
// Platforms: Linux.
// Does not: remove the lock file (a few bytes in the user's runtime folder, taken again by the
// next saver), or tell the saver that holds it anything.
#include "platform/posix/single_saver.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix {

namespace {

// FNV-1a: the display's identity, whatever its length or characters, as a file name.
std::uint64_t Hash(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A real folder (no link to one), owned by this user, that nobody else may enter or write to.
bool Private(const std::string& folder) {
    struct stat info {};
    return !folder.empty() && folder[0] == '/' && lstat(folder.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::string LockFolder(const char* runtimeFolder, const std::string& fallbackBase) {
    if (runtimeFolder != nullptr && Private(runtimeFolder)) return runtimeFolder;
    const std::string own = fallbackBase + "/quorvelantix-" + std::to_string(getuid());
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return Private(own) ? own : std::string();
}

} // namespace

bool TakeSaverLock(const std::string& display, const char* runtimeFolder,
                   const std::string& fallbackBase) {
    const std::string folder = LockFolder(runtimeFolder, fallbackBase);
    if (folder.empty()) return true;
    char name[64];
    std::snprintf(name, sizeof name, "/quorvelantix-saver-%016llx.lock",
                  static_cast<unsigned long long>(Hash(display)));
    // Kept open, and not inherited by the parts, until the process ends.
    const int fd = open((folder + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return !held;
}

} // namespace posix
