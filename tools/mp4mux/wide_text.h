// Conversions between the command line's text (the ANSI code page; UTF-8
// natively) and the UTF-16 that the Windows and COM calls take.
#pragma once

#include "tools/mp4mux/filter_module.h"

#include <optional>
#include <string>

namespace orvelle {

// Null when `text` is not valid in the code page (or there is no memory).
std::optional<WideString> Widen(const std::string& text);

// The UTF-16 `text` in the ANSI code page, for messages; characters that have
// no form there come out as the code page's default character.
std::string Narrow(const WideString& text);

// How many bytes `text` takes in UTF-8, its terminator not counted; null
// when it is not valid UTF-16.
std::optional<std::size_t> Utf8Length(const WideString& text);

// `text` in UTF-8; null when it is not valid UTF-16.
std::optional<std::string> ToUtf8(const WideString& text);

} // namespace orvelle
