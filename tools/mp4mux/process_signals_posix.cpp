#include "tools/mp4mux/process_signals.h"

#include <csignal>

namespace orvelle {

void IgnoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace orvelle
