#include "tools/mp4mux/annexb_reader.h"

#include "core/h264/start_code_search.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace orvelle {
namespace {

// Enough for the NAL header and two Exp-Golomb codes of up to 63 bits, with
// room for emulation prevention bytes.
constexpr size_t kSliceHeaderPeekBytes = 64;

// What an MP4 track's width and height hold (16 bits each).
constexpr uint32_t kLargestTrackDimension = 65535;

// Leading zero bytes are legal, but a stream of nothing else (a device such
// as /dev/zero) would be read for ever.
constexpr uint64_t kMostLeadingBytes = uint64_t{64} << 20;

// NAL units that open a new access unit when they follow a slice: SEI, SPS,
// PPS, access unit delimiter, SPS extension, and the types from the prefix
// NAL unit to the reserved 18.
bool OpensAccessUnit(NalUnitType type)
{
    constexpr auto lastReservedOpener = static_cast<NalUnitType>(18);
    return (type >= NalUnitType::SupplementalEnhancementInformation && type <= NalUnitType::AccessUnitDelimiter) ||
           (type >= NalUnitType::SequenceParameterSetExtension && type <= lastReservedOpener);
}

std::string AtByte(uint64_t offset)
{
    return " at byte " + std::to_string(offset);
}

// Whether `slices` are the first slices of `whole` but not all of them: a
// picture cut short after some of the slices that the picture before had.
bool IsStrictPrefix(const std::vector<uint32_t>& slices, const std::vector<uint32_t>& whole)
{
    return slices.size() < whole.size() && std::equal(slices.begin(), slices.end(), whole.begin());
}

std::string DescribeSize(uint64_t bytes)
{
    constexpr uint64_t kMebibyte = uint64_t{1} << 20;
    return bytes % kMebibyte == 0 ? std::to_string(bytes / kMebibyte) + " MiB" : std::to_string(bytes) + " bytes";
}

} // namespace

AnnexBReader::AnnexBReader(ByteSource& source, std::string name, WindowLimits limits)
    : window(source, limits), name(std::move(name))
{}

bool AnnexBReader::Fail(const std::string& problem)
{
    failed = true;
    error = name + ": " + problem;
    return false;
}

bool AnnexBReader::FailWindow(WindowFill fill)
{
    switch (fill) {
    case WindowFill::TooLarge:
        if (keptFrom < unitStart) {
            return Fail("the pictures held back for presentation order from byte " + std::to_string(keptFrom) +
                        " on take more than " + DescribeSize(window.Capacity()) + ", more than this reader holds");
        }
        return Fail("the access unit" + AtByte(unitStart) + " is larger than " + DescribeSize(window.Capacity()) +
                    ", more than this reader holds");
    case WindowFill::ReadFailed:
        return Fail("reading failed" + AtByte(window.End()));
    case WindowFill::OutOfMemory:
        outOfMemory = true;
        return Fail("out of memory reading the access unit" + AtByte(unitStart));
    case WindowFill::Ready:
    case WindowFill::EndOfStream:
        break;
    }
    return true;
}

bool AnnexBReader::FindFirstStartCode()
{
    uint64_t position = 0;
    for (;;) {
        if (position >= kMostLeadingBytes) {
            return Fail("not an H.264 Annex B stream: no start code in its first " + DescribeSize(kMostLeadingBytes));
        }
        const WindowFill fill = window.Require(position, 1);
        if (fill == WindowFill::EndOfStream) {
            return Fail(position == 0 ? "the file is empty" : "not an H.264 Annex B stream: it holds no start code");
        }
        if (fill != WindowFill::Ready) {
            return FailWindow(fill);
        }
        const uint8_t* from = window.Data(position);
        const uint8_t* end = from + static_cast<size_t>(window.End() - position);
        const uint8_t* firstNonZero = std::find_if(from, end, [](uint8_t byte) { return byte != 0; });
        position += static_cast<uint64_t>(firstNonZero - from);
        if (firstNonZero != end) {
            if (*firstNonZero != 1 || position < 2) {
                return Fail("not an H.264 Annex B stream: it does not begin with a start code (00 00 01)");
            }
            next = NalPosition{position - std::min<uint64_t>(position, 3), position + 1};
            return true;
        }
        window.Release(position - std::min<uint64_t>(position, 3)); // a long run of leading zeros is not kept
    }
}

