// The stream types the pins connect with: every dialect of H.264, HEVC and
// AAC the table lists, each refused type answered at connection, one connection per
// kind whatever the subtype, and type changes inside samples that keep the
// stream or stop it.
#include "tests/core/h265/bitstream_builder.h"
#include "tests/dialects/refused_types.h"
#include "tests/filter/filter_fixtures.h"
#include "tests/support/mp4_library.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

// Video copies these two units when it is built, so they must stay above it: objects at namespace
// scope in one file are initialised in the order they are written. The HEVC units and HevcVideo
// follow the same rule.
const Bytes Sps = SpsUnit();
const Bytes Pps = PpsUnit();
// The third value is the duration of one frame in 100 ns units: 10,000,000 / 25 = 400,000, or 40
// ms.
const VideoShape Video{320, 240, UnitsPerSecond / 25, {Sps, Pps}};
const Bytes HevcVps = h265::VpsUnit();
const Bytes HevcSps = h265::SpsUnit();
const Bytes HevcPps = h265::PpsUnit();
const VideoShape HevcVideo{320, 240, UnitsPerSecond / 25, {HevcVps, HevcSps, HevcPps}};
// The two configuration bytes belong to this rate and channel count. RawAacAt44100 changes rate
// and bytes together, and so must any new shape.
const AudioShape Audio{48000, 2, {0x11, 0x90}};

// The dialect's type for a stream of its codec.
TestMediaType VideoTypeOf(const VideoDialect& dialect)
{
    // An HEVC dialect needs three parameter sets (VPS, SPS, PPS) where H.264 has two, so the codec
    // decides which shape is built. Any codec but H265 gets the H.264 shape.
    return VideoDialectType(dialect, dialect.codec == VideoCodec::H265 ? HevcVideo : Video);
}

TestMediaType AudioTypeOf(const AudioDialect& dialect)
{
    return AudioDialectType(dialect, Audio);
}

class StreamTypes : public MuxFilterTest {
protected:
    // Every dialect of `dialects` connects on either pin and disconnects again.
    template <typename Dialect>
    void ExpectEachConnects(std::span<const Dialect> dialects, TestMediaType (*typeOf)(const Dialect&))
    {
        for (const Dialect& dialect : dialects) {
            // The type must give up pin 0 before it is tried on pin 1, because the filter refuses
            // a second connection of a kind that is already connected.
            for (int pin = 0; pin < 2; ++pin) {
                SCOPED_TRACE(std::string(dialect.name) + " on pin " + std::to_string(pin));
                const TestMediaType type = typeOf(dialect);
                // The query comes before the connection, so a type that connects but is denied by
                // QueryAccept still fails the test.
                EXPECT_EQ(filter.Pin(pin)->QueryAccept(&type), S_OK);
                UpstreamPin source;
                // A failed ASSERT leaves only this helper, not the test that called it. The pin
                // may then stay connected, and failures reported for the next list can be a
                // consequence of the first one.
                ASSERT_EQ(source.ConnectTo(filter.Pin(pin), type), S_OK);
                ASSERT_EQ(filter.Pin(pin)->Disconnect(), S_OK);
            }
        }
    }
};

TEST_F(StreamTypes, EveryDialectConnectsOnEitherPin)
{
    // Dialect is deduced from the span and from the function pointer, and both must name the same
    // type for the call to compile.
    ExpectEachConnects(VideoDialects(), VideoTypeOf);
    ExpectEachConnects(AudioDialects(), AudioTypeOf);
}

class RefusedStreamTypes : public MuxFilterTest, public testing::WithParamInterface<RefusedType> {};

