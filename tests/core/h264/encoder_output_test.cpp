// The H.264 module on what libx264 writes: the fast start-code search and the
// scanner agree with the byte-by-byte reference, and every parameter set and
// slice header parses, with the values the encoder was asked for.
#include "core/h264/parameter_sets.h"
#include "core/h264/slice_header.h"
#include "core/nal/annexb_scanner.h"
#include "core/nal/start_code_search_variants.h"

#include "tests/core/nal/annexb_reference.h"
#include "tests/support/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvelle::test {
namespace {

struct EncoderCase {
    const char* name;
    H264Options options;
};

class EncoderOutput : public testing::TestWithParam<EncoderCase> {
protected:
    // The map outlives the fixtures, so the three tests of a case share one read of the file. It
    // is keyed by the case name alone: two cases with the same name would share whichever stream
    // was read first. Later insertions do not move a std::map's elements, so the returned
    // references stay good.
    static const std::vector<std::uint8_t>& Stream()
    {
        static std::map<std::string, std::vector<std::uint8_t>> streams;
        std::vector<std::uint8_t>& stream = streams[GetParam().name];
        // An empty vector means "not read yet", which is also how a new map entry starts.
        if (stream.empty()) {
            stream = ReadFileBytes(H264Stream(GetParam().options));
        }
        return stream;
    }
};

TEST_P(EncoderOutput, EverySearchFindsTheStartCodesTheReferenceFinds)
{
    const std::vector<std::uint8_t>& stream = Stream();
    const std::vector<std::size_t> expected =
        AllStartCodePrefixes(stream.data(), stream.size(), &ReferenceStartCodePrefix);
    // Without this floor, two empty lists would compare equal. Each frame needs at least one slice
    // NAL unit and the parameter sets add more, so the count must exceed the frames.
    ASSERT_GT(expected.size(), static_cast<std::size_t>(GetParam().options.frames));
    for (const StartCodeSearchVariant& variant : StartCodeSearchVariants()) {
        EXPECT_EQ(AllStartCodePrefixes(stream.data(), stream.size(), variant.search), expected) << variant.name;
    }
}

TEST_P(EncoderOutput, TheScannerYieldsTheReferenceUnits)
{
    const std::vector<std::uint8_t>& stream = Stream();
    std::vector<std::pair<std::size_t, std::size_t>> units;
    AnnexBScanner scanner(stream);
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit)) {
        // Units are compared by offset and size. The subtraction relies on the scanner returning
        // spans that point into the stream itself.
        units.emplace_back(static_cast<std::size_t>(unit.data() - stream.data()), unit.size());
    }
    EXPECT_EQ(units, ReferenceNalUnits(stream.data(), stream.size()));
}

