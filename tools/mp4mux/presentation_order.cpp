/*
 * Numbers pictures in presentation order using a ring kept in decoding order: Add appends at the
 * new end and places the lowest counts while too many wait, and TakePlaced frees the old end.
 */
#include "tools/mp4mux/presentation_order.h"

namespace orvelle {

PresentationOrder::Added PresentationOrder::Add(std::int64_t pictureOrderCount, bool beginsPeriod)
{
    if (!beginsPeriod && placedInPeriod && pictureOrderCount < lastPlacedCount) {
        return Added::ReorderedTooFar;
    }
    if (heldCount == MostHeld) {
        return Added::HeldTooMany;
    }
    if (beginsPeriod) {
        // Must run before the new picture is stored, so that the old period's pictures get the
        // lower places.
        Flush();
        placedInPeriod = false;
    }
    held[(first + heldCount) % MostHeld] = Picture{pictureOrderCount, false, 0};
    ++heldCount;
    ++waitingCount;
    // With a limit of 1, counts 0, 4, 2 and then a Flush get places 0, 2, 1.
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
    // Valid only while HasPlaced() is true.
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

} // namespace orvelle
