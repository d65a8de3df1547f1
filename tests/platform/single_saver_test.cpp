#include "platform/posix/single_saver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SingleSaver : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/qv-lock-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        base_ = folder;
        runtime_ = base_ + "/runtime";
        fallback_ = base_ + "/tmp";
        ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(fallback_.c_str(), 0777), 0);
    }
    void TearDown() override {
        ASSERT_EQ(std::system(("rm -rf '" + base_ + "'").c_str()), 0);
    }
    bool Take(const std::string& display, const std::string& runtime) {
        return posix::TakeSaverLock(display, runtime.c_str(), fallback_);
    }
    // Whether a process of its own could take the lock now.
    bool FreeElsewhere(const std::string& display, const std::string& runtime) {
        const pid_t child = fork();
        if (child == 0) _exit(Take(display, runtime) ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    bool Exists(const std::string& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0;
    }

    std::string base_, runtime_, fallback_;
};

TEST_F(SingleSaver, OneSaverADisplayUntilItsProcessEnds) {
    EXPECT_TRUE(FreeElsewhere("x11\n:5", runtime_));
    EXPECT_TRUE(Take("x11\n:5", runtime_));
    EXPECT_FALSE(Take("x11\n:5", runtime_));
    EXPECT_FALSE(FreeElsewhere("x11\n:5", runtime_));
    // Another display has a saver of its own.
    EXPECT_TRUE(FreeElsewhere("x11\n:6", runtime_));
    // Taken and given up as often as an idle daemon likes: nothing fills up.
    for (int i = 0; i < 50; ++i)
        ASSERT_FALSE(FreeElsewhere("x11\n:5", runtime_)) << "after " << i;
}

// A runtime folder that others may write to, or none, is not used: the lock goes into a folder of
// this user's own under the fallback base.
TEST_F(SingleSaver, ARuntimeFolderThatIsNotPrivateIsNotUsed) {
    ASSERT_EQ(chmod(runtime_.c_str(), 0777), 0);
    const std::string own = fallback_ + "/quorvelantix-" + std::to_string(getuid());
    for (const char* runtime : {runtime_.c_str(), static_cast<const char*>(nullptr), "relative"}) {
        SCOPED_TRACE(runtime != nullptr ? runtime : "(none)");
        const std::string display = std::string("wayland\n") + (runtime ? runtime : "none");
        EXPECT_TRUE(posix::TakeSaverLock(display, runtime, fallback_));
        EXPECT_FALSE(FreeElsewhere(display, runtime != nullptr ? runtime : ""));
    }
    struct stat info {};
    ASSERT_EQ(lstat(own.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(std::system(("ls '" + runtime_ + "' | grep -q .").c_str()) == 0, false)
        << "a lock file landed in a folder that others may write to";
}

// A fallback folder that somebody else made, or a link in its place, is never used; the saver
// then runs without a lock rather than not at all.
TEST_F(SingleSaver, AFolderOfSomebodyElseIsNeverUsed) {
    const std::string own = fallback_ + "/quorvelantix-" + std::to_string(getuid());
    ASSERT_EQ(symlink(runtime_.c_str(), own.c_str()), 0);
    EXPECT_TRUE(posix::TakeSaverLock("x11\n:9", nullptr, fallback_));
    EXPECT_TRUE(FreeElsewhere("x11\n:9", ""));
    EXPECT_EQ(std::system(("ls '" + runtime_ + "' | grep -q .").c_str()) == 0, false);
    if (getuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    ASSERT_EQ(unlink(own.c_str()), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(posix::TakeSaverLock("x11\n:9", nullptr, fallback_));
    EXPECT_EQ(std::system(("ls '" + own + "' | grep -q .").c_str()) == 0, false);
}

} // namespace
