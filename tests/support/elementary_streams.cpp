/*
 * Cuts H.264, HEVC and ADTS streams into views of the caller's buffer, and builds samples or Annex
 * B bytes from the pieces. SplitNalUnits is the base for both video formats: the access unit
 * splitters group its units, closing a group when a unit that opens a new one comes after picture
 * data. The two formats keep the unit type in different bits, so each has its own functions and
 * they must not be mixed. ADTS has no start codes to search for and is walked by the frame length
 * in each header.
 */
#include "tests/support/elementary_streams.h"

#include <algorithm>
#include <stdexcept>

namespace orvelle::test {
namespace {

// H.264 unit types, as Type() returns them; H265Type() uses other numbers.
constexpr int kNonIdrSlice = 1;
constexpr int kIdrSlice = 5;
constexpr int kSei = 6;
constexpr int kSequenceParameterSet = 7;
constexpr int kPictureParameterSet = 8;
constexpr int kAccessUnitDelimiter = 9;

bool IsSlice(const NalUnit& unit)
{
    return unit.Type() == kNonIdrSlice || unit.Type() == kIdrSlice;
}

// first_mb_in_slice is the first Exp-Golomb code after the header byte; it is
// 0 exactly when that code is the single bit 1.
bool StartsPicture(const NalUnit& unit)
{
    // A one-byte unit has no slice header to look at. A second byte of 0x88 has its top bit set
    // and starts a picture; 0x5A does not.
    return unit.bytes.size() > 1 && (unit.bytes[1] & 0x80) != 0;
}

bool StartsNewUnit(const NalUnit& unit, const AccessUnit& current)
{
    const bool hasSlice = std::any_of(current.nalUnits.begin(), current.nalUnits.end(), IsSlice);
    // Until a slice has come, everything belongs to the picture ahead, so a delimiter, SPS, PPS,
    // SEI and IDR slice in a row stay together.
    if (!hasSlice) {
        return false;
    }
    switch (unit.Type()) {
    case kAccessUnitDelimiter:
    case kSei:
    case kSequenceParameterSet:
    case kPictureParameterSet:
        return true;
    default:
        // Further slices of the same picture stay in the unit, as do types not listed above.
        return IsSlice(unit) && StartsPicture(unit);
    }
}

// The order is that of the ADTS rate index: 3 is 48000, 4 is 44100. SplitAdts takes the table's
// length as the limit for a valid index.
constexpr std::array<uint32_t, 13> kAdtsSampleRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                       22050, 16000, 12000, 11025, 8000,  7350};

// HEVC's parameter set types: VPS, SPS, PPS.
constexpr int H265VideoParameterSet = 32;
constexpr int H265PictureParameterSet = 34;

} // namespace

// One IDR slice is enough. This reads the H.264 type; for HEVC, use IsH265Irap.
bool AccessUnit::IsIdr() const
{
    return std::any_of(nalUnits.begin(), nalUnits.end(), [](const NalUnit& unit) { return unit.Type() == kIdrSlice; });
}

std::vector<NalUnit> SplitNalUnits(std::span<const uint8_t> stream)
{
    std::vector<NalUnit> units;
    size_t unitStart = 0;
    int startCodeLength = 0;
    // Closes the unit that began at unitStart. While startCodeLength is 0 no start code has been
    // seen, so bytes before the first one are dropped.
    auto finish = [&](size_t end) {
        if (startCodeLength == 0) {
            return;
        }
        // A NAL unit never ends in a zero byte, so zeros here are padding between units.
        while (end > unitStart && stream[end - 1] == 0) {
            --end;
        }
        // Two start codes with nothing but zeros between them give no unit.
        if (end > unitStart) {
            units.push_back({stream.subspan(unitStart, end - unitStart), startCodeLength});
        }
    };
    // Adding on the left keeps the test right for streams shorter than 3 bytes, where size() - 3
    // would wrap.
    for (size_t i = 0; i + 3 <= stream.size();) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            // A zero just before 00 00 01 belongs to the start code. For 00 00 00 01 67 the match
            // comes at i = 1, the length is 4 and the unit starts at 4.
            const bool fourBytes = i > 0 && stream[i - 1] == 0;
            finish(fourBytes ? i - 1 : i);
            startCodeLength = fourBytes ? 4 : 3;
            unitStart = i + 3;
            i += 3;
        } else {
            ++i;
        }
    }
    if (startCodeLength == 0) {
        throw std::runtime_error("no Annex B start code in the stream");
    }
    // No start code follows the last unit, so it is closed by the end of the stream.
    finish(stream.size());
    return units;
}

