// Running the external programs that check our files (ffmpeg, ffprobe, node).
#pragma once

#include <string>
#include <string_view>

namespace orvelle::test {

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs `command` through the shell and collects both output streams.
// Throws std::runtime_error when the command cannot be started at all.
CommandResult RunCommand(const std::string& command);

// `text` quoted for the shell as one word.
std::string ShellQuote(std::string_view text);

// Throws std::runtime_error naming `program` and how to install it when it is
// not on PATH, so a test that needs it fails with a clear message.
void RequireProgram(const std::string& program);

} // namespace orvelle::test
