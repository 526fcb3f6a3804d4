/*
 * Works out how many pictures a stream may reorder, from the first source that answers: the
 * stream's own count, else its level's buffer size divided by its picture size, else the fixed
 * maximum. ReorderLimitOfSps parses the raw bytes, ReorderFactsOf turns the result into macroblock
 * units and flags, and ReorderLimit decides. No error is reported: input that gives no usable
 * answer yields MaxReorderLimit.
 */
#include "core/reorder_limit.h"

#include <algorithm>
#include <iterator>

namespace orvelle {

namespace {

constexpr std::uint8_t ProfileBaseline = 66;
constexpr std::uint8_t ProfileMain = 77;
constexpr std::uint8_t ProfileExtended = 88;
// Level 1b: level_idc 9, or 11 with constraint_set3_flag in the profiles
// that signal it so.
constexpr std::uint8_t LevelOneB = 9;
constexpr std::uint8_t LevelOnePointOne = 11;
// constraint_set3_flag in the byte after profile_idc.
constexpr std::uint8_t ConstraintSet3 = 0x10;
constexpr std::uint32_t MacroblockSize = 16;

struct LevelBuffer {
    std::uint8_t levelIdc;
    std::uint32_t maxDpbMacroblocks;
};

// MaxDpbMbs of each level.
constexpr LevelBuffer LevelBuffers[] = {
    {9, 396},     {10, 396},    {11, 900},    {12, 2376},   {13, 2376},   {20, 2376},   {21, 4752},
    {22, 8100},   {30, 8100},   {31, 18000},  {32, 20480},  {40, 32768},  {41, 32768},  {42, 34816},
    {50, 110400}, {51, 184320}, {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320},
};

// Turns level 11 with the flag into 9, so that the lookup finds 396 macroblocks instead of 900. In
// other profiles the flag does not mean level 1b, so 11 stays.
std::uint8_t EffectiveLevel(const ReorderFacts& facts)
{
    const bool signalsOneB =
        facts.profileIdc == ProfileBaseline || facts.profileIdc == ProfileMain || facts.profileIdc == ProfileExtended;
    if (facts.levelIdc == LevelOnePointOne && facts.constraintSet3 && signalsOneB) {
        return LevelOneB;
    }
    return facts.levelIdc;
}

} // namespace

std::uint32_t ReorderLimit(const ReorderFacts& facts)
{
    // A count of 0 is a real answer, no reordering, and is returned as such; 20 is cut to 16.
    if (facts.maxNumReorderFrames) {
        return std::min(*facts.maxNumReorderFrames, MaxReorderLimit);
    }
    const std::uint8_t level = EffectiveLevel(facts);
    const auto* buffer = std::find_if(std::begin(LevelBuffers), std::end(LevelBuffers),
                                      [level](const LevelBuffer& row) { return row.levelIdc == level; });
    const std::uint64_t frameMacroblocks = std::uint64_t{facts.widthInMacroblocks} * facts.heightInMacroblocks;
    // An unlisted level has no row to read, and a zero size would divide by zero below.
    if (buffer == std::end(LevelBuffers) || frameMacroblocks == 0) {
        return MaxReorderLimit;
    }
    // A picture too large for its level leaves the level saying nothing.
    const std::uint64_t frames = buffer->maxDpbMacroblocks / frameMacroblocks;
    // At level 40, 1920x1080 is 120 * 68 = 8160 macroblocks, and 32768 / 8160 gives 4 frames;
    // 320x240 is 300, which gives 109, cut to 16.
    return frames == 0 ? MaxReorderLimit : static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, MaxReorderLimit));
}

ReorderFacts ReorderFactsOf(const H264Sequence& sequence)
{
    ReorderFacts facts;
    facts.profileIdc = sequence.profileIdc;
    facts.levelIdc = sequence.levelIdc;
    facts.constraintSet3 = (sequence.constraintFlags & ConstraintSet3) != 0;
    // The sizes are cropped by less than a macroblock; a stream coded as
    // fields has a whole number of macroblock pairs.
    const std::uint32_t rowHeight = sequence.frameMbsOnly ? MacroblockSize : 2 * MacroblockSize;
    facts.widthInMacroblocks = (sequence.width + MacroblockSize - 1) / MacroblockSize;
    // Rounds up to whole rows, or to row pairs for fields: a height of 720 gives 45 macroblocks
    // with frames only, else 23 pairs, so 46.
    facts.heightInMacroblocks = (sequence.height + rowHeight - 1) / rowHeight * (rowHeight / MacroblockSize);
    if (sequence.bitstreamRestriction) {
        facts.maxNumReorderFrames = sequence.bitstreamRestriction->maxNumReorderFrames;
    }
    return facts;
}

std::uint32_t ReorderLimitOfSps(std::span<const std::uint8_t> sps)
{
    H264Sequence sequence;
    if (ParseSequenceParameterSet(sps, sequence) != nullptr) {
        return MaxReorderLimit;
    }
    return ReorderLimit(ReorderFactsOf(sequence));
}

} // namespace orvelle
