#include "tools/mp4mux/process_signals.h"

#include "platform/windows_sdk.h"

#include <atomic>

namespace orvelle {
namespace {

// The exit codes the POSIX signals of the same meaning give.
constexpr int InterruptCode = 128 + 2;  // SIGINT
constexpr int BreakCode = 128 + 21;     // SIGBREAK
constexpr int HangUpCode = 128 + 1;     // SIGHUP
constexpr int TerminateCode = 128 + 15; // SIGTERM

// Windows ends the process about five seconds after the console closes.
constexpr DWORD MostWaitForTheJob = 4500;

std::atomic<int> caughtCode{0};
HANDLE jobDone = nullptr; // manual reset; made by CatchInterrupts

int CodeOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return InterruptCode;
    case CTRL_BREAK_EVENT:
        return BreakCode;
    case CTRL_CLOSE_EVENT:
        return HangUpCode;
    default:
        return TerminateCode;
    }
}

// Runs on a thread that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    int none = 0;
    if (!caughtCode.compare_exchange_strong(none, CodeOf(event))) {
        // The second: the user insists. The partial file stays as it is.
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(CodeOf(event)));
        return TRUE;
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && jobDone != nullptr) {
        // Returning lets Windows end the process: the job finishes the file first.
        WaitForSingleObject(jobDone, MostWaitForTheJob);
    }
    return TRUE;
}

} // namespace

// A write to a closed pipe fails with ERROR_NO_DATA; no signal comes.
void IgnoreBrokenPipes() {}

void CatchInterrupts()
{
    jobDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptExitCode()
{
    return caughtCode.load();
}

std::string InterruptName()
{
    switch (caughtCode.load()) {
    case 0:
        return {};
    case InterruptCode:
        return "Ctrl-C";
    case BreakCode:
        return "Ctrl-Break";
    case HangUpCode:
        return "the console closing";
    default:
        return "the session ending";
    }
}

void InterruptHandled()
{
    if (jobDone != nullptr) {
        SetEvent(jobDone);
    }
}

} // namespace orvelle