std::vector<AccessUnit> SplitAccessUnits(std::span<const uint8_t> stream)
{
    std::vector<AccessUnit> units;
    AccessUnit current;
    for (const NalUnit& unit : SplitNalUnits(stream)) {
        if (StartsNewUnit(unit, current)) {
            units.push_back(std::move(current));
            // A moved-from vector has no promised contents, so the group is reset before it is
            // filled again.
            current = {};
        }
        current.nalUnits.push_back(unit);
    }
    // The last group has no successor to close it. It may hold no slice when the stream ends in,
    // say, an SEI.
    if (!current.nalUnits.empty()) {
        units.push_back(std::move(current));
    }
    return units;
}

std::vector<AccessUnit> SplitH265AccessUnits(std::span<const uint8_t> stream)
{
    constexpr int LastVclType = 31;
    constexpr int AccessUnitDelimiter = 35;
    constexpr int PrefixSei = 39;
    std::vector<AccessUnit> units;
    AccessUnit current;
    bool currentHasPicture = false;
    for (const NalUnit& unit : SplitNalUnits(stream)) {
        // The header takes two bytes and the flag tested below is the top bit of the third, so
        // every unit must have three.
        if (unit.bytes.size() < 3) {
            throw std::runtime_error("an HEVC NAL unit shorter than its header");
        }
        const int type = unit.H265Type();
        const bool picture = type <= LastVclType;
        // Types 32 to 35 are VPS, SPS, PPS and delimiter. A suffix SEI (40) does not open a unit,
        // so it stays with the picture before it.
        const bool opens = (type >= H265VideoParameterSet && type <= AccessUnitDelimiter) || type == PrefixSei ||
                           (picture && (unit.bytes[2] & 0x80) != 0);
        if (currentHasPicture && opens) {
            units.push_back(std::move(current));
            current = {};
            currentHasPicture = false;
        }
        current.nalUnits.push_back(unit);
        currentHasPicture = currentHasPicture || picture;
    }
    if (!current.nalUnits.empty()) {
        units.push_back(std::move(current));
    }
    return units;
}

// For H.264 only. The two sets may come in either order, and later repeats are ignored. The result
// points into `stream`.
ParameterSets FindParameterSets(std::span<const uint8_t> stream)
{
    ParameterSets sets;
    for (const NalUnit& unit : SplitNalUnits(stream)) {
        if (unit.Type() == kSequenceParameterSet && sets.sequence.empty()) {
            sets.sequence = unit.bytes;
        } else if (unit.Type() == kPictureParameterSet && sets.picture.empty()) {
            sets.picture = unit.bytes;
        }
    }
    if (sets.sequence.empty() || sets.picture.empty()) {
        throw std::runtime_error("the stream lacks an SPS or a PPS");
    }
    return sets;
}

namespace {

// The units of `unit` that `keep` keeps, each behind a 4-byte length.
template <typename Keep>
std::vector<uint8_t> LengthPrefixedUnits(const AccessUnit& unit, Keep keep)
{
    std::vector<uint8_t> sample;
    for (const NalUnit& nal : unit.nalUnits) {
        if (!keep(nal)) {
            continue;
        }
        // The length leaves out its own 4 bytes: a 5-byte unit becomes 00 00 00 05 and then its
        // bytes.
        const auto length = static_cast<uint32_t>(nal.bytes.size());
        sample.push_back(static_cast<uint8_t>(length >> 24));
        sample.push_back(static_cast<uint8_t>(length >> 16));
        sample.push_back(static_cast<uint8_t>(length >> 8));
        sample.push_back(static_cast<uint8_t>(length));
        sample.insert(sample.end(), nal.bytes.begin(), nal.bytes.end());
    }
    return sample;
}

} // namespace

// Delimiters and SEI stay in the sample. An access unit of parameter sets alone gives an empty
// one.
std::vector<uint8_t> LengthPrefixed(const AccessUnit& unit)
{
    return LengthPrefixedUnits(unit, [](const NalUnit& nal) {
        return nal.Type() != kSequenceParameterSet && nal.Type() != kPictureParameterSet;
    });
}

