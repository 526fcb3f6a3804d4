// The HEVC module on what libx265 writes: every parameter set and slice
// segment header parses, with the values the encoder was asked for; the
// picture order counts number the pictures in presentation order as the
// encoder did, across LSB wraps and new periods; and of a stream cut at a CRA
// picture, the leading pictures that cannot be decoded are told apart.
#include "core/h265/parameter_set_id.h"
#include "core/h265/parameter_sets.h"
#include "core/h265/picture_order_count.h"
#include "core/h265/reorder_limit.h"
#include "core/h265/slice_header.h"
#include "core/nal/annexb_scanner.h"
#include "tests/support/encoded_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orvelle::test {
namespace {

struct EncoderCase {
    const char* name;
    H265Options options;
    std::uint8_t profileIdc;
    std::uint32_t chromaFormatIdc;
    std::uint32_t bitDepth;
};

void PrintTo(const EncoderCase& row, std::ostream* out)
{
    *out << row.name;
}

// One picture as its first slice segment and its counts give it.
struct CountedPicture {
    H265SliceHeader slice;
    H265PictureOrder order;
};

// The stream's parameter sets and pictures in decoding order, every unit
// parsed on the way; empty when a parse failed (the failure is recorded).
struct ParsedStream {
    std::unique_ptr<H265ParameterSets> sets = std::make_unique<H265ParameterSets>();
    std::vector<H265Sequence> sequences;
    std::vector<CountedPicture> pictures;
};

void ParseStream(std::span<const std::uint8_t> stream, ParsedStream& parsed)
{
    H265PictureOrderCounter counter;
    AnnexBScanner scanner(stream);
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit)) {
        const auto header = ReadH265NalHeader(unit);
        ASSERT_TRUE(header);
        if (IsParameterSet(header->type)) {
            ASSERT_TRUE(H265ParameterSetId(unit)) << "unit type " << int(header->type);
        }
        switch (header->type) {
        case H265NalUnitType::VideoParameterSet: {
            H265VideoParameters video;
            ASSERT_EQ(ParseVideoParameterSet(unit, video), nullptr);
            EXPECT_EQ(*H265ParameterSetId(unit), video.videoParameterSetId);
            parsed.sets->Store(video);
            break;
        }
        case H265NalUnitType::SequenceParameterSet: {
            H265Sequence sequence;
            ASSERT_EQ(ParseSequenceParameterSet(unit, sequence), nullptr);
            EXPECT_EQ(*H265ParameterSetId(unit), sequence.seqParameterSetId);
            parsed.sets->Store(sequence);
            parsed.sequences.push_back(sequence);
            break;
        }
        case H265NalUnitType::PictureParameterSet: {
            H265PictureParameters picture;
            ASSERT_EQ(ParsePictureParameterSet(unit, picture), nullptr);
            EXPECT_EQ(*H265ParameterSetId(unit), picture.picParameterSetId);
            parsed.sets->Store(picture);
            break;
        }
        case H265NalUnitType::EndOfSequence:
            counter.EndSequence();
            break;
        default:
            if (IsVcl(header->type)) {
                H265SliceHeader slice;
                ASSERT_EQ(ParseSliceSegmentHeader(unit, *parsed.sets, slice), nullptr)
                    << "picture " << parsed.pictures.size();
                if (slice.firstSliceSegmentInPic) {
                    const H265Sequence& sequence =
                        *parsed.sets->Sequence(parsed.sets->Picture(slice.picParameterSetId)->seqParameterSetId);
                    H265PictureOrder order;
                    ASSERT_EQ(counter.Count(slice, sequence, order), nullptr);
                    parsed.pictures.push_back({slice, order});
                }
            }
            break;
        }
    }
}

class EncoderOutput : public testing::TestWithParam<EncoderCase> {
protected:
    static const std::vector<std::uint8_t>& Stream() { return EncodedVideoOf(GetParam().options).stream; }
};

TEST_P(EncoderOutput, EveryParameterSetAndSliceHeaderParsesWithTheEncodersValues)
{
    const EncoderCase& encoding = GetParam();
    ParsedStream parsed;
    ASSERT_NO_FATAL_FAILURE(ParseStream(Stream(), parsed));
    ASSERT_EQ(parsed.pictures.size(), static_cast<std::size_t>(encoding.options.frames));
    ASSERT_FALSE(parsed.sequences.empty());
    for (const H265Sequence& sequence : parsed.sequences) {
        EXPECT_EQ(sequence.width, static_cast<std::uint32_t>(encoding.options.width));
        EXPECT_EQ(sequence.height, static_cast<std::uint32_t>(encoding.options.height));
        EXPECT_EQ(sequence.profile.profileIdc, encoding.profileIdc);
        EXPECT_EQ(sequence.chromaFormatIdc, encoding.chromaFormatIdc);
        EXPECT_EQ(sequence.bitDepthLuma, encoding.bitDepth);
        EXPECT_EQ(sequence.bitDepthChroma, encoding.bitDepth);
        ASSERT_TRUE(sequence.timing);
        EXPECT_EQ(sequence.timing->timeScale / sequence.timing->numUnitsInTick,
                  static_cast<std::uint32_t>(encoding.options.framesPerSecond));
        EXPECT_EQ(sequence.timing->timeScale % sequence.timing->numUnitsInTick, 0u);
    }
}

