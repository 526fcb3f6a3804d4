#include "mp4/src/description_slot.h"

#include "mp4/src/box_writer.h"

#include <algorithm>

namespace orvelle::mp4 {
namespace {

constexpr uint64_t BoxHeaderSize = 8;

std::array<uint8_t, BoxHeaderSize> FreeBoxHeader(uint64_t size)
{
    return BoxHeader(static_cast<uint32_t>(size), "free");
}

} // namespace

bool DescriptionSlot::Reserve(OutputFile& file) const
{
    BoxWriter room;
    {
        const auto box = room.Box("free");
        room.Zeros(Size - BoxHeaderSize);
    }
    return file.Append(room.Written());
}

bool DescriptionSlot::Update(OutputFile& file, std::span<const uint8_t> moov, size_t tracks)
{
    if (current != 0 && std::equal(moov.begin(), moov.end(), written.begin(), written.end())) {
        return true;
    }
    // The first description takes the room's own header; a later one goes
    // after the free box header that follows the current description.
    const uint64_t at = current == 0 ? offset : current + written.size() + BoxHeaderSize;
    const uint64_t end = at + moov.size();
    const uint64_t left = End() >= end ? End() - end : 0;
    if (end > End() || (left != 0 && left < BoxHeaderSize)) {
        return true;
    }
    std::vector<uint8_t> copy(moov.begin(), moov.end());
    const bool first = current == 0;
    // Everything inside free boxes first: the box (all but its header when
    // that is the room's own header), and the free box after it.
    const std::span<const uint8_t> hidden = first ? moov.subspan(BoxHeaderSize) : moov;
    if (!file.WriteAt(first ? at + BoxHeaderSize : at, hidden) ||
        (left != 0 && !file.WriteAt(end, FreeBoxHeader(left)))) {
        return false;
    }
    // Then the one header that shows it.
    const bool shown = first ? file.WriteAt(at, moov.first(BoxHeaderSize))
                             : file.WriteAt(current, FreeBoxHeader(written.size() + BoxHeaderSize));
    if (!shown) {
        return false;
    }
    current = at;
    written = std::move(copy);
    describedTracks = tracks;
    return true;
}

bool DescriptionSlot::Retire(OutputFile& file) const
{
    constexpr uint8_t FreeType[4] = {'f', 'r', 'e', 'e'};
    return current == 0 || file.WriteAt(current + 4, FreeType);
}

} // namespace orvelle::mp4
