// The system's own words for an error code (errno, or GetLastError on
// Windows), for messages. Each system has its own source file for this.
#pragma once

#include <string>

namespace orvelle {

std::string SystemErrorText(unsigned long code);

} // namespace orvelle
