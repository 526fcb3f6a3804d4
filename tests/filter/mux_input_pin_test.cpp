// The muxer's input pins: the media types they take, what they propose, and
// how samples reach the filter.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/mp4_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::test {
namespace {

// Connects upstream test pins to the muxer's two inputs and checks first which types get through,
// then what happens to samples. Types are asked about with QueryAccept and also offered in a real
// connection, since the two report a refusal with different codes. Each kind, video or audio, may
// be connected once, so later tests hold one pin and offer types to the other. The sample tests
// connect, pause and then read the filter's queue count, which must stay at zero when a sample is
// refused.
constexpr GUID PcmSubtype = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

class MuxInputPins : public MuxFilterTest {
protected:
    // The index must be 0 or 1: PinAt gives null for others, and the result is dereferenced here.
    // The cast holds because both of the plain filter's pins are MuxInputPin objects.
    MuxInputPin& PinObject(int index) { return static_cast<MuxInputPin&>(*filter->PinAt(index)); }
};

struct TypeCase {
    const char* name;
    TestMediaType (*make)();
    bool accepted;
};

class AcceptedTypes : public MuxInputPins, public testing::WithParamInterface<TypeCase> {};

TEST_P(AcceptedTypes, TheTypeAndWhatItsFormatBlockGivesDecide)
{
    const TestMediaType type = GetParam().make();
    // Nothing is connected yet, so neither pin is tied to a kind and both must give the same
    // answer.
    for (int index = 0; index < 2; ++index) {
        EXPECT_EQ(filter.Pin(index)->QueryAccept(&type), GetParam().accepted ? S_OK : S_FALSE);
    }
    // A refusal that is a mere S_FALSE from QueryAccept becomes an error here, and the pin must
    // then be left unconnected.
    EXPECT_EQ(video.ConnectTo(filter.Pin(0), type), GetParam().accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
    ComPtr<IPin> peer;
    EXPECT_EQ(filter.Pin(0)->ConnectedTo(peer.Put()), GetParam().accepted ? S_OK : VFW_E_NOT_CONNECTED);
}

TestMediaType H264()
{
    return H264Type();
}
TestMediaType H264WithoutFormat()
{
    // Accepted: an H.264 type does not need a format block.
    return TestMediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264);
}
TestMediaType H264UnderAnAudioFormat()
{
    // Also accepted. Two bytes under an audio format type are not read as a video header, so they
    // have no size that could be refused.
    return TestMediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_WaveFormatEx, {1, 2});
}
// HEVC by either of its FOURCCs; the MP4 library must have HEVC tracks.
TestMediaType Hevc()
{
    return VideoType(MEDIASUBTYPE_HEVC);
}
TestMediaType H265()
{
    return TestMediaType(MEDIATYPE_Video, MEDIASUBTYPE_H265);
}
TestMediaType AudioWithTheHevcSubtype()
{
    return TestMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_HEVC);
}
TestMediaType RawAac()
{
    return AacType();
}
TestMediaType RawAacWithoutFormat()
{
    // Refused, unlike H.264 without a format: raw AAC frames have no headers, so the configuration
    // can only come from the format block.
    return TestMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1);
}
TestMediaType VideoWithTheAacSubtype()
{
    return TestMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RAW_AAC1);
}
TestMediaType AudioWithTheH264Subtype()
{
    return TestMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_H264);
}
TestMediaType Pcm()
{
    // The format block is as long as a WAVEFORMATEX, so the refusal comes from the subtype and not
    // from a block too short to read.
    return TestMediaType(MEDIATYPE_Audio, PcmSubtype, FORMAT_WaveFormatEx, Bytes(18));
}
TestMediaType VideoWithoutSubtype()
{
    return TestMediaType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo);
}
TestMediaType Nothing()
{
    return TestMediaType(GUID_NULL, GUID_NULL);
}
// A track's width and height are 16 bits; a negative height is a top-down image.
TestMediaType H264AsWideAsATrackHolds()
{
    // The height counts by its magnitude: -65535 stands for 65535 rows, the largest value 16 bits
    // hold.
    return H264Type(UnitsPerSecond / 25, 65535, -65535);
}
TestMediaType H264WiderThanATrackHolds()
{
    // One more than 65535, so it needs a 17th bit; cut to 16 bits the width would become 0.
    return H264Type(UnitsPerSecond / 25, 65536, 240);
}
TestMediaType H264TallerThanATrackHolds()
{
    // The same limit on the height, here negative and in the other header layout, so neither the
    // sign nor the layout may hide it.
    return H264Type(UnitsPerSecond / 25, 320, -65536, FORMAT_VideoInfo2);
}

