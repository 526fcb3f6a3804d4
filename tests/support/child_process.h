// A program run in the background, for tests that signal it or kill it
// while it works: its standard output and error go to files, read once it
// has ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orvelle::test {

struct ChildEnd {
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string output; // standard output
    std::string errors; // standard error
};

class ChildProcess {
public:
    // Starts `program` with `arguments`; its standard input is `input`
    // (/dev/null when empty). Throws std::runtime_error when it cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& input = {});
    // Kills a child still running, and collects it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid; }
    void Signal(int number) const;
    // Waits up to `limit` for the child to end; nullopt when it has not.
    std::optional<ChildEnd> Wait(std::chrono::milliseconds limit);

private:
    pid_t pid = -1;
    std::filesystem::path outputPath;
    std::filesystem::path errorPath;
};

} // namespace orvelle::test
