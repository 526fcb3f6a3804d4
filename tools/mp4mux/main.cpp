// mp4mux: H.264 and AAC elementary streams into an MP4 file, through the
// muxer filter module.
#include "framework/com_apartment.h"
#include "orvelle/version.h"
#include "platform/console.h"
#include "tools/mp4mux/command_line.h"
#include "tools/mp4mux/mux_job.h"
#include "tools/mp4mux/process_signals.h"
#include "tools/mp4mux/recovery_job.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orvelle;

// Progress on standard error, rewritten in place; the summary on standard
// output; errors on standard error.
class StandardConsole final : public JobConsole {
public:
    explicit StandardConsole(bool quiet)
    {
        DWORD mode = 0;
        progress = !quiet && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
    }

    bool ShowsProgress() const override { return progress; }
    void Progress(const std::string& line) override
    {
        // Spaces cover what a longer line before left behind.
        const std::size_t padding = shownLength > line.size() ? shownLength - line.size() : 0;
        std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(padding), "");
        std::fflush(stderr);
        shownLength = line.size();
    }
    void EndProgress() override
    {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(shownLength), "");
        std::fflush(stderr);
        shownLength = 0;
    }
    // A summary that cannot be written (standard output closed) leaves the
    // run as it was: the file is written.
    void Summary(const std::string& line) override { std::printf("%s\n", line.c_str()); }
    void Warning(const std::string& line) override { std::fprintf(stderr, "mp4mux: warning: %s\n", line.c_str()); }
    void Error(const std::string& line) override { std::fprintf(stderr, "mp4mux: %s\n", line.c_str()); }

private:
    bool progress = false;
    std::size_t shownLength = 0;
};

int Run(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLineParse parse = ParseCommandLine(arguments);
    switch (parse.options.action) {
    case CommandLineAction::ShowUsage:
        std::fputs(UsageText, stdout);
        return static_cast<int>(ExitCode::Success);
    case CommandLineAction::ShowVersion:
        std::fputs("mp4mux " ORVELLE_VERSION_TEXT "\n", stdout);
        return static_cast<int>(ExitCode::Success);
    case CommandLineAction::Mux:
    case CommandLineAction::Recover:
        break;
    }
    if (!parse.problem.empty()) {
        std::fprintf(stderr, "mp4mux: %s\n%s", parse.problem.c_str(), UsageText);
        return static_cast<int>(ExitCode::Usage);
    }
    IgnoreBrokenPipes();
    CatchInterrupts();
    if (parse.options.action == CommandLineAction::Recover) {
        StandardConsole console(parse.options.quiet);
        const ExitCode code = RunRecoveryJob(parse.options, console);
        InterruptHandled();
        return code == ExitCode::Interrupted ? InterruptExitCode() : static_cast<int>(code);
    }
    ComApartment apartment;
    // Unloaded after the job has released everything the module made.
    FilterModule module;
    StandardConsole console(parse.options.quiet);
    const ExitCode code = RunMuxJob(parse.options, module, console);
    InterruptHandled();
    return code == ExitCode::Interrupted ? InterruptExitCode() : static_cast<int>(code);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("mp4mux: out of memory\n", stderr);
        return static_cast<int>(ExitCode::Failure);
    }
}
