/*
 * Takes the text for an errno value from the C library.
 */
#include "tools/mp4mux/system_error_text.h"

#include <cstring>

namespace orvelle {

std::string SystemErrorText(unsigned long code)
{
    return std::strerror(static_cast<int>(code));
}

} // namespace orvelle
