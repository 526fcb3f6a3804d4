#include "tools/mp4mux/annexb_reader.h"

#include "core/h264/nal_unit_type.h"
#include "core/h265/nal_unit_type.h"
#include "core/nal/start_code_search.h"
#include "tools/mp4mux/h264_access_unit_syntax.h"
#include "tools/mp4mux/h265_access_unit_syntax.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace orvelle {
namespace {

// Leading zero bytes are legal, but a stream of nothing else (a device such
// as /dev/zero) would be read for ever.
constexpr uint64_t kMostLeadingBytes = uint64_t{64} << 20;

// The codec whose parameter set a NAL unit (header onwards, at least two
// bytes) is: an H.264 SPS, or an HEVC VPS or SPS. The two never read as each
// other's: an HEVC VPS or SPS header reads as H.264 type 0 or 2, an H.264
// SPS as HEVC type 3, 19, 35 or 51.
std::optional<VideoCodec> CodecOfParameterSet(std::span<const uint8_t> unit)
{
    if ((unit[0] & 0x80) != 0) {
        return std::nullopt;
    }
    if (NalUnitTypeOf(unit[0]) == NalUnitType::SequenceParameterSet) {
        return VideoCodec::H264;
    }
    const std::optional<H265NalHeader> header = ReadH265NalHeader(unit);
    if (header &&
        (header->type == H265NalUnitType::VideoParameterSet || header->type == H265NalUnitType::SequenceParameterSet)) {
        return VideoCodec::H265;
    }
    return std::nullopt;
}

std::unique_ptr<AccessUnitSyntax> SyntaxOf(VideoCodec codec)
{
    if (codec == VideoCodec::H265) {
        return std::make_unique<H265AccessUnitSyntax>();
    }
    return std::make_unique<H264AccessUnitSyntax>();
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

AnnexBReader::AnnexBReader(ByteSource& source, std::string name, WindowLimits limits, std::optional<VideoCodec> codec)
    : window(source, limits), name(std::move(name)), givenCodec(codec)
{}

std::string AnnexBReader::StreamKind() const
{
    return givenCodec ? std::string(CodecName(*givenCodec)) + " Annex B stream" : "H.264 or HEVC Annex B stream";
}

bool AnnexBReader::FailAt(const SyntaxProblem& problem, uint64_t offset)
{
    return Fail(problem.subject + AtByte(offset) + " " + problem.text);
}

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
            return Fail("not an " + StreamKind() + ": no start code in its first " + DescribeSize(kMostLeadingBytes));
        }
        const WindowFill fill = window.Require(position, 1);
        if (fill == WindowFill::EndOfStream) {
            return Fail(position == 0 ? "the file is empty" : "not an " + StreamKind() + ": it holds no start code");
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
                return Fail("not an " + StreamKind() + ": it does not begin with a start code (00 00 01)");
            }
            next = NalPosition{position - std::min<uint64_t>(position, 3), position + 1};
            return true;
        }
        window.Release(position - std::min<uint64_t>(position, 3)); // a long run of leading zeros is not kept
    }
}

// Looks at no more of the NAL unit than the syntax needs, so that an access
// unit is handed out as soon as the start of the next one has arrived.
AnnexBReader::NalRole AnnexBReader::Classify(const NalPosition& nal, bool unitHasPicture, NalPeek& peek)
{
    for (size_t wanted = 1;; ++wanted) {
        const WindowFill fill = window.Require(nal.header, wanted);
        if (fill != WindowFill::Ready && fill != WindowFill::EndOfStream) {
            FailWindow(fill);
            return NalRole::Refused;
        }
        const auto available =
            static_cast<size_t>(std::min<uint64_t>(window.End() - nal.header, AccessUnitSyntax::PeekBytes));
        if (available == 0) {
            return NalRole::CutAtTheEnd; // the stream ends right after the start code
        }
        SyntaxProblem problem;
        peek = syntax->Peek({window.Data(nal.header), available}, unitHasPicture, problem);
        switch (peek.verdict) {
        case NalPeek::Verdict::Joins:
            return NalRole::Joins;
        case NalPeek::Verdict::StartsUnit:
            return NalRole::StartsUnit;
        case NalPeek::Verdict::Refused:
            FailAt(problem, nal.startCode);
            return NalRole::Refused;
        case NalPeek::Verdict::NeedsMore:
            break;
        }
        if (available < AccessUnitSyntax::PeekBytes && !window.AtEndOfStream()) {
            wanted = std::max(wanted, available); // more of the slice header is on its way
            continue;
        }
        if (window.AtEndOfStream() && available < AccessUnitSyntax::PeekBytes) {
            return NalRole::CutAtTheEnd;
        }
        FailAt({"the slice header", "is cut short (truncated NAL unit)"}, nal.startCode);
        return NalRole::Refused;
    }
}

