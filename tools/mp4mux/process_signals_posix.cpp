#include "tools/mp4mux/process_signals.h"

#include <csignal>

#include <signal.h>
#include <unistd.h>

namespace orvelle {
namespace {

constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written only by the handler, which the other interrupts are blocked during.
volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void OnInterrupt(int number)
{
    if (caughtSignal != 0) {
        // The second: the user insists. The partial file stays as it is.
        _exit(128 + number);
    }
    caughtSignal = number;
}

} // namespace

void IgnoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void CatchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int number : InterruptSignals) {
        sigaddset(&action.sa_mask, number);
    }
    // Reads and writes that the signal lands in go on; poll returns, and looks again.
    action.sa_flags = SA_RESTART;
    for (const int number : InterruptSignals) {
        sigaction(number, &action, nullptr);
    }
}

int InterruptExitCode()
{
    const int number = caughtSignal;
    return number == 0 ? 0 : 128 + number;
}

std::string InterruptName()
{
    switch (caughtSignal) {
    case 0:
        return {};
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(static_cast<int>(caughtSignal));
    }
}

void InterruptHandled() {}

} // namespace orvelle