// The type must come from H265Type(): a VPS header byte of 0x40 gives 32 there, but 0 from Type().
std::vector<uint8_t> H265LengthPrefixed(const AccessUnit& unit)
{
    return LengthPrefixedUnits(unit, [](const NalUnit& nal) {
        return nal.H265Type() < H265VideoParameterSet || nal.H265Type() > H265PictureParameterSet;
    });
}

bool IsH265Irap(const AccessUnit& unit)
{
    constexpr int FirstIrapType = 16;
    constexpr int LastIrapType = 23;
    return std::any_of(unit.nalUnits.begin(), unit.nalUnits.end(), [](const NalUnit& nal) {
        return nal.H265Type() >= FirstIrapType && nal.H265Type() <= LastIrapType;
    });
}

std::vector<uint8_t> AnnexBBytes(const AccessUnit& unit)
{
    std::vector<uint8_t> bytes;
    for (const NalUnit& nal : unit.nalUnits) {
        // startCodeLength counts the final 01 too, so 4 gives three zeros. It must be set, as
        // SplitNalUnits does; the default 0 would turn into a huge count.
        bytes.insert(bytes.end(), static_cast<size_t>(nal.startCodeLength - 1), 0x00);
        bytes.push_back(0x01);
        bytes.insert(bytes.end(), nal.bytes.begin(), nal.bytes.end());
    }
    return bytes;
}

// Any `length` other than 4 gives 3-byte start codes.
std::vector<uint8_t> WithStartCodes(std::span<const uint8_t> stream, int length)
{
    std::vector<uint8_t> rewritten;
    for (const NalUnit& unit : SplitNalUnits(stream)) {
        rewritten.insert(rewritten.end(), length == 4 ? 3 : 2, 0x00);
        rewritten.push_back(0x01);
        rewritten.insert(rewritten.end(), unit.bytes.begin(), unit.bytes.end());
    }
    return rewritten;
}

AdtsFrames SplitAdts(std::span<const uint8_t> stream)
{
    AdtsFrames result;
    size_t position = 0;
    while (position < stream.size()) {
        // 7 bytes is the header without a CRC, and all the fields read below lie within it.
        if (stream.size() - position < 7) {
            throw std::runtime_error("ADTS stream ends inside a header");
        }
        const uint8_t* header = stream.data() + position;
        if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) {
            throw std::runtime_error("ADTS sync word missing at byte " + std::to_string(position));
        }
        // The bit says that protection is absent, so 0 means that a 2-byte CRC follows the header.
        const bool hasCrc = (header[1] & 0x01) == 0;
        // The header stores the object type less one: 1 stands for 2, AAC LC.
        const int objectType = ((header[2] >> 6) & 0x03) + 1;
        const int rateIndex = (header[2] >> 2) & 0x0F;
        const int channelConfiguration = ((header[2] & 0x01) << 2) | (header[3] >> 6);
        // 13 bits spread over three bytes, header included: 0x80 0x2E 0x7F gives 368 + 3 = 371,
        // which leaves 364 bytes of AAC after a 7-byte header.
        const size_t frameLength = ((header[3] & 0x03) << 11) | (header[4] << 3) | (header[5] >> 5);
        const size_t headerLength = hasCrc ? 9 : 7;
        if (rateIndex >= static_cast<int>(kAdtsSampleRates.size())) {
            throw std::runtime_error("ADTS header with a reserved sample rate index");
        }
        // The lower bound keeps the payload length from wrapping and the loop moving; the upper
        // one keeps the frame inside the stream.
        if (frameLength < headerLength || frameLength > stream.size() - position) {
            throw std::runtime_error("ADTS frame length out of range at byte " + std::to_string(position));
        }
        // The first frame alone sets the configuration; later headers are not compared with it.
        if (result.frames.empty()) {
            // Five bits of object type, four of rate index, four of channels, then three zeros.
            // AAC LC (2) at 48000 (3) in stereo (2) gives 0x1190, stored as 11 90.
            const auto config =
                static_cast<uint16_t>((objectType << 11) | (rateIndex << 7) | (channelConfiguration << 3));
            result.audioSpecificConfig = {static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config)};
            result.sampleRate = kAdtsSampleRates[rateIndex];
            result.channels = static_cast<uint32_t>(channelConfiguration);
        }
        result.frames.push_back(stream.subspan(position + headerLength, frameLength - headerLength));
        position += frameLength;
    }
    if (result.frames.empty()) {
        throw std::runtime_error("empty ADTS stream");
    }
    return result;
}

} // namespace orvelle::test
