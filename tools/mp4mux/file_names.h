// How long a name the file system takes for a file in a folder. Each system
// has its own source file for these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvelle {

// Where the last component of `path` (the file's own name) begins: after
// its last folder separator.
std::size_t NameStart(std::string_view path);

// The longest name the file system of `folder` ("" for the current one)
// takes for a file in it, as NameLength measures names.
std::size_t LongestNameIn(const std::string& folder);

// A name's length as the system counts it (UTF-8 text in): bytes, or UTF-16
// units on Windows.
std::size_t NameLength(std::string_view name);

// What the system says of a name longer than it takes.
std::string NameTooLongText();

} // namespace orvelle
