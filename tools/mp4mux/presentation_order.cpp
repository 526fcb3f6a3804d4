/*
 * Turns picture order counts into places, using a ring that stays in decoding order. Add appends
 * at the back and PlaceLowest numbers waiting pictures wherever they lie, while TakePlaced frees
 * slots from the front, so a placed picture keeps its slot until those decoded before it are
 * taken.
 */
#include "tools/mp4mux/presentation_order.h"

namespace orvelle {

PresentationOrder::Added PresentationOrder::Add(std::int64_t pictureOrderCount, bool beginsPeriod)
{
    // Both refusals come before any change to the state.
    if (!beginsPeriod && placedInPeriod && pictureOrderCount < lastPlacedCount) {
        return Added::ReorderedTooFar;
    }
    if (heldCount == MostHeld) {
        return Added::HeldTooMany;
    }
    if (beginsPeriod) {
        Flush();
        placedInPeriod = false;
    }
    held[(first + heldCount) % MostHeld] = Picture{pictureOrderCount, false, 0};
    ++heldCount;
    ++waitingCount;
    // With a limit of 1, counts 0, 4, 2 and then Flush get places 0, 2, 1: adding 4 places 0,
    // adding 2 places 2, and Flush places 4.
    while (waitingCount > reorderLimit) {
        PlaceLowest();
    }
    return Added::Held;
}

void PresentationOrder::Flush()
{
    while (waitingCount > 0) {
        PlaceLowest();
    }
}

std::uint64_t PresentationOrder::TakePlaced()
{
    // Call only while HasPlaced is true; on an empty ring heldCount would wrap.
    const std::uint64_t place = held[first].place;
    first = (first + 1) % MostHeld;
    --heldCount;
    return place;
}

void PresentationOrder::PlaceLowest()
{
    Picture* lowest = nullptr;
    for (std::size_t i = 0; i < heldCount; ++i) {
        Picture& picture = HeldAt(i);
        if (!picture.placed && (lowest == nullptr || picture.count < lowest->count)) {
            lowest = &picture;
        }
    }
    lowest->placed = true;
    lowest->place = nextPlace++;
    --waitingCount;
    placedInPeriod = true;
    lastPlacedCount = lowest->count;
}

// The texts are appended piece by piece: for 32-bit targets g++ 12 at -O3
// warns of an overlap that cannot happen in a literal + string.
std::string RefusalText(PresentationOrder::Added added, const std::string& limitText)
{
    std::string text;
    if (added == PresentationOrder::Added::ReorderedTooFar) {
        text = "is presented before more of the pictures decoded ahead of it than ";
        text += limitText;
    } else {
        text = "comes while ";
        text.append(std::to_string(PresentationOrder::MostHeld))
            .append(" pictures are held back behind one still to be presented, more than mp4mux holds");
    }
    return text;
}

} // namespace orvelle
