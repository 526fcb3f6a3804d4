// The start-code search in SSE2 (which every x86-64 processor has) and AVX2
// (chosen at run time, where the processor has it). x86-64 targets only.
#pragma once

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

namespace orvelle {

std::size_t FindStartCodePrefixSse2(const std::uint8_t* bytes, std::size_t size);
// Only where ProcessorHasAvx2().
std::size_t FindStartCodePrefixAvx2(const std::uint8_t* bytes, std::size_t size);
bool ProcessorHasAvx2();

} // namespace orvelle

#endif
