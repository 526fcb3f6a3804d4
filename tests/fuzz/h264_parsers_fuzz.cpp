// Arbitrary bytes, read as an Annex B stream, through the parameter set and
// slice header parsers with the sets stored as a reader stores them. Besides
// not reading out of bounds, overflowing or leaking, whatever parses must lie
// within the ranges the syntax allows, and a slice's fields must fit the
// parameter sets it refers to.
#include "core/h264/parameter_sets.h"
#include "core/h264/slice_header.h"
#include "core/nal/annexb_scanner.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace orvelle;

// It aborts instead of using assert, so the checks still run in a build that defines NDEBUG, and
// the fuzzer keeps the input that ended the process.
void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void CheckSequence(const H264Sequence& sequence)
{
    Require(sequence.seqParameterSetId <= 31);
    Require(sequence.chromaFormatIdc <= 3);
    Require(sequence.log2MaxFrameNum >= 4 && sequence.log2MaxFrameNum <= 16);
    Require(sequence.picOrderCntType <= 2);
    Require(sequence.log2MaxPicOrderCntLsb >= 4 && sequence.log2MaxPicOrderCntLsb <= 16);
    Require(sequence.numRefFramesInPicOrderCntCycle <= 255);
    Require(sequence.width > 0 && sequence.height > 0);
    Require(!sequence.separateColourPlane || sequence.chromaFormatIdc == 3);
    // Timing is optional, and where it is present neither number may be zero.
    if (sequence.timing) {
        Require(sequence.timing->numUnitsInTick > 0 && sequence.timing->timeScale > 0);
    }
    if (sequence.bitstreamRestriction) {
        // Together the two checks keep both counts at 16 or less.
        Require(sequence.bitstreamRestriction->maxNumReorderFrames <=
                sequence.bitstreamRestriction->maxDecFrameBuffering);
        Require(sequence.bitstreamRestriction->maxDecFrameBuffering <= 16);
    }
}

void CheckPicture(const H264PictureParameters& picture)
{
    Require(picture.picParameterSetId <= 255 && picture.seqParameterSetId <= 31);
    // These are counts, not the "minus 1" values that the stream codes, so 0 is out of range.
    Require(picture.numSliceGroups >= 1 && picture.numSliceGroups <= 8);
    Require(picture.numRefIdxL0DefaultActive >= 1 && picture.numRefIdxL0DefaultActive <= 32);
    Require(picture.numRefIdxL1DefaultActive >= 1 && picture.numRefIdxL1DefaultActive <= 32);
    Require(picture.weightedBipredIdc <= 2);
}

// The slice is judged against the sets as they stand now, so call this before anything else is
// stored: a later set with the same id would be the wrong measure.
void CheckSlice(const H264SliceHeader& header, const H264ParameterSets& sets, std::uint8_t headerByte)
{
    const H264PictureParameters* picture = sets.Picture(header.picParameterSetId);
    Require(picture != nullptr);
    const H264Sequence* sequence = sets.Sequence(picture->seqParameterSetId);
    Require(sequence != nullptr);
    Require(header.nalUnitType == NalUnitTypeOf(headerByte) && header.nalRefIdc == NalReferenceIdcOf(headerByte));
    // The syntax numbers the five slice types twice, 0 to 4 and 5 to 9, and the header must hold
    // the folded value.
    Require(static_cast<std::uint8_t>(header.sliceType) <= 4);
    Require(header.colourPlaneId <= 2);
    // The shift leaves whatever exceeds the field's width. With a log2 of 4, 15 >> 4 is 0 and
    // passes, while 16 >> 4 is 1 and aborts.
    Require(header.frameNum >> sequence->log2MaxFrameNum == 0);
    Require(header.picOrderCntLsb >> sequence->log2MaxPicOrderCntLsb == 0);
    Require(!header.bottomField || header.fieldPic);
    // Only a reference picture that is not IDR can carry the operation that resets the reference
    // marking.
    Require(!header.memoryManagementReset || (!header.IsIdr() && header.nalRefIdc != 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // New sets for each input keep a result from depending on the inputs run before it.
    const auto sets = std::make_unique<H264ParameterSets>();
    AnnexBScanner scanner({data, size});
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit)) {
        // The first byte is read without a length check, which relies on the scanner handing out
        // units of at least one byte.
        const NalUnitType type = NalUnitTypeOf(unit[0]);
        if (type == NalUnitType::SequenceParameterSet) {
            H264Sequence sequence;
            // The parsers return null for success and otherwise a problem, so a refused set is
            // neither checked nor stored.
            if (ParseSequenceParameterSet(unit, sequence) == nullptr) {
                CheckSequence(sequence);
                sets->Store(sequence);
            }
        } else if (type == NalUnitType::PictureParameterSet) {
            H264PictureParameters picture;
            if (ParsePictureParameterSet(unit, picture) == nullptr) {
                CheckPicture(picture);
                sets->Store(picture);
            }
        } else if (HasSliceHeader(type)) {
            H264SliceHeader header;
            // Only the sets stored so far count. A slice that arrives before its parameter sets
            // has to be refused here, or CheckSlice aborts on the failed lookup.
            if (ParseSliceHeader(unit, *sets, header) == nullptr) {
                CheckSlice(header, *sets, unit[0]);
            }
        }
    }
    return 0;
}
