// The few file operations the standard library leaves to each system: opening
// by a UTF-8 path, 64-bit seeks, and cutting a file short.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orvelle::mp4 {

// Creates or empties the file for binary writing; null on failure.
std::FILE* CreateForWriting(const char* utf8Path);

bool SeekTo(std::FILE* file, uint64_t offset);

// Sets the file's length to `size` (the stream must have been flushed).
bool TruncateFile(std::FILE* file, uint64_t size);

} // namespace orvelle::mp4
