// What the Annex B reader asks of a codec, so that one reader splits H.264
// and HEVC streams into access units: what a NAL unit's first bytes say of
// it (the picture's it is, or whether it begins a new access unit), what
// its whole bytes hold (parameter sets, a picture's first slice header),
// whether a gathered picture can be decoded, and the picture it hands out.
#pragma once

#include "core/h264/parameter_sets.h"
#include "core/h264/slice_header.h"
#include "core/h265/parameter_sets.h"
#include "core/h265/picture_order_count.h"
#include "core/h265/slice_header.h"
#include "core/nal/parser_answers.h"
#include "core/nal/video_codec.h"
#include "tools/mp4mux/video_stream_facts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace orvelle {

// An H.264 picture: the header of its first slice, and the SPS it refers to
// (valid until the next read); no header when the stream's end cut it short.
struct H264Picture {
    std::optional<H264SliceHeader> firstSlice;
    const H264Sequence* sequence = nullptr;
};

// An HEVC picture likewise, and whether an end of sequence came before it.
struct H265Picture {
    std::optional<H265SliceHeader> firstSlice;
    const H265Sequence* sequence = nullptr;
    bool afterEndOfSequence = false;
};

using CodedPicture = std::variant<H264Picture, H265Picture>;

// What is wrong with a NAL unit: what the text is of ("the slice header"),
// and the text that follows "<subject> at byte N".
struct SyntaxProblem {
    const char* subject = "the NAL unit";
    std::string text;
};

// A NAL unit as its first bytes tell it.
struct NalPeek {
    enum class Verdict {
        Joins,      // it belongs to the access unit being gathered
        StartsUnit, // it begins the next access unit
        NeedsMore,  // more of its first bytes are needed to tell
        Refused,    // it cannot be in a stream of the codec
    };
    Verdict verdict = Verdict::Joins;
    bool picture = false;         // one of a picture's slice units
    bool sync = false;            // of a picture decoding may begin at
    std::uint32_t sliceStart = 0; // where in its picture the slice begins
    bool endsSequence = false;    // an end of sequence
};

// A parameter set a unit turned out to be: its kind and its id among those
// of its kind.
struct ParameterSetName {
    ParameterSetKind kind = ParameterSetKind::Sequence;
    std::uint32_t id = 0;
    bool operator==(const ParameterSetName&) const = default;
};

// How far Consume took a unit.
enum class Consumed {
    Taken,
    // The stream ended inside the first slice's header: a cut picture.
    CutAtTheEnd,
    Refused,
};

// Whether the picture gathered goes out.
enum class PictureFate {
    Delivered,
    BeforeParameterSets, // no parameter sets came before it: it cannot be decoded
    UndecodableLeading,  // a leading picture that refers to pictures the stream does not have
};

// Parses a parameter set with `parse` into `parsed`; false, with `problem`
// naming the set as `subject`, when it does not parse.
template <typename Set>
bool ParseParameterSet(std::span<const std::uint8_t> unit, const char* (*parse)(std::span<const std::uint8_t>, Set&),
                       const char* subject, Set& parsed, SyntaxProblem& problem)
{
    if (const char* text = parse(unit, parsed)) {
        problem = {subject, text};
        return false;
    }
    return true;
}

// What an access unit's first slice header that does not parse (`text`
// says why) makes of its unit: a picture cut short when the stream ends
// inside that header, a refusal otherwise.
inline Consumed FirstSliceNotParsed(const char* text, bool streamEndsHere, SyntaxProblem& problem)
{
    if (streamEndsHere && std::string_view(text) == nal_parsing::CutShort) {
        return Consumed::CutAtTheEnd;
    }
    problem = {"the slice header", text};
    return Consumed::Refused;
}

// Thread rules: none of its own; one stream's units, one at a time.
class AccessUnitSyntax {
public:
    virtual ~AccessUnitSyntax() = default;

    // The most first bytes of a NAL unit that Peek looks at.
    static constexpr std::size_t PeekBytes = 64;

    virtual VideoCodec Codec() const = 0;

    // What the NAL unit whose first bytes (header onwards, at most PeekBytes)
    // these are is; `unitHasPicture` says whether the access unit being
    // gathered holds a picture's unit yet.
    virtual NalPeek Peek(std::span<const std::uint8_t> firstBytes, bool unitHasPicture, SyntaxProblem& problem) = 0;

    // Takes in the whole NAL unit (header onwards): a parameter set is
    // parsed and kept, and named in `set`; the first slice of the access
    // unit being gathered (`firstSliceOfUnit`) is parsed with them.
    // `streamEndsHere` says that no unit follows it.
    virtual Consumed Consume(std::span<const std::uint8_t> unit, const NalPeek& peek, bool firstSliceOfUnit,
                             bool streamEndsHere, std::optional<ParameterSetName>& set, SyntaxProblem& problem) = 0;

    // The access unit being gathered begins; its units follow.
    virtual void BeginUnit() = 0;
    // Its units are all in: whether its picture goes out.
    virtual PictureFate EndUnit() = 0;
    // The picture of the unit last ended.
    virtual CodedPicture Picture() const = 0;

    // Once the stream has ended: what it lacked to give a picture (the
    // parameter sets), to follow "no"; null when nothing.
    virtual const char* MissingParameterSets() const = 0;
    // What the stream's first SPS says of it; once a picture was delivered.
    virtual VideoStreamFacts FirstSequenceFacts() const = 0;
};

} // namespace orvelle
