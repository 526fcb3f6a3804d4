// Places the pictures of an H.264 stream, taken in decoding order, in
// presentation order by their picture order counts, as a decoder's output
// does: a picture is presented once more pictures wait than the stream
// reorders and its count is the lowest of theirs, and every waiting picture
// is presented before a picture that begins a period (an IDR picture or a
// memory reset). Its place in that order (0 for the first picture
// presented, counted across periods) is known only some pictures later, so
// pictures are held and handed back in decoding order once placed.
//
// Holds at most MostHeld pictures and allocates nothing. Thread rules: none
// of its own; used from one thread at a time.
#pragma once

#include "core/h264/reorder_limit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvelle {

class PresentationOrder {
public:
    // A conforming stream never holds a picture back this long: it reorders
    // 16 pictures at most, and one presented before pictures decoded after
    // it would have to wait behind that many again and more.
    static constexpr std::size_t MostHeld = 64;

    enum class Added {
        Held,
        // Its count is lower than that of a picture of its period already
        // placed: the stream reorders more than the limit says.
        ReorderedTooFar,
        // MostHeld pictures are held and the oldest is still not placed.
        HeldTooMany,
    };

    // The most pictures that precede any picture in decoding order and
    // follow it in presentation order (max_num_reorder_frames), for the
    // pictures added from now on; MaxReorderLimit until set.
    void SetReorderLimit(std::uint32_t limit) { reorderLimit = limit; }

    // Takes the next picture in decoding order. Nothing changes unless Held.
    Added Add(std::int64_t pictureOrderCount, bool beginsPeriod);
    // No picture follows for now: every picture held is placed.
    void Flush();

    // Whether the oldest picture held is placed; TakePlaced gives its place
    // and lets it go.
    bool HasPlaced() const { return heldCount > 0 && held[first].placed; }
    std::uint64_t TakePlaced();

    std::size_t HeldCount() const { return heldCount; }

private:
    struct Picture {
        std::int64_t count = 0;
        bool placed = false;
        std::uint64_t place = 0;
    };

    Picture& HeldAt(std::size_t index) { return held[(first + index) % MostHeld]; }
    // Places the waiting picture of the lowest count, the earliest decoded
    // among equals.
    void PlaceLowest();

    std::array<Picture, MostHeld> held{};
    std::size_t first = 0; // the oldest, in decoding order
    std::size_t heldCount = 0;
    std::size_t waitingCount = 0; // held and not placed
    std::uint32_t reorderLimit = MaxReorderLimit;
    std::uint64_t nextPlace = 0;
    // The count of the picture placed last, while its period lasts.
    bool placedInPeriod = false;
    std::int64_t lastPlacedCount = 0;
};

// Why a picture that Add refused was, phrased to follow "the picture";
// `limitText` says what allows the stream's reordering, to follow "than",
// such as "its SPS allows (max_num_reorder_frames 2)".
std::string RefusalText(PresentationOrder::Added added, const std::string& limitText);

} // namespace orvelle
