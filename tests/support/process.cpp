/*
 * Runs shell commands and gathers what they print. RunCommand reads standard output through a pipe
 * while standard error goes to a temporary file that is read once the command has ended.
 * ShellQuote makes text fit for such a command line, and RequireProgram uses both to look a
 * program up before a caller depends on it.
 */
#include "tests/support/process.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace orvelle::test {
namespace {

struct PipeCloser {
    void operator()(std::FILE* pipe) const { pclose(pipe); }
};

std::filesystem::path ErrorCapturePath()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvelle-stderr-XXXXXX").string();
    // mkstemp fills in the X characters and creates the file, which reserves the name; the shell
    // later opens it by name.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        throw std::runtime_error("cannot create a temporary file for standard error");
    }
    close(descriptor);
    return pattern;
}

} // namespace

std::string ShellQuote(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
            // quote and opens them again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

CommandResult RunCommand(const std::string& command)
{
    const std::filesystem::path errorPath = ErrorCapturePath();
    const std::string full = command + " 2>" + ShellQuote(errorPath.string());
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen(full.c_str(), "r"));
    if (!pipe) {
        std::filesystem::remove(errorPath);
        throw std::runtime_error("cannot run: " + command);
    }
    CommandResult result;
    std::array<char, 65536> chunk;
    size_t count = 0;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0) {
        result.output.append(chunk.data(), count);
    }
    // Released first, so that PipeCloser does not close the pipe a second time; closing waits for
    // the command and yields its status, which becomes -1 below unless the shell exited normally.
    const int status = pclose(pipe.release());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errorFile(errorPath, std::ios::binary);
    result.errors.assign(std::istreambuf_iterator<char>(errorFile), std::istreambuf_iterator<char>());
    std::filesystem::remove(errorPath);
    return result;
}

namespace {

// The Debian packages that bring the programs the suites run.
std::string InstallCommand(const std::string& program)
{
    if (program == "ffmpeg" || program == "ffprobe") {
        return "apt-get install ffmpeg";
    }
    if (program == "gst-launch-1.0") {
        return "apt-get install gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-libav";
    }
    if (program == "node") {
        return "apt-get install nodejs";
    }
    return "scripts/install-deps.sh";
}

} // namespace

void RequireProgram(const std::string& program)
{
    if (RunCommand("command -v " + ShellQuote(program)).exitCode != 0) {
        throw std::runtime_error(program + " is not on PATH; install it with: " + InstallCommand(program));
    }
}

} // namespace orvelle::test
