/*
 * Splits HEVC into access units and notes what each one's picture needs. Peek classifies a NAL
 * unit from its first bytes, and Consume then stores parameter sets or parses the first slice
 * segment header against them. Some state outlives a unit: the stored sets, the leading picture
 * tracking, and an end of sequence that BeginUnit passes to the next picture. EndUnit turns what
 * Consume found into the unit's fate, so the calls for a unit run from BeginUnit through its
 * Consume calls to EndUnit.
 */
#include "tools/mp4mux/h265_access_unit_syntax.h"

#include "core/h265/nal_unit_type.h"

#include <string_view>

namespace orvelle {
namespace {

NalPeek Refuse(SyntaxProblem& problem, const char* text)
{
    problem = {"the NAL unit", text};
    return {.verdict = NalPeek::Verdict::Refused};
}

} // namespace

// Waits for no more of the NAL unit than it needs: the two header bytes,
// for a slice segment the flag after them, and for a later segment of a
// picture its header up to its address.
NalPeek H265AccessUnitSyntax::Peek(std::span<const std::uint8_t> firstBytes, bool unitHasPicture,
                                   SyntaxProblem& problem)
{
    // The first byte is enough for this test, so damage is reported before the second header byte
    // is waited for. At least one byte must be there.
    if ((firstBytes[0] & 0x80) != 0) {
        return Refuse(problem, "has its forbidden_zero_bit set: the stream is not HEVC or is damaged");
    }
    if (firstBytes.size() < H265NalHeaderBytes) {
        return {.verdict = NalPeek::Verdict::NeedsMore};
    }
    const std::optional<H265NalHeader> header = ReadH265NalHeader(firstBytes);
    if (!header) {
        return Refuse(problem, "has a nuh_temporal_id_plus1 of 0: the stream is not HEVC or is damaged");
    }
    NalPeek peek;
    // The units of other layers than the base go with the base's picture.
    if (!IsVcl(header->type) || header->layerId != 0) {
        // Slices of other layers also come this way: `picture` is not set for them, so Consume
        // does not parse them as a first slice, and they cannot start a unit.
        peek.endsSequence = header->type == H265NalUnitType::EndOfSequence;
        peek.verdict = unitHasPicture && header->layerId == 0 && OpensAccessUnit(header->type)
                           ? NalPeek::Verdict::StartsUnit
                           : NalPeek::Verdict::Joins;
        return peek;
    }
    peek.picture = true;
    // Every IRAP picture counts as a sync point, so CRA and BLA pictures do as well as IDR ones.
    peek.sync = IsIrap(header->type);
    if (firstBytes.size() <= H265NalHeaderBytes) {
        peek.verdict = NalPeek::Verdict::NeedsMore;
        return peek;
    }
    // The top bit after the NAL header is first_slice_segment_in_pic_flag. If it is set and no
    // separate colour planes have been seen, this one byte settles the verdict and the header is
    // not parsed.
    const bool first = (firstBytes[H265NalHeaderBytes] & 0x80) != 0;
    std::uint32_t colourPlane = 0;
    if (!first || separateColourPlanesSeen) {
        // Where in its picture (and in which colour plane) the segment
        // begins; a segment whose header does not parse yet (before the
        // parameter sets) is just not first.
        H265SliceHeader slice;
        const char* text = ParseSliceSegmentHeader(firstBytes, *sets, slice);
        // More data is asked for only below PeekBytes. A header still cut short at that size is
        // treated as one that does not parse, so the waiting ends. The parser reports problems as
        // text, hence the comparison by content with its constant.
        if (text != nullptr && std::string_view(text) == H265SliceHeaderCutShort && firstBytes.size() < PeekBytes) {
            peek.verdict = NalPeek::Verdict::NeedsMore;
            return peek;
        }
        // The 1 merely says "not at the start". An unparsed segment also counts as plane 0, so one
        // with its first flag set still starts a unit.
        peek.sliceStart = text == nullptr ? slice.sliceSegmentAddress : 1;
        colourPlane = text == nullptr ? slice.colourPlaneId : 0;
    }
    // The colour planes of a picture coded as three are one access unit.
    peek.verdict = unitHasPicture && first && colourPlane == 0 ? NalPeek::Verdict::StartsUnit : NalPeek::Verdict::Joins;
    return peek;
}

Consumed H265AccessUnitSyntax::Consume(std::span<const std::uint8_t> unit, const NalPeek& peek, bool firstSliceOfUnit,
                                       bool streamEndsHere, std::optional<ParameterSetName>& set,
                                       SyntaxProblem& problem)
{
    // The type lies wholly in the first header byte. Each parameter set case returns, so the code
    // after the switch sees only other NAL units.
    switch (H265NalUnitTypeOf(unit[0])) {
    case H265NalUnitType::VideoParameterSet: {
        H265VideoParameters parsed;
        if (!ParseParameterSet(unit, ParseVideoParameterSet, "the video parameter set", parsed, problem)) {
            return Consumed::Refused;
        }
        sets->Store(parsed);
        haveVideoSet = true;
        set = ParameterSetName{ParameterSetKind::Video, parsed.videoParameterSetId};
        return Consumed::Taken;
    }
    case H265NalUnitType::SequenceParameterSet: {
        H265Sequence parsed;
        if (!ParseParameterSet(unit, ParseSequenceParameterSet, "the sequence parameter set", parsed, problem)) {
            return Consumed::Refused;
        }
        // Later sequence sets go to `sets` alone; this copy stays the first one accepted.
        if (!firstSequence) {
            firstSequence = parsed;
        }
        separateColourPlanesSeen = separateColourPlanesSeen || parsed.separateColourPlane;
        sets->Store(parsed);
        set = ParameterSetName{ParameterSetKind::Sequence, parsed.seqParameterSetId};
        return Consumed::Taken;
    }
    case H265NalUnitType::PictureParameterSet: {
        H265PictureParameters parsed;
        if (!ParseParameterSet(unit, ParsePictureParameterSet, "the picture parameter set", parsed, problem)) {
            return Consumed::Refused;
        }
        sets->Store(parsed);
        havePictureSet = true;
        set = ParameterSetName{ParameterSetKind::Picture, parsed.picParameterSetId};
        return Consumed::Taken;
    }
    default:
        break;
    }
    // An end of sequence affects the pictures after it, so it is only remembered here; the current
    // unit's `picture` is left alone.
    if (peek.endsSequence) {
        sequenceEnded = true;
        leadingPictures.EndSequence();
    }
    // Runs at most for the first segment of a unit, so leadingPictures is asked once per picture,
    // in stream order. Its answer waits in `undecodable` until EndUnit.
    if (peek.picture && firstSliceOfUnit && HaveParameterSets()) {
        H265SliceHeader header;
        if (const char* text = ParseSliceSegmentHeader(unit, *sets, header)) {
            return FirstSliceNotParsed(text, streamEndsHere, problem);
        }
        undecodable = leadingPictures.Skips(header.nalUnitType, header.firstSliceSegmentInPic);
        picture.firstSlice = header;
        // The segment header's parse found both.
        picture.sequence = sets->Sequence(sets->Picture(header.picParameterSetId)->seqParameterSetId);
    }
    return Consumed::Taken;
}

// The flag is copied before it is cleared; the other way round it would be lost. An end of
// sequence consumed in one unit thus marks the next unit's picture and no later one.
void H265AccessUnitSyntax::BeginUnit()
{
    picture = {};
    picture.afterEndOfSequence = sequenceEnded;
    sequenceEnded = false;
    // Cleared for each unit, or a skipped leading picture would make the next unit count as
    // undecodable when its own slice is not parsed.
    undecodable = false;
}

PictureFate H265AccessUnitSyntax::EndUnit()
{
    // Missing sets are reported first: without them no slice header was parsed, so `undecodable`
    // says nothing about this unit.
    if (!HaveParameterSets()) {
        return PictureFate::BeforeParameterSets;
    }
    return undecodable ? PictureFate::UndecodableLeading : PictureFate::Delivered;
}

// Names one missing set at a time, in the order VPS, SPS, PPS, and returns null once each kind has
// been accepted.
const char* H265AccessUnitSyntax::MissingParameterSets() const
{
    if (!haveVideoSet) {
        return "video parameter set (VPS) in the stream";
    }
    if (!firstSequence) {
        return "sequence parameter set (SPS) in the stream";
    }
    return havePictureSet ? nullptr : "picture parameter set (PPS) in the stream";
}

} // namespace orvelle