// Major type and subtype must fit together, so swapping either one is refused. The HEVC rows
// expect whatever BundledMp4Library says, because acceptance depends on the library having such
// tracks.
INSTANTIATE_TEST_SUITE_P(
    Types, AcceptedTypes,
    testing::Values(TypeCase{"H264", H264, true}, TypeCase{"H264WithoutFormat", H264WithoutFormat, true},
                    TypeCase{"H264UnderAnAudioFormat", H264UnderAnAudioFormat, true}, TypeCase{"RawAac", RawAac, true},
                    TypeCase{"RawAacWithoutFormat", RawAacWithoutFormat, false},
                    TypeCase{"VideoWithTheAacSubtype", VideoWithTheAacSubtype, false},
                    TypeCase{"AudioWithTheH264Subtype", AudioWithTheH264Subtype, false},
                    TypeCase{"Hevc", Hevc, BundledMp4Library}, TypeCase{"H265", H265, BundledMp4Library},
                    TypeCase{"AudioWithTheHevcSubtype", AudioWithTheHevcSubtype, false}, TypeCase{"Pcm", Pcm, false},
                    TypeCase{"VideoWithoutSubtype", VideoWithoutSubtype, false}, TypeCase{"Nothing", Nothing, false},
                    TypeCase{"H264AsWideAsATrackHolds", H264AsWideAsATrackHolds, true},
                    TypeCase{"H264WiderThanATrackHolds", H264WiderThanATrackHolds, false},
                    TypeCase{"H264TallerThanATrackHolds", H264TallerThanATrackHolds, false}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST_F(MuxInputPins, NullTypeIsAPointerError)
{
    // A null type is an error of the call, kept apart from the S_FALSE that means a type was
    // looked at and refused.
    EXPECT_EQ(PinObject(0).AcceptType(nullptr), E_POINTER);
    EXPECT_EQ(filter.Pin(1)->QueryAccept(nullptr), E_POINTER);
}

// A kind on one pin, and a type of the same kind that the other pin is
// offered: two inputs of one kind would feed one converter and one track.
struct KindCase {
    const char* name;
    // 0 or 1; the test finds the other pin as 1 - takenPin.
    int takenPin;
    TestMediaType (*taken)();
    TestMediaType (*sameKind)();
    TestMediaType (*otherKind)();
};

class OneConnectionPerKind : public MuxInputPins, public testing::WithParamInterface<KindCase> {};

TEST_P(OneConnectionPerKind, TheOtherPinRefusesTheKindTaken)
{
    const KindCase& kinds = GetParam();
    const int otherPin = 1 - kinds.takenPin;
    // The two upstream pins are interchangeable here: in the AAC rows the one called video carries
    // AAC.
    Connect(video, kinds.takenPin, kinds.taken());
    const TestMediaType sameKind = kinds.sameKind();
    EXPECT_EQ(filter.Pin(otherPin)->QueryAccept(&sameKind), S_FALSE);
    const TestMediaType taken = kinds.taken();
    EXPECT_EQ(filter.Pin(kinds.takenPin)->QueryAccept(&taken), S_OK) << "a pin's own kind is no obstacle to it";
    EXPECT_EQ(audio.ConnectTo(filter.Pin(otherPin), sameKind), VFW_E_TYPE_NOT_ACCEPTED);
    ComPtr<IPin> peer;
    EXPECT_EQ(filter.Pin(otherPin)->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
    // The same pin then takes the other kind, which shows that it was the kind that was refused
    // and that the failed attempt left the pin usable.
    EXPECT_EQ(audio.ConnectTo(filter.Pin(otherPin), kinds.otherKind()), S_OK);
}

TestMediaType H264InVideoInfo2()
{
    // Differs from the first H.264 type in size, frame rate and header layout, yet is the same
    // kind.
    return H264Type(200000, 640, 480, FORMAT_VideoInfo2);
}
TestMediaType AacAt44100()
{
    // Another sample rate and channel count do not make it a second kind of audio.
    return AacType(44100, 1, {0x12, 0x08});
}
TestMediaType AdtsWithoutFormat()
{
    return TestMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG_ADTS_AAC);
}

// Each kind is held once on each pin, so the rule cannot depend on which pin was connected first
// or on the order in which the pins are searched.
INSTANTIATE_TEST_SUITE_P(Kinds, OneConnectionPerKind,
                         testing::Values(KindCase{"H264OnPin1", 0, H264, H264InVideoInfo2, RawAac},
                                         KindCase{"H264OnPin2", 1, H264, H264WithoutFormat, RawAac},
                                         KindCase{"AacOnPin1", 0, RawAac, AacAt44100, H264},
                                         KindCase{"AacOnPin2", 1, RawAac, AdtsWithoutFormat, H264}),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(MuxInputPins, TakeOneVideoConnectionWhicheverCodecEachCarries)
{
    if (!BundledMp4Library) {
        GTEST_SKIP() << NeedsHevcTracks;
    }
    // Both orders of H.264 and HEVC, then HEVC under its two subtypes: all of them are video and
    // compete for the one video connection.
    const std::pair<TestMediaType (*)(), TestMediaType (*)()> pairs[] = {{H264, Hevc}, {Hevc, H264}, {H265, Hevc}};
    for (const auto& [first, second] : pairs) {
        Connect(video, 0, first());
        const TestMediaType other = second();
        EXPECT_EQ(filter.Pin(1)->QueryAccept(&other), S_FALSE);
        EXPECT_EQ(audio.ConnectTo(filter.Pin(1), other), VFW_E_TYPE_NOT_ACCEPTED);
        // Both ends must let go, or the next round could not connect the same two pins again.
        EXPECT_EQ(filter.Pin(0)->Disconnect(), S_OK);
        EXPECT_EQ(video.Disconnect(), S_OK);
    }
}

TEST_F(MuxInputPins, AKindIsFreeAgainOnceItsPinIsDisconnected)
{
    Connect(video, 0, H264Type());
    // Only the filter's side is disconnected, so the upstream video pin still holds its end; the
    // next connection therefore uses the other upstream pin.
    ASSERT_EQ(filter.Pin(0)->Disconnect(), S_OK);
    // Pin 1 keeps its last connection type; only a connection counts.
    Connect(audio, 1, H264Type());
    const TestMediaType h264 = H264Type();
    // Video now belongs to pin 1, so pin 0, which had it before, is refused in turn.
    EXPECT_EQ(filter.Pin(0)->QueryAccept(&h264), S_FALSE);
}

TEST_F(MuxInputPins, ASampleThatChangesToTheOtherPinsKindStopsItsStream)
{
    Connect(video, 0, H264Type());
    Connect(audio, 1, AacType());
    NameOutput("changed-kind.mp4");
    ASSERT_EQ(filter->Pause(), S_OK);
    const TestMediaType h264 = H264Type();
    // The type travels with the sample and is judged as a new connection would be. Pin 0 already
    // holds video, so the audio pin may not turn into a second video input.
    EXPECT_EQ(audio.Deliver(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 0, UnitsPerSecond / 25,
                            SampleTimes::StartAndStop, &h264),
              VFW_E_INVALIDMEDIATYPE);
    // Read without waiting, so the event must have been posted before Receive returned.
    const std::vector<PostedEvent> events = graph.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_ERRORABORT);
    // The event carries the reason for the refusal, while the upstream pin is told only that the
    // media type is invalid.
    EXPECT_EQ(events[0].param1, static_cast<LONG_PTR>(VFW_E_TYPE_NOT_ACCEPTED));
    EXPECT_EQ(filter->QueuedEntryCount(), 0u);
}

// A sample whose type grows past what the track holds ends the stream with
// an error event, as any type change the pin refuses does.
TEST_F(MuxInputPins, ASampleThatChangesToAPictureTooLargeForTheTrackStopsItsStream)
{
    Connect(video, 0, H264Type());
    NameOutput("too-large.mp4");
    ASSERT_EQ(filter->Pause(), S_OK);
    // 70000 is beyond the 65535 a track can hold, although the type the pin was connected with
    // fits.
    const TestMediaType larger = H264Type(UnitsPerSecond / 25, 70000, 240);
    EXPECT_EQ(video.Deliver(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 0, UnitsPerSecond / 25,
                            SampleTimes::StartAndStop, &larger),
              VFW_E_INVALIDMEDIATYPE);
    const std::vector<PostedEvent> events = graph.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_ERRORABORT);
    EXPECT_EQ(events[0].param1, static_cast<LONG_PTR>(VFW_E_TYPE_NOT_ACCEPTED));
    EXPECT_EQ(filter->QueuedEntryCount(), 0u);
}

TEST_F(MuxInputPins, PinsProposeNoTypesOfTheirOwn)
{
    for (int index = 0; index < 2; ++index) {
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(filter.Pin(index)->EnumMediaTypes(types.Put()), S_OK);
        AM_MEDIA_TYPE* type = nullptr;
        // Preset to 1, so that the 0 checked below has to be written by Next. The enumerator
        // itself is handed out, only empty, which leaves it to the upstream pin to propose a type.
        ULONG fetched = 1;
        EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
        EXPECT_EQ(type, nullptr);
    }
}

TEST_F(MuxInputPins, ReceiveMayBlockAndRefusesANullSample)
{
    Connect(video, 0, H264Type());
    // S_OK here means yes: Receive may block the thread that calls it.
    EXPECT_EQ(video.Input()->ReceiveCanBlock(), S_OK);
    ASSERT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(video.Input()->Receive(nullptr), E_POINTER);
}

TEST_F(MuxInputPins, ReceiveMultipleHandsEverySampleToTheFilter)
{
    Connect(video, 0, H264Type());
    NameOutput("multiple.mp4");
    ASSERT_EQ(filter->Pause(), S_OK);
    // Waits until the worker is past its start and held in its first tick, so that it does not
    // empty the queue before the count is read.
    ASSERT_NE(clock.AwaitTickPeriod(0), 0u);

    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(video.Input()->GetAllocator(allocator.Put()), S_OK);
    const Bytes units[] = {AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), AnnexB({SliceUnit()})};
    ComPtr<IMediaSample> samples[2];
    REFERENCE_TIME start = 0;
    for (int index = 0; index < 2; ++index) {
        // Both samples are held at the same time, so the allocator needs two buffers; with no
        // flags set, GetBuffer waits for a free one.
        ASSERT_EQ(allocator->GetBuffer(samples[index].Put(), nullptr, nullptr, 0), S_OK);
        BYTE* buffer = nullptr;
        ASSERT_EQ(samples[index]->GetPointer(&buffer), S_OK);
        std::copy(units[index].begin(), units[index].end(), buffer);
        // The length must be set to the data copied, or the unused rest of the buffer could count
        // as part of the unit.
        samples[index]->SetActualDataLength(static_cast<LONG>(units[index].size()));
        // At 400,000 units a frame, the first sample runs from 0 to 400,000 and the second from
        // there to 800,000, with no gap between them.
        REFERENCE_TIME stop = start + UnitsPerSecond / 25;
        samples[index]->SetTime(&start, &stop);
        start = stop;
    }
    IMediaSample* batch[] = {samples[0].Get(), samples[1].Get()};
    LONG processed = 0;
    EXPECT_EQ(video.Input()->ReceiveMultiple(batch, 2, &processed), S_OK);
    EXPECT_EQ(processed, 2);
    // The configuration and two access units.
    EXPECT_EQ(filter->QueuedEntryCount(), 3u);
}