TEST_P(EncoderOutput, EveryParameterSetAndSliceHeaderParses)
{
    const H264Options& options = GetParam().options;
    const std::vector<std::uint8_t>& stream = Stream();
    const auto sets = std::make_unique<H264ParameterSets>();
    std::vector<H264SliceHeader> pictures; // the first slice of each, in decoding order
    std::size_t sequences = 0;
    AnnexBScanner scanner(stream);
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit)) {
        const NalUnitType type = NalUnitTypeOf(unit[0]);
        // Parameter sets are stored as they are met, because a slice header can only be parsed
        // against the sets it refers to, which come earlier in the stream.
        if (type == NalUnitType::SequenceParameterSet) {
            H264Sequence sequence;
            ASSERT_EQ(ParseSequenceParameterSet(unit, sequence), nullptr);
            EXPECT_EQ(sequence.width, static_cast<std::uint32_t>(options.width));
            EXPECT_EQ(sequence.height, static_cast<std::uint32_t>(options.height));
            // A frame lasts two ticks.
            ASSERT_TRUE(sequence.timing);
            // At 30 frames per second the quotient must be 60.
            EXPECT_EQ(sequence.timing->timeScale / sequence.timing->numUnitsInTick,
                      2u * static_cast<std::uint32_t>(options.framesPerSecond));
            ASSERT_TRUE(sequence.bitstreamRestriction);
            EXPECT_EQ(sequence.bitstreamRestriction->maxNumReorderFrames > 0, options.bFrames > 0);
            sets->Store(sequence);
            ++sequences;
        } else if (type == NalUnitType::PictureParameterSet) {
            H264PictureParameters picture;
            ASSERT_EQ(ParsePictureParameterSet(unit, picture), nullptr);
            sets->Store(picture);
        } else if (HasSliceHeader(type)) {
            H264SliceHeader header;
            ASSERT_EQ(ParseSliceHeader(unit, *sets, header), nullptr) << "slice " << pictures.size();
            // Macroblock 0 opens a picture. With four slices to a picture the other three are
            // still parsed above, but they do not count as pictures.
            if (header.firstMbInSlice == 0) {
                pictures.push_back(header);
            }
        }
    }
    // Both checks stop the test, so the stored sequence is not dereferenced below when the stream
    // held none.
    ASSERT_GT(sequences, 0u);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(options.frames));

    // Each group of pictures begins with an IDR picture of frame_num 0; its
    // pictures' picture order counts, sorted, are 0, 2, 4, ...: libx264
    // counts two per frame in output order.
    const H264Sequence& sequence = *sets->Sequence(0);
    // Type 2 derives output order from decoding order, so it cannot express reordering; B-frames
    // need type 0, whose counts are sent in each slice header.
    EXPECT_EQ(sequence.picOrderCntType, options.bFrames > 0 ? 0u : 2u);
    std::vector<std::uint32_t> orders;
    bool reordered = false;
    // Counts decoded as 0, 8, 4, 2, 6 sort to 0, 2, 4, 6, 8: they pass, and mark the stream as
    // reordered because the sorted list differs. A gap or a duplicate breaks the 2 * i rule. An
    // empty list passes and changes nothing.
    const auto checkGroup = [&] {
        std::vector<std::uint32_t> sorted = orders;
        std::sort(sorted.begin(), sorted.end());
        reordered = reordered || sorted != orders;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(sorted[i], 2 * i);
        }
        orders.clear();
    };
    for (const H264SliceHeader& picture : pictures) {
        if (picture.IsIdr()) {
            EXPECT_EQ(picture.frameNum, 0u);
            // Closes the group before this picture, so it must run before the IDR picture's own
            // count is added. For the first picture the list is still empty.
            checkGroup();
        }
        if (sequence.picOrderCntType == 0) {
            orders.push_back(picture.picOrderCntLsb);
        }
    }
    // No IDR picture follows the last group, so it is checked here.
    checkGroup();
    EXPECT_EQ(reordered, options.bFrames > 0);
}

// Each name becomes the test's suffix and the key of the stream cache, so it must be unique and
// made of characters GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Encoders, EncoderOutput,
    testing::Values(EncoderCase{"NoBFrames", H264Options{.frames = 40, .keyFrameInterval = 20}},
                    EncoderCase{"BFrames", H264Options{.frames = 40, .keyFrameInterval = 20, .bFrames = 3}},
                    EncoderCase{
                        "FourSlicesAt30",
                        H264Options{.framesPerSecond = 30, .frames = 20, .bFrames = 2, .x264Params = "slices=4"}},
                    EncoderCase{"High444", H264Options{.frames = 10, .pixelFormat = "yuv444p"}},
                    EncoderCase{"NoisyWithoutCabac", H264Options{.width = 640,
                                                                 .height = 360,
                                                                 .frames = 10,
                                                                 .x264Params = "bitrate=20000:vbv-maxrate=20000:"
                                                                               "vbv-bufsize=20000",
                                                                 .videoFilter = "noise=alls=24:allf=t",
                                                                 .preset = "ultrafast"}}),
    [](const testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
