#include "platform/posix/single_saver.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A display of this test process alone, so that parallel runs never meet.
std::string Display(const char* which) {
    return std::string("test\n") + std::to_string(getpid()) + "\n" + which;
}

// A child process that takes the name of `display` (as the saver does, or, `asNobody`, this
// user's name bound by another user) and holds it until `release` is readable; it says on `ready`
// whether it got it.
pid_t HoldInChild(const std::string& display, int ready, int release, bool asNobody) {
    const pid_t child = fork();
    if (child == 0) {
        char took = '0';
        if (!asNobody) {
            took = posix::TakeSaverName(display) ? '1' : '0';
        } else {
            const std::string name = posix::SaverName(display); // this user's, before the switch
            if (setuid(65534) != 0) _exit(2);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            const auto length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            took = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                           listen(fd, 4) == 0
                       ? '1'
                       : '0';
        }
        if (write(ready, &took, 1) != 1) _exit(3);
        char wait = 0;
        (void)!read(release, &wait, 1);
        _exit(0);
    }
    return child;
}

TEST(SingleSaver, OneSaverADisplayUntilItsProcessEnds) {
    EXPECT_TRUE(posix::TakeSaverName(Display("a")));
    EXPECT_FALSE(posix::TakeSaverName(Display("a")));
    EXPECT_TRUE(posix::TakeSaverName(Display("b")));

    // Held by another process of this user: refused while it runs, free once it ended.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = HoldInChild(Display("c"), ready[1], release[0], false);
    ASSERT_GT(child, 0);
    char took = 0;
    ASSERT_EQ(read(ready[0], &took, 1), 1);
    EXPECT_EQ(took, '1');
    EXPECT_FALSE(posix::TakeSaverName(Display("c")));
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(posix::TakeSaverName(Display("c")));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

// Another user cannot keep this user's saver from starting by taking its name first.
TEST(SingleSaver, ANameHeldByAnotherUserDoesNotStopThisOne) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // The other user's process binds exactly the name of this user's saver.
    const pid_t child = HoldInChild(Display("d"), ready[1], release[0], true);
    ASSERT_GT(child, 0);
    char took = 0;
    ASSERT_EQ(read(ready[0], &took, 1), 1);
    EXPECT_EQ(took, '1');
    EXPECT_TRUE(posix::TakeSaverName(Display("d")));
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

} // namespace
