/*
 * Asks Windows for the code's message and strips the line break and full stop from its end, so
 * that it fits inside a longer message.
 */
#include "tools/mp4mux/system_error_text.h"

#include "platform/windows_sdk.h"

namespace orvelle {

std::string SystemErrorText(unsigned long code)
{
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof(text), nullptr);
    // A failed lookup has length 0, which leads to the "error" text with the number.
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

} // namespace orvelle
