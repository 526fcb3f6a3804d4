/*
 * Builds ADTS streams bit by bit and checks what ReadAdtsFrames makes of them: payloads, offsets,
 * configuration, error text and the way a stream ends. Frame packs one header and payload,
 * Concatenate joins frames, and ReadAll runs the reader over the bytes through a MemoryByteSource.
 * The suites for framing, errors and endings repeat their streams with several chunk sizes,
 * because the result must not depend on where a read splits a header or a frame. Expected offsets
 * follow from the frame sizes, 7 header bytes (9 with a CRC) plus the payload.
 */
#include "tools/mp4mux/adts_reader.h"

#include "tests/core/h264/bitstream_builder.h"
#include "tests/mp4mux/reader_runs.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvelle::test {
namespace {

// The defaults describe a valid frame, so a test sets only the field it is about.
struct AdtsFields {
    // The header stores the audio object type minus one, so 1 here is reported as object type 2.
    int profile = 1;   // AAC LC
    int rateIndex = 3; // 48000
    int channels = 2;
    bool crc = false;
    int rawBlocks = 1;
    int mpeg2 = 0;
};

// One ADTS frame around `payload`; `lengthAdjust` falsifies aac_frame_length.
Bytes Frame(const AdtsFields& f, const Bytes& payload, int lengthAdjust = 0)
{
    const size_t headerLength = f.crc ? 9 : 7;
    BitWriter w;
    // The last bit says that the CRC is absent, hence the negation.
    w.Bits(0xFFF, 12).Bits(static_cast<uint64_t>(f.mpeg2), 1).Bits(0, 2).Flag(!f.crc);
    w.Bits(static_cast<uint64_t>(f.profile), 2).Bits(static_cast<uint64_t>(f.rateIndex), 4).Bits(0, 1);
    w.Bits(static_cast<uint64_t>(f.channels), 3).Bits(0, 4);
    // The length field counts the header too: 200 payload bytes without a CRC give 207. The sum is
    // made in int so that a negative adjustment works, and it has to fit in 13 bits.
    w.Bits(static_cast<uint64_t>(static_cast<int>(headerLength + payload.size()) + lengthAdjust), 13);
    // A fullness of 0x7FF marks a variable bit rate, and the block count is stored minus one.
    // These fields bring the header to 56 bits, exactly 7 bytes.
    w.Bits(0x7FF, 11).Bits(static_cast<uint64_t>(f.rawBlocks - 1), 2);
    if (f.crc) {
        // A fixed value, not computed from the frame; the tests expect frames that carry it to be
        // read without an error.
        w.Bits(0xBEEF, 16);
    }
    Bytes frame = w.Data();
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// Neighbouring bytes differ by 31 modulo 256 and the seed shifts them all, so a payload taken a
// few bytes off does not compare equal.
Bytes Payload(size_t size, uint8_t seed)
{
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i) {
        payload[i] = static_cast<uint8_t>(seed + i * 31);
    }
    return payload;
}

Bytes Concatenate(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

AdtsFrameRun ReadAll(const Bytes& stream, size_t chunk = SIZE_MAX)
{
    MemoryByteSource source(stream, chunk);
    return ReadAdtsFrames(source, {64, 16384});
}

class AdtsChunks : public ::testing::TestWithParam<size_t> {};

TEST_P(AdtsChunks, StripsHeadersWithAndWithoutCrc)
{
    const AdtsFields plain;
    AdtsFields withCrc;
    withCrc.crc = true;
    const Bytes first = Payload(200, 1);
    const Bytes second = Payload(1, 2);
    const Bytes third = Payload(8000, 3); // frames reach 8191 bytes; this one is larger than the window's first block
    const Bytes stream = Concatenate({Frame(plain, first), Frame(withCrc, second), Frame(plain, third)});
    const AdtsFrameRun result = ReadAll(stream, GetParam());
    ASSERT_EQ(result.last, ReadStatus::End) << result.error;
    ASSERT_EQ(result.frames.size(), 3u);
    EXPECT_EQ(result.frames[0], first);
    EXPECT_EQ(result.frames[1], second);
    EXPECT_EQ(result.frames[2], third);
    // The second frame starts after 7 + 200 bytes, and the third 9 + 1 bytes later, because the
    // second one carries a CRC.
    EXPECT_EQ(result.offsets, (std::vector<uint64_t>{0, 207, 217}));
}

// One byte at a time splits every header, 100 splits the longer payloads, and SIZE_MAX sets no
// limit.
INSTANTIATE_TEST_SUITE_P(Chunks, AdtsChunks, ::testing::Values(size_t{1}, size_t{100}, SIZE_MAX));

struct ConfigurationCase {
    const char* name;
    AdtsFields fields;
    uint8_t objectType;
    uint32_t sampleRate;
    // The number of channels, not the header's index: index 7 means 8 channels.
    uint32_t channels;
    // For 48 kHz stereo the bits 00010 0011 0010 000 make 0x11 0x90. The channel field keeps the
    // header's index, so 7.1 has 0111 there and ends in 0xB8.
    std::array<uint8_t, 2> audioSpecificConfig;
};

class AdtsConfiguration : public ::testing::TestWithParam<ConfigurationCase> {};

TEST_P(AdtsConfiguration, ComesFromTheFirstHeader)
{
    const ConfigurationCase& c = GetParam();
    const AdtsFrameRun result =
        ReadAll(Concatenate({Frame(c.fields, Payload(10, 0)), Frame(c.fields, Payload(12, 1))}));
    ASSERT_EQ(result.last, ReadStatus::End) << result.error;
    EXPECT_EQ(result.configuration.objectType, c.objectType);
    EXPECT_EQ(result.configuration.sampleRate, c.sampleRate);
    EXPECT_EQ(result.configuration.channels, c.channels);
    EXPECT_EQ(result.configuration.audioSpecificConfig, c.audioSpecificConfig);
}

AdtsFields Fields(int profile, int rateIndex, int channels, int mpeg2 = 0)
{
    AdtsFields f;
    f.profile = profile;
    f.rateIndex = rateIndex;
    f.channels = channels;
    f.mpeg2 = mpeg2;
    return f;
}

// AudioSpecificConfig bytes: 5 bits object type, 4 bits rate index, 4 bits channels, 3 zero bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdtsConfiguration,
    ::testing::Values(ConfigurationCase{"Lc48kStereo", Fields(1, 3, 2), 2, 48000, 2, {0x11, 0x90}},
                      ConfigurationCase{"Lc44kMono", Fields(1, 4, 1), 2, 44100, 1, {0x12, 0x08}},
                      ConfigurationCase{"Lc44kStereoMpeg2", Fields(1, 4, 2, 1), 2, 44100, 2, {0x12, 0x10}},
                      ConfigurationCase{"Main96k", Fields(0, 0, 2), 1, 96000, 2, {0x08, 0x10}},
                      ConfigurationCase{"Ltp7350", Fields(3, 12, 6), 4, 7350, 6, {0x26, 0x30}},
                      ConfigurationCase{"SevenPointOne", Fields(1, 3, 7), 2, 48000, 8, {0x11, 0xB8}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    // Called again for each chunk size, so every run gets a newly built stream.
    std::function<Bytes()> make;
    std::string message; // the whole message
    // Frames the reader must still deliver before it fails.
    size_t framesBefore = 0;
};

class AdtsError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AdtsError, NamesTheFileTheProblemAndTheOffset)
{
    const ErrorCase& c = GetParam();
    // Chunks of 3 bytes split even a 7-byte header over several reads; the message and its offset
    // must stay the same.
    for (const size_t chunk : {size_t{3}, SIZE_MAX}) {
        const AdtsFrameRun result = ReadAll(c.make(), chunk);
        EXPECT_EQ(result.last, ReadStatus::Failed);
        EXPECT_EQ(result.frames.size(), c.framesBefore);
        EXPECT_EQ(result.error, c.message);
    }
}

AdtsFields WithCrc()
{
    AdtsFields f;
    f.crc = true;
    return f;
}

AdtsFields Blocks(int count)
{
    AdtsFields f;
    f.rawBlocks = count;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdtsError,
    ::testing::Values(
        ErrorCase{"Empty", [] { return Bytes{}; }, "in.aac: the file is empty"},
        ErrorCase{"NotAdts", [] { return Bytes{0x49, 0x44, 0x33, 0x04, 0, 0, 0, 0, 0, 0}; },
                  "in.aac: not an AAC ADTS stream: it does not begin with an ADTS sync word"},
        ErrorCase{"LayerNotZero",
                  [] {
                      Bytes frame = Frame({}, Payload(5, 0));
                      // Sets the low bit of the two-bit layer field, which ADTS requires to be
                      // zero. The 12 sync bits stay intact, so this shows that the reader checks
                      // the layer as well.
                      frame[1] |= 0x02;
                      return frame;
                  },
                  "in.aac: not an AAC ADTS stream: it does not begin with an ADTS sync word"},
        ErrorCase{"LostSync",
                  [] {
                      // The first frame takes 7 + 20 bytes, so the two stray bytes sit at 27,
                      // where the next header should be.
                      return Concatenate({Frame({}, Payload(20, 0)), Bytes{0x12, 0x34}, Frame({}, Payload(20, 0))});
                  },
                  "in.aac: lost sync at byte 27: no ADTS header where the previous frame ends", 1},
        ErrorCase{"LengthTooShortForTheHeader",
                  [] {
                      // The true length is 9 + 1 = 10; the adjustment makes it 8, less than the
                      // header with its CRC.
                      return Concatenate({Frame({}, Payload(20, 0)), Frame(WithCrc(), Payload(1, 0), -2)});
                  },
                  "in.aac: the ADTS header at byte 27 gives a frame length of 8 bytes, no more than the header "
                  "itself (lost sync)",
                  1},
        // A stream that holds no whole frame has nothing to keep.
        ErrorCase{"TruncatedFirstFrame",
                  [] {
                      Bytes stream = Frame({}, Payload(100, 0));
                      stream.resize(60);
                      return stream;
                  },
                  "in.aac: truncated frame at byte 0: its header gives 107 bytes but the stream ends after 60"},
        ErrorCase{"TruncatedFirstHeader",
                  [] {
                      // These bytes are a valid start of a header, so the reader has to report a
                      // truncation and not a missing sync word.
                      return Bytes{0xFF, 0xF1, 0x4C};
                  },
                  "in.aac: truncated frame at byte 0: the stream ends inside its ADTS header"},
        ErrorCase{"ConfigurationChanges",
                  [] {
                      return Concatenate({Frame({}, Payload(20, 0)), Frame(Fields(1, 4, 1), Payload(20, 0))});
                  },
                  "in.aac: the configuration changes at byte 27 from object type 2, 48000 Hz, 2 channels to object "
                  "type 2, 44100 Hz, 1 channel; a stream must keep one configuration",
                  1},
        ErrorCase{"SeveralRawDataBlocks", [] { return Frame(Blocks(3), Payload(30, 0)); },
                  "in.aac: the ADTS frame at byte 0 holds 3 raw data blocks; only frames with one are supported"},
        ErrorCase{"ReservedRate", [] { return Frame(Fields(1, 13, 2), Payload(30, 0)); },
                  "in.aac: the ADTS header at byte 0 has the reserved sampling frequency index 13"},
        ErrorCase{"ChannelsInTheStream", [] { return Frame(Fields(1, 3, 0), Payload(30, 0)); },
                  "in.aac: the ADTS header at byte 0 has channel configuration 0 (channels given in the stream), "
                  "which is not supported"}),
    [](const auto& info) { return std::string(info.param.name); });

// How a stream that stops inside a frame ends: every whole frame kept; a
// last frame that the stream's end cut is left out and described, one that
// a cancel cut (a stop, an interrupt) is left out and counted.
struct EndCase {
    const char* name;
    std::size_t keep; // bytes of the two frames of 27 and 107 bytes
    bool cancelled;
    // Set only when the stream itself ran out. Its length is 0 when the header was cut before the
    // frame length could be read.
    std::optional<CutAacFrame> cut;
    bool leftOut;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const EndCase& row, std::ostream* out)
{
    *out << row.name;
}

class AdtsEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(AdtsEnd, KeepsEveryWholeFrame)
{
    const EndCase& c = GetParam();
    Bytes stream = Concatenate({Frame({}, Payload(20, 0)), Frame({}, Payload(100, 0))});
    // Each row keeps at least the 27 bytes of the first frame. With no whole frame at all, a cut
    // is an error, as the truncation rows of AdtsError show.
    stream.resize(c.keep);
    for (const size_t chunk : {size_t{3}, SIZE_MAX}) {
        MemoryByteSource memory(stream, chunk);
        CancelledAtTheEnd cancelled(stream, chunk);
        const AdtsFrameRun result =
            ReadAdtsFrames(c.cancelled ? static_cast<ByteSource&>(cancelled) : memory, {64, 16384});
        EXPECT_EQ(result.last, ReadStatus::End) << result.error;
        EXPECT_EQ(result.frames, (std::vector<Bytes>{Payload(20, 0)}));
        // The values below are read through both optionals, so a mismatch has to stop the test
        // here.
        ASSERT_EQ(result.cut.has_value(), c.cut.has_value());
        if (c.cut) {
            EXPECT_EQ(result.cut->offset, c.cut->offset);
            EXPECT_EQ(result.cut->bytesThere, c.cut->bytesThere);
            EXPECT_EQ(result.cut->length, c.cut->length);
        }
        EXPECT_EQ(result.leftOut, c.leftOut);
    }
}

// Five header bytes end before the length field is complete, so that row expects length 0, while
// 77 bytes include it and give 107. A cancel exactly between the frames leaves nothing partial, so
// nothing counts as left out.
INSTANTIATE_TEST_SUITE_P(Cases, AdtsEnd,
                         ::testing::Values(EndCase{"LastFrameCut", 27 + 77, false, CutAacFrame{27, 77, 107}, false},
                                           EndCase{"LastHeaderCut", 27 + 5, false, CutAacFrame{27, 5, 0}, false},
                                           EndCase{"CancelledInsideAFrame", 27 + 50, true, std::nullopt, true},
                                           EndCase{"CancelledInsideAHeader", 27 + 2, true, std::nullopt, true},
                                           EndCase{"CancelledBetweenFrames", 27, true, std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
