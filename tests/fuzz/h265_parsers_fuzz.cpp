// Arbitrary bytes, read as an HEVC Annex B stream, through the parameter set
// and slice segment header parsers, the id reader, the picture order counter
// and the leading-picture rule, with the sets stored as a reader stores
// them. Besides not reading out of bounds, overflowing or leaking, whatever
// parses must lie within the ranges the syntax allows, agree with the id
// reader, and fit the parameter sets it refers to.
#include "core/h265/parameter_set_id.h"
#include "core/h265/parameter_sets.h"
#include "core/h265/picture_order_count.h"
#include "core/h265/slice_header.h"
#include "core/nal/annexb_scanner.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace orvelle;

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void CheckProfile(const H265ProfileTierLevel& profile)
{
    Require(profile.profileSpace <= 3 && profile.profileIdc <= 31);
    // The flags are 48 bits kept in a wider integer, so the bits above them must be clear.
    Require(profile.constraintFlags >> 48 == 0);
}

// The whole unit comes along because the id is read from it a second time, by the separate id
// reader, and the two readings must agree.
void CheckSequence(const H265Sequence& sequence, std::span<const std::uint8_t> unit)
{
    CheckProfile(sequence.profile);
    Require(H265ParameterSetId(unit) == sequence.seqParameterSetId);
    Require(sequence.videoParameterSetId <= 15 && sequence.seqParameterSetId <= 15);
    Require(sequence.maxSubLayers >= 1 && sequence.maxSubLayers <= 7);
    Require(sequence.chromaFormatIdc <= 3 && (!sequence.separateColourPlane || sequence.chromaFormatIdc == 3));
    // The shown size may equal the coded size or be cropped below it, but never to nothing.
    Require(sequence.width > 0 && sequence.width <= sequence.codedWidth);
    Require(sequence.height > 0 && sequence.height <= sequence.codedHeight);
    Require(sequence.bitDepthLuma >= 8 && sequence.bitDepthLuma <= 16);
    Require(sequence.bitDepthChroma >= 8 && sequence.bitDepthChroma <= 16);
    Require(sequence.log2MaxPicOrderCntLsb >= 4 && sequence.log2MaxPicOrderCntLsb <= 16);
    // Reordering must stay strictly below the buffer size, so a buffer of 16 allows at most 15 and
    // a buffer of 0 can never pass.
    Require(sequence.maxNumReorderPics < sequence.maxDecPicBuffering && sequence.maxDecPicBuffering <= 16);
    // The logarithms 3 to 6 stand for coding tree blocks of 8 to 64 samples a side.
    Require(sequence.log2CtbSize >= 3 && sequence.log2CtbSize <= 6 && sequence.picSizeInCtbs > 0);
    Require(sequence.minSpatialSegmentationIdc < 4096);
    if (sequence.timing) {
        Require(sequence.timing->numUnitsInTick > 0 && sequence.timing->timeScale > 0);
    }
}

// As both lookups are required to succeed, the caller may follow the same two ids afterwards
// without testing for null.
void CheckSlice(const H265SliceHeader& slice, const H265ParameterSets& sets)
{
    const H265PictureParameters* picture = sets.Picture(slice.picParameterSetId);
    Require(picture != nullptr);
    const H265Sequence* sequence = sets.Sequence(picture->seqParameterSetId);
    Require(sequence != nullptr);
    Require(IsVcl(slice.nalUnitType) && slice.temporalId <= 6);
    Require(static_cast<std::uint8_t>(slice.sliceType) <= 2);
    // Addresses count from 0, so in a picture of 10 blocks the last valid one is 9.
    Require(slice.sliceSegmentAddress < sequence->picSizeInCtbs);
    Require(!slice.firstSliceSegmentInPic || slice.sliceSegmentAddress == 0);
    Require(!slice.dependentSliceSegment || picture->dependentSliceSegmentsEnabled);
    // This is the whole range of a two-bit field, one wider than the H.264 check allows.
    Require(slice.colourPlaneId <= 3);
    // No bit may lie above the coded width: with a log2 of 8, 255 passes and 256 aborts.
    Require(slice.picOrderCntLsb >> sequence->log2MaxPicOrderCntLsb == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto sets = std::make_unique<H265ParameterSets>();
    // The counter and the leading-picture rule carry state from one picture to the next, so they
    // live as long as the input and see its units in stream order.
    H265PictureOrderCounter counter;
    H265UndecodableLeadingPictures leading;
    AnnexBScanner scanner({data, size});
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit)) {
        const auto header = ReadH265NalHeader(unit);
        // A unit whose header can't be read is skipped, and the scan goes on with the next one.
        if (!header) {
            continue;
        }
        switch (header->type) {
        case H265NalUnitType::VideoParameterSet: {
            H265VideoParameters video;
            if (ParseVideoParameterSet(unit, video) == nullptr) {
                CheckProfile(video.profile);
                // Video parameter sets go through the same id reader, which has to find the id for
                // the unit's own type.
                Require(H265ParameterSetId(unit) == video.videoParameterSetId);
                sets->Store(video);
            }
            break;
        }
        case H265NalUnitType::SequenceParameterSet: {
            H265Sequence sequence;
            if (ParseSequenceParameterSet(unit, sequence) == nullptr) {
                CheckSequence(sequence, unit);
                sets->Store(sequence);
            }
            break;
        }
        case H265NalUnitType::PictureParameterSet: {
            H265PictureParameters picture;
            if (ParsePictureParameterSet(unit, picture) == nullptr) {
                Require(H265ParameterSetId(unit) == picture.picParameterSetId);
                Require(picture.seqParameterSetId <= 15 && picture.numExtraSliceHeaderBits <= 7);
                sets->Store(picture);
            }
            break;
        }
        case H265NalUnitType::EndOfSequence:
            // Both stateful objects must hear of the end of a sequence, since the picture after it
            // starts afresh.
            counter.EndSequence();
            leading.EndSequence();
            break;
        default: {
            H265SliceHeader slice;
            // The type is tested first, so the slice parser sees only VCL units, while the other
            // types that land here are ignored.
            if (IsVcl(header->type) && ParseSliceSegmentHeader(unit, *sets, slice) == nullptr) {
                CheckSlice(slice, *sets);
                // The answer is not used. The call drives the rule through arbitrary orders of
                // pictures, and it gets every parsed segment along with whether that segment opens
                // a picture.
                leading.Skips(slice.nalUnitType, slice.firstSliceSegmentInPic);
                // Neither pointer is tested because CheckSlice has just required both, and nothing
                // has been stored since.
                const H265Sequence& sequence =
                    *sets->Sequence(sets->Picture(slice.picParameterSetId)->seqParameterSetId);
                H265PictureOrder order;
                // The order count belongs to the picture, so later segments of the same picture
                // are not counted again.
                if (slice.firstSliceSegmentInPic) {
                    // A header that parsed must also be countable, whatever pictures came before
                    // it.
                    Require(counter.Count(slice, sequence, order) == nullptr);
                    // A new period of order counts may open only at a random access picture.
                    Require(!order.beginsPeriod || IsIrap(slice.nalUnitType));
                }
            }
            break;
        }
        }
    }
    return 0;
}
