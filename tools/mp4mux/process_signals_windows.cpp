#include "tools/mp4mux/process_signals.h"

namespace orvelle {

// A write to a closed pipe fails with ERROR_NO_DATA; no signal comes.
void IgnoreBrokenPipes() {}

} // namespace orvelle