TEST_P(RefusedStreamTypes, AreAnsweredAtConnection)
{
    const RefusedType& refused = GetParam();
    const TestMediaType type(refused.majorType, refused.subtype, refused.formatType, refused.block);
    // S_FALSE is a success code to the SUCCEEDED macro, so the exact value is compared. The query
    // says no with S_FALSE, while the connection below fails with an error code.
    EXPECT_EQ(filter.Pin(0)->QueryAccept(&type), S_FALSE);
    EXPECT_EQ(video.ConnectTo(filter.Pin(0), type), VFW_E_TYPE_NOT_ACCEPTED);
    // A refused attempt must leave the pin as it was, so the pin is asked for its peer and has to
    // report that it has none.
    ComPtr<IPin> peer;
    EXPECT_EQ(filter.Pin(0)->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
}

// RefusedTypes() is called twice, once for each end, so both calls must refer to the same storage
// for the two iterators to form a range. GoogleTest needs names that are unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, RefusedStreamTypes, testing::ValuesIn(RefusedTypes().begin(), RefusedTypes().end()),
                         [](const testing::TestParamInfo<RefusedType>& info) { return std::string(info.param.name); });

TEST_F(StreamTypes, AKindTakenUnderOneSubtypeIsRefusedUnderEveryOther)
{
    Connect(video, 0, VideoDialectType(VideoDialectNamed("AVC1FourByteLengths"), Video));
    for (const VideoDialect& dialect : VideoDialects()) {
        // The list holds HEVC types too, so an H.264 connection on pin 0 also bars HEVC on pin 1.
        // The test above connects each of these types on pin 1 while pin 0 is free, so the refusal
        // here comes from the kind being taken.
        const TestMediaType type = VideoTypeOf(dialect);
        UpstreamPin second;
        EXPECT_EQ(second.ConnectTo(filter.Pin(1), type), VFW_E_TYPE_NOT_ACCEPTED) << dialect.name;
    }
    // Pin 0 is freed so that it can take the audio type, and the second half then starts with no
    // video connected.
    ASSERT_EQ(filter.Pin(0)->Disconnect(), S_OK);
    Connect(audio, 0, AudioDialectType(AudioDialectNamed("HeAacRaw"), Audio));
    for (const AudioDialect& dialect : AudioDialects()) {
        const TestMediaType type = AudioTypeOf(dialect);
        UpstreamPin second;
        EXPECT_EQ(second.ConnectTo(filter.Pin(1), type), VFW_E_TYPE_NOT_ACCEPTED) << dialect.name;
    }
}

// A sample's type change on a connection that stands: taken when the
// converter reads the samples as before, else the stream stops.
struct TypeChangeCase {
    // Serves as the test's name and as the output file's name, so it must be unique and suit both.
    const char* name;
    bool video;
    // Functions rather than ready types: each type is built inside the running test, and the table
    // holds only pointers.
    TestMediaType (*connected)();
    TestMediaType (*changed)();
    // True expects S_OK from the query and the delivery and no abort event. False expects S_FALSE,
    // VFW_E_INVALIDMEDIATYPE and exactly one EC_ERRORABORT.
    bool kept;
};

TestMediaType Avc1FourByteLengths()
{
    return VideoDialectType(VideoDialectNamed("AVC1FourByteLengths"), Video);
}
TestMediaType Avc1TwoByteLengths()
{
    return VideoDialectType(VideoDialectNamed("LowerCaseAvc1TwoByteLengths"), Video);
}
TestMediaType Avc1FlagsSayingNothing()
{
    return VideoDialectType(VideoDialectNamed("AVC1FlagsSayingNothing"), Video);
}
TestMediaType H264()
{
    return VideoDialectType(VideoDialectNamed("H264InVideoInfo"), Video);
}
TestMediaType H264OfAnotherSize()
{
    // Dialect, picture size and frame duration (10,000,000 / 30 = 333,333 units) all differ from
    // H264(), but the parameter sets are the same. The change is expected to be kept after H264()
    // and refused after Avc1FourByteLengths().
    return VideoDialectType(VideoDialectNamed("X264"), {640, 480, UnitsPerSecond / 30, {Sps, Pps}});
}
TestMediaType Hevc()
{
    return VideoTypeOf(VideoDialectNamed("HevcInVideoInfo"));
}
TestMediaType H265WithoutFormatBlock()
{
    return VideoTypeOf(VideoDialectNamed("H265WithoutFormatBlock"));
}
TestMediaType Hvc1FourByteLengths()
{
    return VideoTypeOf(VideoDialectNamed("Hvc1FourByteLengths"));
}
TestMediaType Hvc1TwoByteLengths()
{
    return VideoTypeOf(VideoDialectNamed("UpperCaseHvc1TwoByteLengthsAnnexBHeader"));
}
TestMediaType RawAac()
{
    return AudioDialectType(AudioDialectNamed("RawAacWithConfiguration"), Audio);
}
TestMediaType SameConfigurationInAnHeAacWaveInfo()
{
    // Built from the same Audio shape as RawAac(), so rate, channels and configuration bytes agree
    // and only the dialect differs.
    return AudioDialectType(AudioDialectNamed("HeAacRaw"), Audio);
}
TestMediaType RawAacAt44100()
{
    return AudioDialectType(AudioDialectNamed("RawAacWithConfiguration"), {44100, 2, {0x12, 0x10}});
}
TestMediaType AdtsOfTheSameStream()
{
    return AudioDialectType(AudioDialectNamed("AdtsAac"), Audio);
}