// libx265 numbers the pictures of a period 0, 1, 2, ... in output order, and
// only IDR pictures begin a period (a CRA picture after the first does not).
TEST_P(EncoderOutput, PictureOrderCountsNumberThePicturesInPresentationOrder)
{
    ParsedStream parsed;
    ASSERT_NO_FATAL_FAILURE(ParseStream(Stream(), parsed));
    const std::uint32_t limit = H265ReorderLimit(parsed.sequences.front());
    std::vector<std::int64_t> period;
    bool reordered = false;
    const auto checkPeriod = [&] {
        // No picture is preceded in decoding order and followed in output
        // order by more pictures than the limit.
        for (std::size_t i = 0; i < period.size(); ++i) {
            const auto later = std::count_if(period.begin(), period.begin() + static_cast<std::ptrdiff_t>(i),
                                             [&](std::int64_t count) { return count > period[i]; });
            EXPECT_LE(static_cast<std::uint32_t>(later), limit) << "picture " << i << " of its period";
        }
        std::vector<std::int64_t> sorted = period;
        std::sort(sorted.begin(), sorted.end());
        reordered = reordered || sorted != period;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(sorted[i], static_cast<std::int64_t>(i));
        }
        period.clear();
    };
    for (const CountedPicture& picture : parsed.pictures) {
        EXPECT_EQ(picture.order.beginsPeriod, period.empty() || IsIdr(picture.slice.nalUnitType));
        if (picture.order.beginsPeriod) {
            checkPeriod();
        }
        period.push_back(picture.order.picture);
    }
    checkPeriod();
    EXPECT_TRUE(reordered) << "the encode has B-frames";
    EXPECT_GT(limit, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, EncoderOutput,
    testing::Values(EncoderCase{"Defaults", H265Options{.frames = 60}, 1, 1, 8},
                    EncoderCase{"ShortKeyint", H265Options{.frames = 60, .keyFrameInterval = 12}, 1, 1, 8},
                    // Past the 256 counts that the LSBs hold.
                    EncoderCase{"LongKeyintPastTheLsbWrap", H265Options{.frames = 300, .preset = "ultrafast"}, 1, 1, 8},
                    EncoderCase{"ClosedGops",
                                H265Options{.frames = 40, .keyFrameInterval = 10, .x265Params = "open-gop=0"}, 1, 1, 8},
                    EncoderCase{"Main10", H265Options{.frames = 20, .pixelFormat = "yuv420p10le"}, 2, 1, 10},
                    EncoderCase{"Main422At10Bits", H265Options{.frames = 20, .pixelFormat = "yuv422p10le"}, 4, 2, 10},
                    EncoderCase{"FourSlicesWithWavefronts", H265Options{.frames = 20, .x265Params = "slices=4:wpp=1"},
                                1, 1, 8}),
    [](const testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.name); });

// A stream that begins at a CRA picture: its RASL pictures refer to pictures
// before the cut. They, and they alone, cannot be decoded; the RASL pictures
// of a later CRA picture can.
TEST(EncoderOutputCutAtACraPicture, OnlyTheStartingCrasRaslPicturesCannotBeDecoded)
{
    const std::vector<std::uint8_t> whole = ReadFileBytes(H265Stream({.frames = 60, .keyFrameInterval = 12}));
    // The cut: at the parameter sets in front of the second IRAP picture.
    std::size_t irapPictures = 0;
    std::size_t cut = 0;
    AnnexBScanner scanner(whole);
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit) && cut == 0) {
        const auto header = ReadH265NalHeader(unit);
        ASSERT_TRUE(header);
        if (header->type == H265NalUnitType::VideoParameterSet && ++irapPictures == 2) {
            cut = static_cast<std::size_t>(unit.data() - whole.data()) - 4;
        }
    }
    ASSERT_GT(cut, 0u);
    ParsedStream parsed;
    ASSERT_NO_FATAL_FAILURE(ParseStream(std::span(whole).subspan(cut), parsed));
    ASSERT_EQ(parsed.pictures.front().slice.nalUnitType, H265NalUnitType::Cra);
    const std::int64_t startingCra = parsed.pictures.front().order.picture;

    H265UndecodableLeadingPictures leading;
    std::size_t raslPictures = 0;
    std::size_t skipped = 0;
    bool laterCra = false;
    for (const CountedPicture& picture : parsed.pictures) {
        const H265NalUnitType type = picture.slice.nalUnitType;
        laterCra = laterCra || (type == H265NalUnitType::Cra && picture.order.picture != startingCra);
        const bool skips = leading.Skips(type, true);
        EXPECT_EQ(skips, IsRasl(type) && !laterCra) << "picture of count " << picture.order.picture;
        if (skips) {
            EXPECT_LT(picture.order.picture, startingCra);
        }
        raslPictures += IsRasl(type) ? 1 : 0;
        skipped += skips ? 1 : 0;
    }
    EXPECT_GT(skipped, 0u);
    EXPECT_GT(raslPictures, skipped) << "a later CRA picture's RASL pictures decode";
}

} // namespace
} // namespace orvelle::test
