// What every C entry point of the library does around its call: find the
// file behind the handle, check the pointers, and keep every C++ exception
// inside.
#pragma once

#include "mp4/src/handle_registry.h"
#include "mp4/src/mp4_file.h"

#include <mp4v2/mp4v2.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

namespace orvelle::mp4 {

// A byte range from the C arguments; false when a length comes without bytes.
inline bool ToSpan(const uint8_t* bytes, size_t length, std::span<const uint8_t>& span)
{
    if (!bytes && length != 0) {
        return false;
    }
    span = bytes ? std::span<const uint8_t>(bytes, length) : std::span<const uint8_t>();
    return true;
}

// Runs `call` on the open file behind `handle`; `failure` otherwise, or when
// the call throws.
template <typename Result, typename Call>
Result WithFile(MP4FileHandle handle, Result failure, Call&& call)
{
    try {
        Mp4File* file = FindFile(handle);
        return file ? call(*file) : failure;
    } catch (const std::exception&) {
        return failure;
    }
}

template <typename Call>
void WithFile(MP4FileHandle handle, Call&& call)
{
    try {
        if (Mp4File* file = FindFile(handle)) {
            call(*file);
        }
    } catch (const std::exception&) {
        // Nothing to report through a function without a result.
    }
}

} // namespace orvelle::mp4