// Every NAL unit from the first start code on is looked at where it lies;
// none is released, so reading starts again from the first.
bool AnnexBReader::ChooseSyntax()
{
    if (givenCodec) {
        syntax = SyntaxOf(*givenCodec);
        return true;
    }
    uint64_t header = next->header;
    for (;;) {
        const WindowFill fill = window.Require(header, 2);
        if (fill == WindowFill::EndOfStream && window.End() < header + 2) {
            break; // no parameter set at all: the H.264 syntax will say what is missing
        }
        if (fill != WindowFill::Ready && fill != WindowFill::EndOfStream) {
            return FailWindow(fill);
        }
        if (const std::optional<VideoCodec> codec = CodecOfParameterSet({window.Data(header), 2})) {
            syntax = SyntaxOf(*codec);
            return true;
        }
        NalPosition nal{header, header};
        uint64_t end = 0;
        const std::optional<NalPosition> first = next;
        if (!FindNalEnd(nal, end)) {
            return false;
        }
        const std::optional<NalPosition> following = next;
        next = first;
        if (!following) {
            break;
        }
        header = following->header;
    }
    syntax = SyntaxOf(VideoCodec::H264);
    return true;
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

void AnnexBReader::KeepLeadingSets()
{
    for (const ParameterSetNal& set : unitParameterSets) {
        leadingSets.Keep(set.name, {window.Data(set.startCode), static_cast<size_t>(set.end - set.startCode)});
    }
}

ReadStatus AnnexBReader::Finish()
{
    if (const char* missing = syntax->MissingParameterSets()) {
        Fail(std::string("no ") + missing);
    } else if (deliveredUnits == 0) {
        Fail("no picture (slice NAL unit) after the parameter sets");
    } else {
        return ReadStatus::End;
    }
    return ReadStatus::Failed;
}

ReadStatus AnnexBReader::ReadAccessUnit(VideoAccessUnit& unit)
{
    if (failed) {
        return ReadStatus::Failed;
    }
    if (!started) {
        if (!FindFirstStartCode() || !ChooseSyntax()) {
            return ReadStatus::Failed;
        }
        started = true;
    }
    while (next) {
        unitStart = next->startCode;
        window.Release(std::min(unitStart, keptFrom));
        uint64_t unitEnd = unitStart;
        bool hasPicture = false;
        bool sync = false;
        bool cut = false;
        bool firstSliceCut = false;
        uint64_t nalUnits = 0;
        sliceStarts.clear();
        unitParameterSets.clear();
        syntax->BeginUnit();
        while (next) {
            const NalPosition nal = *next;
            NalPeek peek;
            const NalRole role = Classify(nal, hasPicture, peek);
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
                    hasPicture = true;
                }
                next.reset();
            } else {
                if (!FindNalEnd(nal, nalEnd)) {
                    return ReadStatus::Failed;
                }
                SyntaxProblem problem;
                std::optional<ParameterSetName> set;
                const std::span<const uint8_t> bytes(window.Data(nal.header), static_cast<size_t>(nalEnd - nal.header));
                switch (syntax->Consume(bytes, peek, peek.picture && sliceStarts.empty(), !next, set, problem)) {
                case Consumed::Taken:
                    if (set) {
                        unitParameterSets.push_back({*set, nal.startCode, nalEnd});
                    }
                    break;
                case Consumed::CutAtTheEnd:
                    firstSliceCut = true;
                    break;
                case Consumed::Refused:
                    FailAt(problem, nal.startCode);
                    return ReadStatus::Failed;
                }
            }
            if (peek.picture) {
                hasPicture = true;
                sliceStarts.push_back(peek.sliceStart);
            }
            sync = sync || peek.sync;
            unitEnd = std::max(unitEnd, nalEnd);
            nalUnits += nalEnd > nal.startCode ? 1 : 0;
        }
        if (!next && window.Cancelled()) {
            // Its end was not seen: what there is of it may be cut anywhere.
            leftOutUnfinishedUnit = hasPicture;
            break;
        }
        if (!hasPicture) {
            trailingUnits += nalUnits; // after the last picture: nothing to deliver
            continue;
        }
        switch (syntax->EndUnit()) {
        case PictureFate::BeforeParameterSets:
            ++skippedUnits;
            KeepLeadingSets();
            continue;
        case PictureFate::UndecodableLeading:
            ++undecodableUnits;
            continue;
        case PictureFate::Delivered:
            break;
        }
        if (!next) {
            lastUnitIncomplete = cut || firstSliceCut || IsStrictPrefix(sliceStarts, previousSliceStarts);
        }
        std::swap(sliceStarts, previousSliceStarts);
        unit.bytes = std::span<const uint8_t>(window.Data(unitStart), static_cast<size_t>(unitEnd - unitStart));
        unit.leadingSets =
            deliveredUnits == 0 && !leadingSets.IsEmpty() ? leadingSets.Bytes() : std::span<const uint8_t>();
        unit.offset = unitStart;
        unit.sync = sync;
        unit.picture = syntax->Picture();
        ++deliveredUnits;
        return ReadStatus::Ready;
    }
    return Finish();
}

} // namespace orvelle