class TypeChanges : public MuxFilterTest, public testing::WithParamInterface<TypeChangeCase> {};

TEST_P(TypeChanges, KeepTheStreamOrStopIt)
{
    const TypeChangeCase& c = GetParam();
    UpstreamPin& source = c.video ? video : audio;
    Connect(source, 0, c.connected());
    NameOutput(std::string(c.name) + ".mp4");
    ASSERT_EQ(filter->Pause(), S_OK);
    const TestMediaType changed = c.changed();
    // Every video case delivers the same H.264 units, the HEVC cases included. What is judged is
    // the answer to the attached type, and the file is not read back.
    const Bytes sample = c.video ? AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}) : Bytes{0x21, 0x10, 0x05};
    // The query has to come before the delivery, because delivering a refused type stops the
    // stream and the answer would then describe a filter that has already failed.
    EXPECT_EQ(filter.Pin(0)->QueryAccept(&changed), c.kept ? S_OK : S_FALSE);
    EXPECT_EQ(source.Deliver(sample, 0, UnitsPerSecond / 25, SampleTimes::StartAndStop, &changed),
              c.kept ? S_OK : VFW_E_INVALIDMEDIATYPE);
    // The count is read at once, without WaitFor, so the abort event must have been posted by the
    // time Deliver returns.
    EXPECT_EQ(graph.CountOf(EC_ERRORABORT), c.kept ? 0 : 1);
}

std::vector<TypeChangeCase> TypeChangeCases()
{
    std::vector<TypeChangeCase> cases = {
        {"SameLengthsUnderAnotherSpelling", true, Avc1FourByteLengths, Avc1FlagsSayingNothing, true},
        {"AnotherPictureSizeAndName", true, H264, H264OfAnotherSize, true},
        {"OtherLengths", true, Avc1FourByteLengths, Avc1TwoByteLengths, false},
        {"StartCodesForLengths", true, Avc1FourByteLengths, H264OfAnotherSize, false},
        {"SameConfigurationInAnotherBlock", false, RawAac, SameConfigurationInAnHeAacWaveInfo, true},
        {"AnotherRate", false, RawAac, RawAacAt44100, false},
        {"AdtsForRawFrames", false, RawAac, AdtsOfTheSameStream, false},
    };
    // The HEVC cases are added only when this constant is true, so the number of tests in the
    // suite depends on the build.
    if (BundledMp4Library) {
        cases.insert(cases.end(), {
                                      {"HevcUnderItsOtherName", true, Hevc, H265WithoutFormatBlock, true},
                                      {"HevcForH264", true, H264, Hevc, false},
                                      {"H264ForHevc", true, Hevc, H264, false},
                                      {"OtherHevcLengths", true, Hvc1FourByteLengths, Hvc1TwoByteLengths, false},
                                  });
    }
    return cases;
}

// ValuesIn copies the cases, so the temporary vector may go. The names inside are string literals
// and stay valid.
INSTANTIATE_TEST_SUITE_P(Changes, TypeChanges, testing::ValuesIn(TypeChangeCases()),
                         [](const testing::TestParamInfo<TypeChangeCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace orvelle::test
