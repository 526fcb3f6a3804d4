// The implementations FindStartCodePrefix chooses from, one per instruction
// set, so that the tests and the benchmark can hold each of them to the
// byte-by-byte reference on this processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvelle {

// Answers as FindStartCodePrefix does, for `size` bytes from `bytes`.
using StartCodeSearch = std::size_t (*)(const std::uint8_t* bytes, std::size_t size);

struct StartCodeSearchVariant {
    const char* name;
    StartCodeSearch search;
};

// The variants this processor runs, slowest first; FindStartCodePrefix uses
// the last.
std::span<const StartCodeSearchVariant> StartCodeSearchVariants();

// Any target: skips ahead by the byte that rules out a start code.
std::size_t FindStartCodePrefixPortable(const std::uint8_t* bytes, std::size_t size);

} // namespace orvelle
