/*
 * Decides where H.264 access units begin and collects what is needed of each one's picture. Peek
 * judges a NAL unit from its first bytes; Consume takes the whole unit with Peek's result, stores
 * parameter sets and parses the access unit's first slice header. Both rely on `sets`, which
 * Consume fills and Peek reads for colour planes, so NAL units have to be consumed in stream
 * order. BeginUnit clears the picture before a unit's slices come, and EndUnit tells whether the
 * unit can be delivered.
 */
#include "tools/mp4mux/h264_access_unit_syntax.h"

#include "core/h264/nal_unit_type.h"
#include "core/nal/bit_reader.h"

namespace orvelle {
namespace {

// NAL units that open a new access unit when they follow a slice: SEI, SPS,
// PPS, access unit delimiter, SPS extension, and the types from the prefix
// NAL unit to the reserved 18.
bool OpensAccessUnit(NalUnitType type)
{
    // The two ranges depend on the numeric order of the enum. Types 10 to 12 (end of sequence, end
    // of stream, filler data) lie between them and therefore join the unit they follow.
    constexpr auto lastReservedOpener = static_cast<NalUnitType>(18);
    return (type >= NalUnitType::SupplementalEnhancementInformation && type <= NalUnitType::AccessUnitDelimiter) ||
           (type >= NalUnitType::SequenceParameterSetExtension && type <= lastReservedOpener);
}

constexpr std::uint32_t HighestSliceType = 9;

// What an MP4 track's width and height hold (16 bits each).
constexpr std::uint32_t LargestTrackDimension = 65535;

} // namespace

// Waits for no more of the NAL unit than it needs: the header byte, and for
// a slice the first two fields of its header.
NalPeek H264AccessUnitSyntax::Peek(std::span<const std::uint8_t> firstBytes, bool unitHasPicture,
                                   SyntaxProblem& problem)
{
    NalPeek peek;
    // Needs at least one byte; the size of `firstBytes` is not checked here.
    if ((firstBytes[0] & 0x80) != 0) {
        problem = {"the NAL unit", "has its forbidden_zero_bit set: the stream is not H.264 or is damaged"};
        peek.verdict = NalPeek::Verdict::Refused;
        return peek;
    }
    const NalUnitType type = NalUnitTypeOf(firstBytes[0]);
    // Without a slice header the type alone decides. In a run of delimiter, SPS and PPS after a
    // slice, the first starts the new unit; the others join it, provided `unitHasPicture` is false
    // again by then.
    if (!HasSliceHeader(type)) {
        peek.verdict = unitHasPicture && OpensAccessUnit(type) ? NalPeek::Verdict::StartsUnit : NalPeek::Verdict::Joins;
        return peek;
    }
    peek.picture = true;
    peek.sync = type == NalUnitType::IdrSlice;
    BitReader fields(firstBytes.subspan(1), BitReader::Mode::NalUnit);
    peek.sliceStart = fields.UnsignedExpGolomb(); // first_mb_in_slice
    const std::uint32_t sliceType = fields.UnsignedExpGolomb();
    std::uint32_t colourPlane = 0;
    // Only a slice at macroblock 0 can start a unit, so for others the plane does not matter and
    // no further bytes are waited for. With separate planes, three slices may start at 0: plane 0
    // starts the unit, planes 1 and 2 join it.
    if (peek.sliceStart == 0 && separateColourPlanesSeen) {
        colourPlane = ColourPlaneOf(fields.UnsignedExpGolomb(), fields); // after pic_parameter_set_id
    }
    // Tested before slice_type is judged: a value read past the bytes at hand means nothing yet,
    // and refusing it would fail a stream that only needs more data.
    if (fields.Exhausted()) {
        peek.verdict = NalPeek::Verdict::NeedsMore;
        return peek;
    }
    if (sliceType > HighestSliceType) {
        problem = {"the slice", "has an invalid slice_type " + std::to_string(sliceType)};
        peek.verdict = NalPeek::Verdict::Refused;
        return peek;
    }
    // Each colour plane of a picture begins at macroblock 0 again.
    peek.verdict = unitHasPicture && peek.sliceStart == 0 && colourPlane == 0 ? NalPeek::Verdict::StartsUnit
                                                                              : NalPeek::Verdict::Joins;
    return peek;
}

// The caller has already read pic_parameter_set_id, so `fields` stands right at the two bits
// wanted here. When either set is unknown, nothing is read and the slice counts as plane 0, which
// lets it start a unit.
std::uint32_t H264AccessUnitSyntax::ColourPlaneOf(std::uint32_t picParameterSetId, BitReader& fields) const
{
    const H264PictureParameters* picture = sets->Picture(picParameterSetId);
    const H264Sequence* sequence = picture != nullptr ? sets->Sequence(picture->seqParameterSetId) : nullptr;
    return sequence != nullptr && sequence->separateColourPlane ? fields.Bits(2) : 0;
}

Consumed H264AccessUnitSyntax::Consume(std::span<const std::uint8_t> unit, const NalPeek& peek, bool firstSliceOfUnit,
                                       bool streamEndsHere, std::optional<ParameterSetName>& set,
                                       SyntaxProblem& problem)
{
    const NalUnitType type = NalUnitTypeOf(unit[0]);
    if (type == NalUnitType::SequenceParameterSet) {
        H264Sequence parsed;
        if (!ParseParameterSet(unit, ParseSequenceParameterSet, "the sequence parameter set", parsed, problem)) {
            return Consumed::Refused;
        }
        // Checked before anything is stored, so a refused set leaves `sets` and `firstSequence` as
        // they were.
        if (parsed.width > LargestTrackDimension || parsed.height > LargestTrackDimension) {
            problem = {"the sequence parameter set", "gives pictures of " + std::to_string(parsed.width) + "x" +
                                                         std::to_string(parsed.height) +
                                                         ", more than the 65535 pixels either way that an MP4 "
                                                         "track holds"};
            return Consumed::Refused;
        }
        // Kept apart from `sets` because FirstSequenceFacts describes the stream by its first
        // sequence set, whatever sets follow.
        if (!firstSequence) {
            firstSequence = parsed;
        }
        // Once true it stays true, even if a later sequence set has no separate planes, since a
        // picture may still refer to an earlier set.
        separateColourPlanesSeen = separateColourPlanesSeen || parsed.separateColourPlane;
        sets->Store(parsed);
        set = ParameterSetName{ParameterSetKind::Sequence, parsed.seqParameterSetId};
    } else if (type == NalUnitType::PictureParameterSet) {
        H264PictureParameters parsed;
        if (!ParseParameterSet(unit, ParsePictureParameterSet, "the picture parameter set", parsed, problem)) {
            return Consumed::Refused;
        }
        sets->Store(parsed);
        havePictureParameterSet = true;
        set = ParameterSetName{ParameterSetKind::Picture, parsed.picParameterSetId};
    } else if (peek.picture && firstSliceOfUnit && firstSequence && havePictureParameterSet) {
        // Reached just for the first slice of a unit, once an SPS and a PPS have been stored.
        // Other slices are taken unparsed and leave `picture` unchanged.
        H264SliceHeader header;
        if (const char* text = ParseSliceHeader(unit, *sets, header)) {
            return FirstSliceNotParsed(text, streamEndsHere, problem);
        }
        picture.firstSlice = header;
        // The slice header's parse found both.
        picture.sequence = sets->Sequence(sets->Picture(header.picParameterSetId)->seqParameterSetId);
    }
    return Consumed::Taken;
}

void H264AccessUnitSyntax::BeginUnit()
{
    // Without this, a unit whose slice is not parsed would still show the header of the unit
    // before it.
    picture = {};
}

PictureFate H264AccessUnitSyntax::EndUnit()
{
    return firstSequence && havePictureParameterSet ? PictureFate::Delivered : PictureFate::BeforeParameterSets;
}

// Names the first set still missing, the SPS before the PPS, and returns null when both have come.
// FirstSequenceFacts dereferences `firstSequence`, so it may be called only after an SPS was
// accepted.
const char* H264AccessUnitSyntax::MissingParameterSets() const
{
    if (!firstSequence) {
        return "sequence parameter set (SPS) in the stream";
    }
    return havePictureParameterSet ? nullptr : "picture parameter set (PPS) in the stream";
}

} // namespace orvelle