// Waits for no more of the NAL unit than it needs: the header byte, and for
// a slice the first two fields of its header, so that an access unit is
// handed out as soon as the start of the next one has arrived.
AnnexBReader::NalRole AnnexBReader::Classify(const NalPosition& nal, bool unitHasSlice, NalHeader& header)
{
    uint32_t sliceType = 0;
    for (size_t wanted = 1;; ++wanted) {
        const WindowFill fill = window.Require(nal.header, wanted);
        if (fill != WindowFill::Ready && fill != WindowFill::EndOfStream) {
            FailWindow(fill);
            return NalRole::Refused;
        }
        const auto available =
            static_cast<size_t>(std::min<uint64_t>(window.End() - nal.header, kSliceHeaderPeekBytes));
        if (available == 0) {
            return NalRole::CutAtTheEnd; // the stream ends right after the start code
        }
        const std::span<const uint8_t> peek(window.Data(nal.header), available);
        if ((peek[0] & 0x80) != 0) {
            Fail("the NAL unit" + AtByte(nal.startCode) +
                 " has its forbidden_zero_bit set: the stream is not H.264 or is damaged");
            return NalRole::Refused;
        }
        header.type = NalUnitTypeOf(peek[0]);
        if (!HasSliceHeader(header.type)) {
            return unitHasSlice && OpensAccessUnit(header.type) ? NalRole::StartsUnit : NalRole::Joins;
        }
        BitReader fields(peek.subspan(1), BitReader::Mode::NalUnit);
        header.firstMacroblock = fields.UnsignedExpGolomb();
        sliceType = fields.UnsignedExpGolomb();
        if (header.firstMacroblock == 0 && separateColourPlanesSeen) {
            const uint32_t picParameterSetId = fields.UnsignedExpGolomb();
            header.colourPlane = ColourPlaneOf(picParameterSetId, fields);
        }
        if (!fields.Exhausted()) {
            break;
        }
        if (available < kSliceHeaderPeekBytes && !window.AtEndOfStream()) {
            wanted = std::max(wanted, available); // more of the slice header is on its way
            continue;
        }
        if (window.AtEndOfStream() && available < kSliceHeaderPeekBytes) {
            return NalRole::CutAtTheEnd;
        }
        Fail("the slice header" + AtByte(nal.startCode) + " is cut short (truncated NAL unit)");
        return NalRole::Refused;
    }
    if (sliceType > 9) {
        Fail("the slice" + AtByte(nal.startCode) + " has an invalid slice_type " + std::to_string(sliceType));
        return NalRole::Refused;
    }
    // Each colour plane of a picture begins at macroblock 0 again.
    return unitHasSlice && header.firstMacroblock == 0 && header.colourPlane == 0 ? NalRole::StartsUnit
                                                                                  : NalRole::Joins;
}

uint32_t AnnexBReader::ColourPlaneOf(uint32_t picParameterSetId, BitReader& fields) const
{
    const H264PictureParameters* picture = sets->Picture(picParameterSetId);
    const H264Sequence* sequence = picture != nullptr ? sets->Sequence(picture->seqParameterSetId) : nullptr;
    return sequence != nullptr && sequence->separateColourPlane ? fields.Bits(2) : 0;
}

