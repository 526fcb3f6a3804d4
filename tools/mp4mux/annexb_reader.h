// Splits an H.264 Annex B byte stream into access units while reading it:
// a new access unit starts at an access unit delimiter, SEI, SPS, PPS or
// prefix NAL unit that follows a slice, or at a slice whose first_mb_in_slice
// is 0. Each access unit is handed out as it stands in the stream, start
// codes included, as a span into the reader's window: no copy is made.
//
// Access units before the first SPS and PPS cannot be decoded and are
// skipped (and counted); the parameter sets among them go in front of the
// first access unit handed out. The three colour planes of a picture coded
// with separate_colour_plane_flag are one access unit. Every parameter set
// is parsed and kept by its id (an SPS of pictures wider or taller than the
// 65535 pixels an MP4 track holds is refused),
// and each access unit comes with the header of its first slice and the SPS
// that slice refers to, which its place in presentation order depends on.
// A stream that ends inside its last access unit keeps what there is of it,
// and says so where it can tell: a NAL unit cut inside its header or slice
// header, or a picture with only the first of the slices the one before had.
// (A cut inside the slice data cannot be told without decoding it.) NAL
// units after the last picture belong to none and are counted. A source
// cancelled (a stop, an interrupt) ends the stream where reading stopped:
// the access unit whose end had not been seen then is not handed out.
// Used from one thread at a time.
// Besides the window's block (AllocateBlock, failure reported as an error),
// the reader allocates only its store of parameter sets (when made), strings
// (its name, error messages) and the list of a picture's slices, which may
// throw std::bad_alloc.
#pragma once

#include "core/h264/bit_reader.h"
#include "core/h264/nal_unit_type.h"
#include "core/h264/parameter_sets.h"
#include "core/h264/sequence_parameter_set.h"
#include "core/h264/slice_header.h"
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

struct H264AccessUnit {
    std::span<const uint8_t> bytes; // first start code to the end of the last NAL unit
    uint64_t offset = 0;            // of bytes[0] in the stream
    bool idr = false;               // holds an IDR slice
    // The header of the first slice, and the SPS it refers to (valid until
    // the next read); no header when the stream's end cut it short.
    std::optional<H264SliceHeader> firstSlice;
    const H264Sequence* sequence = nullptr;
    // For the first access unit only: the parameter sets of the pictures
    // skipped before it, to go in front of its bytes (valid as long as the
    // reader).
    std::span<const uint8_t> leadingSets;
};

class AnnexBReader {
public:
    // `name` names the stream in error messages (the file's path).
    AnnexBReader(ByteSource& source, std::string name, WindowLimits limits = {});
    AnnexBReader(const AnnexBReader&) = delete;
    AnnexBReader& operator=(const AnnexBReader&) = delete;

    // The next access unit; its bytes stay valid until the next call. After
    // Failed every later call fails too.
    ReadStatus ReadAccessUnit(H264AccessUnit& unit);

    // For a caller that holds access units back: the bytes from `offset` on
    // (where a unit handed out begins) stay in the window while later units
    // are read, and Bytes gives them again, valid until the next read. Until
    // then, or after KeepNothing, each read lets the units before it go.
    void KeepFrom(uint64_t offset) { keptFrom = offset; }
    void KeepNothing() { keptFrom = NothingKept; }
    std::span<const uint8_t> Bytes(uint64_t offset, std::size_t size) const { return {window.Data(offset), size}; }

    // The stream's first SPS; set once the first access unit is Ready.
    const H264Sequence& Sequence() const { return *sequence; }
    // "<name>: <problem>", with the byte offset where there is one.
    const std::string& Error() const { return error; }
    // Bytes read from the source so far.
    uint64_t BytesRead() const { return window.End(); }
    // Access units dropped because no SPS and PPS came before them.
    uint64_t SkippedUnits() const { return skippedUnits; }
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
    // bytes) and where its header byte is.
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
    struct NalHeader {
        NalUnitType type = NalUnitType::Unspecified;
        uint32_t firstMacroblock = 0; // slices only
        uint32_t colourPlane = 0;     // slices of a picture coded as separate colour planes only
    };
    // A parameter set of the access unit being gathered.
    struct ParameterSetNal {
        NalUnitType type = NalUnitType::Unspecified;
        uint32_t id = 0;
        uint64_t startCode = 0;
        uint64_t end = 0;
    };

    bool FindFirstStartCode();
    NalRole Classify(const NalPosition& nal, bool unitHasSlice, NalHeader& header);
    // colour_plane_id, read from `fields` after pic_parameter_set_id, when
    // the sets it refers to say the picture has separate colour planes.
    uint32_t ColourPlaneOf(uint32_t picParameterSetId, BitReader& fields) const;
    // Scans to the next start code; `end` is where this NAL unit's bytes end
    // (trailing zero bytes excluded).
    bool FindNalEnd(const NalPosition& nal, uint64_t& end);
    // Takes in what the NAL unit says: a parameter set, or the header of a
    // unit's first slice.
    bool Consume(const NalPosition& nal, NalUnitType type, uint64_t end, bool firstSliceOfUnit);
    bool ConsumeFirstSlice(const NalPosition& nal, std::span<const uint8_t> bytes);
    // The access unit being gathered is skipped: its parameter sets are kept.
    void KeepLeadingSets();
    ReadStatus Finish();
    bool Fail(const std::string& problem);
    bool FailWindow(WindowFill fill);

    StreamWindow window;
    std::string name;
    std::string error;
    bool started = false;
    bool failed = false;
    uint64_t unitStart = 0;               // of the access unit being gathered
    std::optional<NalPosition> next;      // the NAL unit not yet taken into an access unit
    std::optional<H264Sequence> sequence; // the first
    std::unique_ptr<H264ParameterSets> sets = std::make_unique<H264ParameterSets>();
    bool havePictureParameterSet = false;
    // Only then does telling pictures apart read past slice_type.
    bool separateColourPlanesSeen = false;
    // Of the access unit being gathered.
    std::optional<H264SliceHeader> firstSlice;
    bool firstSliceCut = false;
    static constexpr uint64_t NothingKept = std::numeric_limits<uint64_t>::max();
    uint64_t keptFrom = NothingKept;
    uint64_t deliveredUnits = 0;
    uint64_t skippedUnits = 0;
    // first_mb_in_slice of each slice of the access unit being gathered, and
    // of the one delivered before it.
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
