// Splits an H.264 or HEVC Annex B byte stream into access units while
// reading it, the codec's syntax (AccessUnitSyntax) saying where one access
// unit ends and the next begins and what its picture is. Each access unit is
// handed out as it stands in the stream, start codes included, as a span
// into the reader's window: no copy is made. The codec is the one given, or
// else that of the stream's first parameter set (an H.264 SPS, or an HEVC VPS
// or SPS), told apart before any unit is taken.
//
// Access units before the first parameter sets cannot be decoded and are
// skipped (and counted), the parameter sets among them going in front of the
// first access unit handed out; so are leading pictures whose references the
// stream does not have (counted apart). Every parameter set is parsed and
// kept by its id, and each access unit comes with the header of its first
// slice and the SPS that slice refers to, which its place in presentation
// order depends on. A stream that ends inside its last access unit keeps
// what there is of it, and says so where it can tell: a NAL unit cut inside
// its header or slice header, or a picture with only the first of the slices
// the one before had. (A cut inside the slice data cannot be told without
// decoding it.) NAL units after the last picture belong to none and are
// counted. A source cancelled (a stop, an interrupt) ends the stream where
// reading stopped: the access unit whose end had not been seen then is not
// handed out. Used from one thread at a time.
// Besides the window's block (AllocateBlock, failure reported as an error),
// the reader allocates only its syntax with its store of parameter sets,
// strings (its name, error messages) and the list of a picture's slices,
// which may throw std::bad_alloc.
#pragma once

#include "core/nal/video_codec.h"
#include "tools/mp4mux/access_unit_syntax.h"
#include "tools/mp4mux/byte_source.h"
#include "tools/mp4mux/leading_parameter_sets.h"
#include "tools/mp4mux/read_status.h"
#include "tools/mp4mux/stream_window.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvelle {

struct VideoAccessUnit {
    std::span<const uint8_t> bytes; // first start code to the end of the last NAL unit
    uint64_t offset = 0;            // of bytes[0] in the stream
    bool sync = false;              // holds an IDR (H.264) or IRAP (HEVC) picture
    CodedPicture picture;           // of the reader's codec
    // For the first access unit only: the parameter sets of the pictures
    // skipped before it, to go in front of its bytes (valid as long as the
    // reader).
    std::span<const uint8_t> leadingSets;
};

class AnnexBReader {
public:
    // `name` names the stream in error messages (the file's path); `codec`
    // is the stream's coding when the user gave it.
    AnnexBReader(ByteSource& source, std::string name, WindowLimits limits = {},
                 std::optional<VideoCodec> codec = std::nullopt);
    AnnexBReader(const AnnexBReader&) = delete;
    AnnexBReader& operator=(const AnnexBReader&) = delete;

    // The next access unit; its bytes stay valid until the next call. After
    // Failed every later call fails too.
    ReadStatus ReadAccessUnit(VideoAccessUnit& unit);

    // For a caller that holds access units back: the bytes from `offset` on
    // (where a unit handed out begins) stay in the window while later units
    // are read, and Bytes gives them again, valid until the next read. Until
    // then, or after KeepNothing, each read lets the units before it go.
    void KeepFrom(uint64_t offset) { keptFrom = offset; }
    void KeepNothing() { keptFrom = NothingKept; }
    std::span<const uint8_t> Bytes(uint64_t offset, std::size_t size) const { return {window.Data(offset), size}; }

    // The stream's codec and what its first SPS says of it; set once the
    // first access unit is Ready.
    VideoCodec Codec() const { return syntax->Codec(); }
    VideoStreamFacts StreamFacts() const { return syntax->FirstSequenceFacts(); }
    // "<name>: <problem>", with the byte offset where there is one.
    const std::string& Error() const { return error; }
    // Bytes read from the source so far.
    uint64_t BytesRead() const { return window.End(); }
    // Access units dropped because no parameter sets came before them.
    uint64_t SkippedUnits() const { return skippedUnits; }
    // Access units dropped because their picture refers to pictures before
    // where decoding began (the RASL pictures of HEVC's starting CRA picture).
    uint64_t UndecodableUnits() const { return undecodableUnits; }
    // Once the stream has ended: the NAL units after its last picture.
    uint64_t TrailingUnits() const { return trailingUnits; }
    // Once the stream has ended: its source was cancelled inside an access
    // unit, which was left out.
    bool LeftOutUnfinishedUnit() const { return leftOutUnfinishedUnit; }
    // Once the stream has ended: its last access unit is known to be cut short.
    bool LastUnitIncomplete() const { return lastUnitIncomplete; }
    // After Failed: the window's block could not be had.
    bool OutOfMemory() const { return outOfMemory; }

private:
    // Where a NAL unit's start code begins (its zero_byte when it has four
    // bytes) and where its header is.
    struct NalPosition {
        uint64_t startCode = 0;
        uint64_t header = 0;
    };
    enum class NalRole {
        Joins,
        StartsUnit,
        CutAtTheEnd, // the stream ends inside the NAL unit's header or slice header
        Refused
    };
    // A parameter set of the access unit being gathered.
    struct ParameterSetNal {
        ParameterSetName name;
        uint64_t startCode = 0;
        uint64_t end = 0;
    };

    bool FindFirstStartCode();
    // Chooses the syntax of the codec whose parameter set comes first,
    // looking ahead without taking any unit.
    bool ChooseSyntax();
    NalRole Classify(const NalPosition& nal, bool unitHasPicture, NalPeek& peek);
    // Scans from `from` to the next start code; `end` is where the bytes
    // before it end (trailing zero bytes excluded, down to `earliestEnd`).
    bool FindNalEnd(const NalPosition& nal, uint64_t& end);
    // The access unit being gathered is skipped: its parameter sets are kept.
    void KeepLeadingSets();
    ReadStatus Finish();
    bool Fail(const std::string& problem);
    bool FailAt(const SyntaxProblem& problem, uint64_t offset);
    bool FailWindow(WindowFill fill);
    std::string StreamKind() const;

    StreamWindow window;
    std::string name;
    std::string error;
    std::optional<VideoCodec> givenCodec;
    std::unique_ptr<AccessUnitSyntax> syntax;
    bool started = false;
    bool failed = false;
    uint64_t unitStart = 0;          // of the access unit being gathered
    std::optional<NalPosition> next; // the NAL unit not yet taken into an access unit
    static constexpr uint64_t NothingKept = std::numeric_limits<uint64_t>::max();
    uint64_t keptFrom = NothingKept;
    uint64_t deliveredUnits = 0;
    uint64_t skippedUnits = 0;
    uint64_t undecodableUnits = 0;
    // Where each slice of the access unit being gathered begins in its
    // picture, and of the one delivered before it.
    std::vector<uint32_t> sliceStarts;
    std::vector<uint32_t> previousSliceStarts;
    std::vector<ParameterSetNal> unitParameterSets;
    LeadingParameterSets leadingSets;
    uint64_t trailingUnits = 0;
    bool leftOutUnfinishedUnit = false;
    bool lastUnitIncomplete = false;
    bool outOfMemory = false;
};

} // namespace orvelle