bool AnnexBReader::FindNalEnd(const NalPosition& nal, uint64_t& end)
{
    // The NAL unit keeps at least its header byte, so the earliest start
    // code prefix (00 00 01) of the next one begins right after it.
    const uint64_t earliestPrefix = nal.header + 1;
    uint64_t searchFrom = earliestPrefix;
    for (;;) {
        const uint64_t limit = window.End();
        if (searchFrom < limit) {
            const std::span<const uint8_t> bytes(window.Data(searchFrom), static_cast<size_t>(limit - searchFrom));
            const size_t found = FindStartCodePrefix(bytes);
            if (found < bytes.size()) {
                const uint64_t prefix = searchFrom + found;
                uint64_t zerosFrom = prefix;
                while (zerosFrom > nal.header + 1 && *window.Data(zerosFrom - 1) == 0) {
                    --zerosFrom;
                }
                end = zerosFrom;
                const uint64_t marker = prefix + 2;
                const uint64_t startCode = marker - (marker - zerosFrom >= 3 ? 3 : 2);
                next = NalPosition{startCode, marker + 1};
                return true;
            }
            // A prefix may lie across the end of what has come: its first
            // two bytes are searched again with what follows.
            searchFrom = std::max(earliestPrefix, limit - std::min<uint64_t>(limit, 2));
        }
        if (window.AtEndOfStream()) {
            end = limit;
            while (end > nal.header + 1 && *window.Data(end - 1) == 0) {
                --end;
            }
            next.reset();
            return true;
        }
        const WindowFill fill = window.Require(limit, 1);
        if (fill != WindowFill::Ready && fill != WindowFill::EndOfStream) {
            return FailWindow(fill);
        }
    }
}

bool AnnexBReader::Consume(const NalPosition& nal, NalUnitType type, uint64_t end, bool firstSliceOfUnit)
{
    const std::span<const uint8_t> bytes(window.Data(nal.header), static_cast<size_t>(end - nal.header));
    if (type == NalUnitType::SequenceParameterSet) {
        H264Sequence parsed;
        if (const char* problem = ParseSequenceParameterSet(bytes, parsed)) {
            return Fail("the sequence parameter set" + AtByte(nal.startCode) + " " + problem);
        }
        if (parsed.width > kLargestTrackDimension || parsed.height > kLargestTrackDimension) {
            return Fail("the sequence parameter set" + AtByte(nal.startCode) + " gives pictures of " +
                        std::to_string(parsed.width) + "x" + std::to_string(parsed.height) +
                        ", more than the 65535 pixels either way that an MP4 track holds");
        }
        if (!sequence) {
            sequence = parsed;
        }
        separateColourPlanesSeen = separateColourPlanesSeen || parsed.separateColourPlane;
        sets->Store(parsed);
        unitParameterSets.push_back({type, parsed.seqParameterSetId, nal.startCode, end});
    } else if (type == NalUnitType::PictureParameterSet) {
        H264PictureParameters parsed;
        if (const char* problem = ParsePictureParameterSet(bytes, parsed)) {
            return Fail("the picture parameter set" + AtByte(nal.startCode) + " " + problem);
        }
        sets->Store(parsed);
        havePictureParameterSet = true;
        unitParameterSets.push_back({type, parsed.picParameterSetId, nal.startCode, end});
    } else if (firstSliceOfUnit && sequence && havePictureParameterSet) {
        return ConsumeFirstSlice(nal, bytes);
    }
    return true;
}

bool AnnexBReader::ConsumeFirstSlice(const NalPosition& nal, std::span<const uint8_t> bytes)
{
    H264SliceHeader header;
    const char* problem = ParseSliceHeader(bytes, *sets, header);
    if (problem == nullptr) {
        firstSlice = header;
        return true;
    }
    // The stream's end inside the header of its last NAL unit: a cut picture.
    if (!next && std::string_view(problem) == SliceHeaderCutShort) {
        firstSliceCut = true;
        return true;
    }
    return Fail("the slice header" + AtByte(nal.startCode) + " " + problem);
}

