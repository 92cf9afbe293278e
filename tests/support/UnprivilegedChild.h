#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tb::test {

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
    constexpr uid_t nobody = 65534;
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
        if (superuser && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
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
        std::size_t written = 0;
        while (written < outcome.size()) {
            const ssize_t count = ::write(channel[1], outcome.data() + written, outcome.size() - written);
            if (count <= 0) {
                break;
            }
            written += static_cast<std::size_t>(count);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(channel[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        outcome.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the child did not finish (status " + std::to_string(status) + "): " + outcome;
    }
    return outcome;
}

} // namespace tb::test
