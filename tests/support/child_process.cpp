/*
 * Runs a program with fork and execv, its three standard streams tied to files, and later collects
 * how it ended. Because output goes to files and not pipes, a child that writes a lot never blocks
 * on a parent that is not reading. The pid field carries the state: positive while the child is
 * still to be collected, -1 afterwards.
 */
#include "tests/support/child_process.h"

#include "tests/support/media.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvelle::test {
namespace {

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::filesystem::path CapturePath(const char* stream)
{
    // The process id keeps parallel test programs apart and the counter keeps captures within one
    // apart: the first child gets 0 for its output and 1 for its errors.
    static int next = 0;
    return OutputDirectory("child-process") / (std::to_string(getpid()) + "-" + std::to_string(next++) + "." + stream);
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& input)
    : outputPath(CapturePath("out")), errorPath(CapturePath("err"))
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // These pointers lead into the strings of words, which must not change before execv. Both
        // vectors are built before the fork because allocating in the child could deadlock on a
        // lock held by another thread.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string inputPath = input.empty() ? "/dev/null" : input.string();
    pid = fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start " + program);
    }
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        const int in = open(inputPath.c_str(), O_RDONLY);
        const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(err, STDERR_FILENO) < 0) {
            _exit(127);
        }
        // execv does not search PATH, so the program must be given as a path. It returns only on
        // failure, which the parent then sees as exit code 127.
        execv(argv[0], argv.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        // Collecting the killed child keeps it from staying behind as a zombie.
        waitpid(pid, nullptr, 0);
    }
    // The overloads taking an error code keep a missing file from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove(outputPath, error);
    std::filesystem::remove(errorPath, error);
}

void ChildProcess::Signal(int number) const
{
    if (pid > 0) {
        kill(pid, number);
    }
}

std::optional<ChildEnd> ChildProcess::Wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // Polls without blocking, and before the deadline is looked at, so a limit of zero still
        // notices a child that has ended.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            break;
        }
        if (ended < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once collected, the id may be reused by the system; clearing it keeps Signal and the
    // destructor from hitting another process.
    pid = -1;
    ChildEnd end;
    if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    end.output = Contents(outputPath);
    end.errors = Contents(errorPath);
    return end;
}

} // namespace orvelle::test
