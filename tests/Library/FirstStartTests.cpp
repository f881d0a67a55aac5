// Two processes starting for the first time on one library file: both open
// it at the same moment, one migrates it, and the other must find it migrated
// instead of running the steps again.
#include "Library/LibraryRepository.h"
#include "Library/LibrarySchema.h"
#include "TestDatabase.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace qf {
namespace {

struct Child {
    pid_t pid = -1;
    int output = -1; // the child's error text, if any
};

// Forks a child that waits for `start` to close, opens the library and exits
// 0 when that worked; the error text comes back through a pipe.
Child startOpener(const std::filesystem::path& file, int start, int startWriteEnd) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::close(startWriteEnd);
        char c;
        while (::read(start, &c, 1) > 0) {
        }
        auto opened = LibraryRepository::open(file);
        if (opened) _exit(0);
        const std::string text = opened.error().description();
        if (::write(out[1], text.data(), text.size()) < 0) _exit(3);
        _exit(2);
    }
    ::close(out[1]);
    return {pid, out[0]};
}

std::string drain(int fd) {
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    ::close(fd);
    return text;
}

} // namespace

TEST(LibraryFirstStart, TwoProcessesOpeningOneNewFileBothSucceed) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TestFolder folder;
        const std::filesystem::path file = folder.path() / "library.sqlite";
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::array<Child, 2> children{startOpener(file, start[0], start[1]), startOpener(file, start[0], start[1])};
        ::close(start[0]);
        ::close(start[1]); // both children leave their wait at once
        for (Child& child : children) {
            ASSERT_GT(child.pid, 0);
            const std::string error = drain(child.output);
            int status = 0;
            ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << error;
        }
        auto db = test::openOrDie(file.string());
        ASSERT_TRUE(db);
        EXPECT_EQ(db->userVersion(), LibrarySchema::currentVersion);
    }
}

} // namespace qf
