#include "core/h265/short_term_reference_sets.h"

#include <array>
#include <cstdint>

namespace orvelle {
namespace {

// num_short_term_ref_pic_sets is at most 64, and no set holds more pictures
// than the decoded picture buffer does (16 at most).
constexpr std::uint32_t MaximumSets = 64;
constexpr std::uint32_t MaximumPictures = 16;
// abs_delta_rps_minus1 and delta_poc_sX_minus1 lie below 2^15, which keeps
// every difference of 64 sets within 32 bits.
constexpr std::uint32_t DeltaLimit = 1 << 15;

// The picture order count differences of one set: those before the current
// picture (negative, nearest first) and those after it (positive).
struct ReferenceSet {
    std::array<std::int32_t, MaximumPictures> before{};
    std::array<std::int32_t, MaximumPictures> after{};
    std::uint32_t beforeCount = 0;
    std::uint32_t afterCount = 0;

    std::uint32_t Count() const { return beforeCount + afterCount; }
};

// Appends `delta` to the side its sign says; false when that side is full.
bool Place(ReferenceSet& set, std::int32_t delta)
{
    if (delta < 0) {
        if (set.beforeCount == MaximumPictures) {
            return false;
        }
        set.before[set.beforeCount++] = delta;
    } else if (delta > 0) {
        if (set.afterCount == MaximumPictures) {
            return false;
        }
        set.after[set.afterCount++] = delta;
    }
    return true;
}

// A set predicted from `reference` (inter_ref_pic_set_prediction_flag): each
// of its pictures, and the reference picture itself, shifted by deltaRps and
// kept where use_delta_flag says so, in the order of the derivation of
// ITU-T H.265 7.4.8.
bool ReadPredicted(BitReader& reader, const ReferenceSet& reference, ReferenceSet& set)
{
    const bool negative = reader.Flag();                              // delta_rps_sign
    const std::uint32_t magnitudeMinus1 = reader.UnsignedExpGolomb(); // abs_delta_rps_minus1
    if (magnitudeMinus1 >= DeltaLimit) {
        return false;
    }
    const std::int64_t magnitude = std::int64_t{magnitudeMinus1} + 1;
    const auto deltaRps = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    // Which of the reference's pictures (in its order: before, after, then
    // the reference picture) the new set uses.
    std::array<bool, 2 * MaximumPictures + 1> used{};
    for (std::uint32_t j = 0; j <= reference.Count(); ++j) {
        const bool usedByCurrent = reader.Flag(); // used_by_curr_pic_flag
        used[j] = usedByCurrent || reader.Flag(); // use_delta_flag, 1 when absent
    }
    const std::uint32_t itself = reference.Count();
    bool fits = true;
    for (std::uint32_t j = reference.afterCount; j-- > 0;) {
        const std::int32_t delta = reference.after[j] + deltaRps;
        fits = fits && (delta >= 0 || !used[reference.beforeCount + j] || Place(set, delta));
    }
    fits = fits && (deltaRps >= 0 || !used[itself] || Place(set, deltaRps));
    for (std::uint32_t j = 0; j < reference.beforeCount; ++j) {
        const std::int32_t delta = reference.before[j] + deltaRps;
        fits = fits && (delta >= 0 || !used[j] || Place(set, delta));
    }
    for (std::uint32_t j = reference.beforeCount; j-- > 0;) {
        const std::int32_t delta = reference.before[j] + deltaRps;
        fits = fits && (delta <= 0 || !used[j] || Place(set, delta));
    }
    fits = fits && (deltaRps <= 0 || !used[itself] || Place(set, deltaRps));
    for (std::uint32_t j = 0; j < reference.afterCount; ++j) {
        const std::int32_t delta = reference.after[j] + deltaRps;
        fits = fits && (delta <= 0 || !used[reference.beforeCount + j] || Place(set, delta));
    }
    return fits;
}

// A set coded on its own: the counts, then each difference from the one
// before it.
bool ReadExplicit(BitReader& reader, std::uint32_t mostPictures, ReferenceSet& set)
{
    const std::uint32_t before = reader.UnsignedExpGolomb(); // num_negative_pics
    const std::uint32_t after = reader.UnsignedExpGolomb();  // num_positive_pics
    if (before > mostPictures || after > mostPictures - before) {
        return false;
    }
    // delta_poc_s0_minus1 and used_by_curr_pic_s0_flag, then the same of s1.
    const auto readDeltas = [&reader](std::uint32_t count, std::int32_t sign, auto& deltas) {
        std::int32_t delta = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t stepMinus1 = reader.UnsignedExpGolomb();
            reader.Flag();
            if (stepMinus1 >= DeltaLimit) {
                return false;
            }
            delta += sign * static_cast<std::int32_t>(stepMinus1 + 1);
            deltas[i] = delta;
        }
        return true;
    };
    set.beforeCount = before;
    set.afterCount = after;
    return readDeltas(before, -1, set.before) && readDeltas(after, 1, set.after);
}

} // namespace

const char* SkipShortTermReferenceSets(BitReader& reader, std::uint32_t count, std::uint32_t mostPictures)
{
    if (count > MaximumSets) {
        return "has more than 64 short-term reference picture sets";
    }
    const std::uint32_t pictures = mostPictures < MaximumPictures ? mostPictures : MaximumPictures;
    std::array<ReferenceSet, MaximumSets> sets{};
    for (std::uint32_t i = 0; i < count && !reader.Exhausted(); ++i) {
        // In the SPS a set predicts only from the one before it.
        const bool predicted = i != 0 && reader.Flag(); // inter_ref_pic_set_prediction_flag
        const bool read =
            predicted ? ReadPredicted(reader, sets[i - 1], sets[i]) : ReadExplicit(reader, pictures, sets[i]);
        if (!read || sets[i].Count() > pictures) {
            return "has a short-term reference picture set that holds more pictures than its decoder does";
        }
    }
    return nullptr;
}

} // namespace orvelle