TEST_F(MuxInputPins, SampleClaimingMoreBytesThanItsBufferHoldsIsRefused)
{
    Connect(video, 0, H264Type());
    NameOutput("lying.mp4");
    ASSERT_EQ(filter->Pause(), S_OK);

    FakeSample lying;
    const Bytes unit = AnnexB({SpsUnit(), PpsUnit(), IdrUnit()});
    ASSERT_LE(unit.size(), sizeof(lying.bytes));
    std::copy(unit.begin(), unit.end(), lying.bytes);
    // One byte more than the buffer has: the smallest lie, and one that would make a trusting
    // reader run past the end.
    lying.actualLength = sizeof(lying.bytes) + 1;
    // Gives the sample a valid time, so that the refusal can only come from its length.
    lying.timeResult = S_OK;
    lying.stopTime = UnitsPerSecond / 25;
    EXPECT_EQ(video.Input()->Receive(&lying), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(filter->QueuedEntryCount(), 0u);

    lying.actualLength = static_cast<LONG>(unit.size());
    EXPECT_EQ(video.Input()->Receive(&lying), S_OK) << "the same sample with a true length is taken";
    // The configuration and one access unit, just as for a first sample, so the refused one left
    // nothing behind in the converter.
    EXPECT_EQ(filter->QueuedEntryCount(), 2u);
    // The sample is a local that goes before the fixture's filter does, so the filter is stopped
    // while the sample still exists.
    EXPECT_EQ(filter->Stop(), S_OK);
}

} // namespace
} // namespace orvelle::test
