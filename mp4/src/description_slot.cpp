#include "mp4/src/description_slot.h"

#include "mp4/src/box_writer.h"

#include <algorithm>

namespace orvelle::mp4 {
namespace {

constexpr uint64_t BoxHeaderSize = 8;
// Beyond twice the first description: edits, a track added later, more
// parameter sets.
constexpr uint64_t SpareBytes = 512;

std::array<uint8_t, BoxHeaderSize> FreeBoxHeader(uint64_t size)
{
    return BoxHeader(static_cast<uint32_t>(size), "free");
}

// Descriptions start on 8 bytes, so that the header that shows one never
// straddles a page.
uint64_t AlignedTo8(uint64_t offset)
{
    return (offset + 7) / 8 * 8;
}

bool Same(std::span<const uint8_t> moov, const std::vector<uint8_t>& bytes)
{
    return std::equal(moov.begin(), moov.end(), bytes.begin(), bytes.end());
}

} // namespace

bool DescriptionSlot::Reserve(OutputFile& file, size_t descriptionSize)
{
    const uint64_t roomEnd = AlignedTo8(FirstDescriptionOffset + 2 * (descriptionSize + SpareBytes) + BoxHeaderSize);
    BoxWriter room;
    {
        const auto box = room.Box("free");
        room.Zeros(roomEnd - Offset - BoxHeaderSize);
    }
    if (!file.Append(room.Written())) {
        return false;
    }
    end = roomEnd;
    return true;
}

bool DescriptionSlot::Stage(OutputFile& file, std::span<const uint8_t> moov, size_t tracks)
{
    if (shown.at != 0 && Same(moov, shown.bytes)) {
        staged = Placed{}; // a change undone before it was shown
        return true;
    }
    if (HasStaged() && Same(moov, staged.bytes)) {
        return true;
    }
    // Inside the free box after the description shown, past its header.
    const uint64_t at =
        shown.at == 0 ? FirstDescriptionOffset : AlignedTo8(shown.at + shown.bytes.size() + BoxHeaderSize);
    const uint64_t moovEnd = at + moov.size();
    const uint64_t left = end >= moovEnd ? end - moovEnd : 0;
    if (moovEnd > end || (left != 0 && left < BoxHeaderSize)) {
        return true;
    }
    std::vector<uint8_t> copy(moov.begin(), moov.end());
    if (!file.WriteAt(at, moov) || (left != 0 && !file.WriteAt(moovEnd, FreeBoxHeader(left)))) {
        return false;
    }
    staged = Placed{at, std::move(copy), tracks};
    return true;
}

bool DescriptionSlot::Show(OutputFile& file)
{
    if (!HasStaged()) {
        return true;
    }
    // One free box from the room's start, or from the description shown, up
    // to the staged one.
    const uint64_t from = shown.at == 0 ? Offset : shown.at;
    if (!file.WriteAt(from, FreeBoxHeader(staged.at - from))) {
        return false;
    }
    shown = std::move(staged);
    staged = Placed{};
    return true;
}

} // namespace orvelle::mp4
