/*
 * Converts text through the Windows code page calls in two passes: one without a buffer to
 * measure, one to fill a string of that size. ToUtf8 takes its measuring pass from Utf8Length.
 * Lengths are passed explicitly, so no terminator is counted. The functions that return an
 * optional give null on failure, while Narrow gives an empty string, which its callers cannot tell
 * from empty input.
 */
#include "tools/mp4mux/wide_text.h"

#include "platform/strings.h"

#include <climits>

namespace orvelle {

std::optional<WideString> Widen(const std::string& text)
{
    // The conversion call treats a zero length as an error, so empty text is answered before it.
    if (text.empty()) {
        return WideString();
    }
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return std::nullopt;
    }
    WideString wide(static_cast<std::size_t>(needed), WCHAR{0});
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed) != needed) {
        return std::nullopt;
    }
    return wide;
}

std::string Narrow(const WideString& text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

std::optional<std::size_t> Utf8Length(const WideString& text)
{
    if (text.empty()) {
        return 0;
    }
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    // A lone surrogate makes this return 0, hence null; a valid surrogate pair counts as 4 bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(bytes);
}

std::optional<std::string> ToUtf8(const WideString& text)
{
    const std::optional<std::size_t> bytes = Utf8Length(text);
    if (!bytes) {
        return std::nullopt;
    }
    std::string utf8(*bytes, '\0');
    if (*bytes > 0) {
        // Utf8Length has already accepted this text under the same flags, so the size matches what
        // is written here.
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), utf8.data(),
                            static_cast<int>(*bytes), nullptr, nullptr);
    }
    return utf8;
}

} // namespace orvelle
