#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tb::test {

namespace unprivileged {

inline constexpr uid_t nobody = 65534;

// In a forked child of the superuser: drops every group, then becomes
// "nobody". False when any step failed or privileges remain.
inline bool becomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0 &&
           ::geteuid() != 0 && ::getegid() != 0 && ::getgroups(0, nullptr) == 0;
}

inline void writeAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
}

// Everything the other end writes until it closes; closes `descriptor`.
inline std::string readAll(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return text;
}

// The child's wait status.
inline int reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace unprivileged

// Runs `body` in a forked child that, when the tests run as the superuser
// (as CI does), first becomes the unprivileged user "nobody", so that file
// permissions bind it the way they bind a user. `body` returns what went
// wrong, or an empty text; the child hands that text back and the call
// returns it (or a description of how the child failed). Files the body must
// create belong in `workFolder`, which is given to that user beforehand.
//
// The child runs only `body` and leaves with _exit: none of the parent's
// destructors or exit handlers run twice.
inline std::string runUnprivileged(const std::filesystem::path& workFolder,
                                   const std::function<std::string()>& body) {
    using unprivileged::nobody;
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        std::error_code error;
        std::filesystem::recursive_directory_iterator it(workFolder, error), end;
        if (::chown(workFolder.c_str(), nobody, nobody) != 0) {
            return "cannot give the work folder to nobody";
        }
        for (; !error && it != end; it.increment(error)) {
            if (::lchown(it->path().c_str(), nobody, nobody) != 0) {
                return "cannot give " + it->path().string() + " to nobody";
            }
        }
    }
    int channel[2];
    if (::pipe(channel) != 0) {
        return "cannot make a pipe";
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return "cannot fork";
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string outcome;
        if (superuser && !unprivileged::becomeNobody()) {
            outcome = "cannot become nobody";
        } else if (::geteuid() == 0) {
            outcome = "still the superuser";
        } else {
            try {
                outcome = body();
            } catch (const std::exception& failure) {
                outcome = std::string("threw: ") + failure.what();
            } catch (...) {
                outcome = "threw";
            }
        }
        unprivileged::writeAll(channel[1], outcome);
        ::_exit(0);
    }
    ::close(channel[1]);
    const std::string outcome = unprivileged::readAll(channel[0]);
    const int status = unprivileged::reap(child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the child did not finish (status " + std::to_string(status) + "): " + outcome;
    }
    return outcome;
}

// Permissions do not bind the superuser. When the tests run as the superuser
// (as CI does), runs the current test again in a fresh copy of this test
// binary as the user "nobody", without any group of the superuser's, and
// returns true: the caller then returns at once, and the test passes only
// when the child ran exactly that test and it passed (a child that ran no
// test, or skipped it, fails it). False for any other user: the caller goes
// on with the test itself.
inline bool ranAgainUnprivileged() {
    if (::geteuid() != 0) {
        return false;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "cannot make a pipe";
        return true;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "cannot fork";
        return true;
    }
    if (child == 0) {
        ::close(channel[0]);
        ::dup2(channel[1], STDOUT_FILENO);
        ::dup2(channel[1], STDERR_FILENO);
        ::close(channel[1]);
        if (!unprivileged::becomeNobody()) {
            unprivileged::writeAll(STDERR_FILENO, "cannot become nobody without groups\n");
            ::_exit(126);
        }
        ::execl("/proc/self/exe", "unprivileged-test", filter.c_str(), "--gtest_color=no",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    const std::string output = unprivileged::readAll(channel[0]);
    const int status = unprivileged::reap(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                output.find("[  SKIPPED ]") == std::string::npos)
        << "as an unprivileged user (" << filter << ", status " << status << "):\n"
        << output;
    return true;
}

} // namespace tb::test