void AnnexBReader::KeepLeadingSets()
{
    for (const ParameterSetNal& set : unitParameterSets) {
        leadingSets.Keep(set.type, set.id, {window.Data(set.startCode), static_cast<size_t>(set.end - set.startCode)});
    }
}

ReadStatus AnnexBReader::Finish()
{
    if (!sequence) {
        Fail("no sequence parameter set (SPS) in the stream");
    } else if (!havePictureParameterSet) {
        Fail("no picture parameter set (PPS) in the stream");
    } else if (deliveredUnits == 0) {
        Fail("no picture (slice NAL unit) after the parameter sets");
    } else {
        return ReadStatus::End;
    }
    return ReadStatus::Failed;
}

ReadStatus AnnexBReader::ReadAccessUnit(H264AccessUnit& unit)
{
    if (failed) {
        return ReadStatus::Failed;
    }
    if (!started) {
        if (!FindFirstStartCode()) {
            return ReadStatus::Failed;
        }
        started = true;
    }
    while (next) {
        unitStart = next->startCode;
        window.Release(std::min(unitStart, keptFrom));
        uint64_t unitEnd = unitStart;
        bool hasSlice = false;
        bool idr = false;
        bool cut = false;
        uint64_t nalUnits = 0;
        sliceStarts.clear();
        unitParameterSets.clear();
        firstSlice.reset();
        firstSliceCut = false;
        while (next) {
            const NalPosition nal = *next;
            NalHeader header;
            const NalRole role = Classify(nal, hasSlice, header);
            if (role == NalRole::Refused) {
                return ReadStatus::Failed;
            }
            if (role == NalRole::StartsUnit) {
                break;
            }
            uint64_t nalEnd = nal.startCode; // a start code with nothing after it is dropped
            if (role == NalRole::CutAtTheEnd) {
                cut = true;
                if (window.End() > nal.header) {
                    nalEnd = window.End();
                    hasSlice = true;
                }
                next.reset();
            } else if (!FindNalEnd(nal, nalEnd) ||
                       !Consume(nal, header.type, nalEnd, HasSliceHeader(header.type) && sliceStarts.empty())) {
                return ReadStatus::Failed;
            }
            if (HasSliceHeader(header.type)) {
                hasSlice = true;
                sliceStarts.push_back(header.firstMacroblock);
            }
            idr = idr || header.type == NalUnitType::IdrSlice;
            unitEnd = std::max(unitEnd, nalEnd);
            nalUnits += nalEnd > nal.startCode ? 1 : 0;
        }
        if (!next && window.Cancelled()) {
            // Its end was not seen: what there is of it may be cut anywhere.
            leftOutUnfinishedUnit = hasSlice;
            break;
        }
        if (!hasSlice) {
            trailingUnits += nalUnits; // after the last picture: nothing to deliver
            continue;
        }
        if (!sequence || !havePictureParameterSet) {
            ++skippedUnits;
            KeepLeadingSets();
            continue;
        }
        if (!next) {
            lastUnitIncomplete = cut || firstSliceCut || IsStrictPrefix(sliceStarts, previousSliceStarts);
        }
        std::swap(sliceStarts, previousSliceStarts);
        unit.bytes = std::span<const uint8_t>(window.Data(unitStart), static_cast<size_t>(unitEnd - unitStart));
        unit.leadingSets =
            deliveredUnits == 0 && !leadingSets.IsEmpty() ? leadingSets.Bytes() : std::span<const uint8_t>();
        unit.offset = unitStart;
        unit.idr = idr;
        unit.firstSlice = firstSlice;
        unit.sequence = nullptr;
        if (firstSlice) {
            // The slice header's parse found both.
            unit.sequence = sets->Sequence(sets->Picture(firstSlice->picParameterSetId)->seqParameterSetId);
        }
        ++deliveredUnits;
        return ReadStatus::Ready;
    }
    return Finish();
}

} // namespace orvelle
