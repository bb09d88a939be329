/*
 * Runs a test case directly when not root. As root, it gives the folder to the ordinary ids and
 * forks. The child drops root's ids, runs the case and exits with a status that says whether it
 * failed. The parent turns that status into a pass, a failure or a skip.
 */
#include "tests/support/ordinary_user.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// This status separates "could not take the ids" from a failed case, so the parent can skip
// instead of failing.
constexpr int kCannotTakeIds = 77;

const testing::TestResult& current_result() {
    return *testing::UnitTest::GetInstance()->current_test_info()->result();
}

// Only parts from first_part on are counted, because the child inherits every result the parent
// recorded before the fork.
bool failed_since(int first_part) {
    const testing::TestResult& result = current_result();
    for (int i = first_part; i < result.total_part_count(); ++i)
        if (result.GetTestPartResult(i).failed()) return true;
    return false;
}

// lchown changes the owner of symbolic links themselves, not of their targets.
void hand_over(const std::string& folder) {
    ASSERT_EQ(lchown(folder.c_str(), kOrdinaryUid, kOrdinaryGid), 0) << folder << ": " << std::strerror(errno);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        ASSERT_EQ(lchown(path.c_str(), kOrdinaryUid, kOrdinaryGid), 0) << path << ": " << std::strerror(errno);
    }
}

}  // namespace

void as_ordinary_user(const std::string& folder, const std::function<void()>& case_body) {
    if (geteuid() != 0) {
        case_body();
        return;
    }
    hand_over(folder);
    // hand_over stops at its first failed ASSERT, and this check keeps the fork from going ahead
    // with a half-owned folder.
    if (testing::Test::HasFatalFailure()) return;
    const int first_part = current_result().total_part_count();
    // Both streams are flushed before the fork, so buffered output is not printed twice, once by
    // each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << "fork: " << std::strerror(errno);
    if (child == 0) {
        // Groups first: once the user id is given up, nothing else may be.
        if (setgroups(0, nullptr) != 0 || setgid(kOrdinaryGid) != 0 || setuid(kOrdinaryUid) != 0) {
            std::printf("cannot become uid %u, gid %u: %s\n", unsigned(kOrdinaryUid), unsigned(kOrdinaryGid),
                        std::strerror(errno));
            std::fflush(stdout);
            _exit(kCannotTakeIds);
        }
        if (access(folder.c_str(), R_OK | W_OK | X_OK) == 0)
            case_body();
        else
            ADD_FAILURE() << "uid " << kOrdinaryUid << " cannot reach " << folder << ": " << std::strerror(errno)
                          << " (a folder above it is closed to other users; TMPDIR may name one)";
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips exit handlers and static destructors in the child, leaving that cleanup to
        // the parent alone.
        _exit(failed_since(first_part) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child) << "waitpid: " << std::strerror(errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotTakeIds)
        GTEST_SKIP() << "root cannot take an ordinary user's ids here, so permissions cannot be tried";
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(passed) << "the case failed as uid " << kOrdinaryUid << " (its failures are above); wait status " << status;
}
