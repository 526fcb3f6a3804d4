// Memory for the native build's large blocks: the recording's entry ring,
// read window and sample buffers, each used from end to end for as long as it
// lives.
#pragma once

#include <cstddef>

namespace orvelle::native {

// Blocks of this size and more start on a huge page and are backed by huge
// pages where the system offers them: one page fault for 2 MiB instead of
// one for every 4 KiB.
inline constexpr std::size_t HugePageBytes = std::size_t{2} << 20;

// A block of `bytes` that std::free takes back; null when there is no room.
void* AllocateMaybeLarge(std::size_t bytes);

// Advises the whole pages inside a block already made (one that realloc
// moved, for instance) to be huge ones; a block below HugePageBytes is left
// as it is. Returns `block`.
void* AdviseHugePages(void* block, std::size_t bytes);

} // namespace orvelle::native
