// The muxer's IMediaSeeking: media time only, the capabilities it has, the
// duration and stop position asked upstream, the position written into the
// file, and positioning passed upstream to the peers that take it.
#include "tests/filter/filter_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace orvelle::test {
namespace {

// Puts a fake upstream peer behind each of the muxer's two input pins and checks what its
// IMediaSeeking answers. Calls pass from the muxer to a FakeSeeking, which returns the values a
// test has set and keeps what it was told, so a test can compare both ends of a call. The fixture
// hands the fakes to the upstream pins first, and each test connects when it needs peers. The last
// two tests deliver samples instead and read the current position around and during a run; the
// very last stands outside the fixture and runs on the system's clock.
constexpr REFERENCE_TIME FrameDuration = UnitsPerSecond / 25;
// Integer division drops a fraction here: at 10,000,000 units a second a frame of 1024 samples
// lasts 213333.33 units and becomes 213333.
constexpr REFERENCE_TIME AudioFrameDuration = 1024 * UnitsPerSecond / 48000;

// An upstream filter's IMediaSeeking: set answers, and what it was told.
class FakeSeeking final : public FakeObject<IMediaSeeking> {
public:
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* asked) override
    {
        if (asked == nullptr) {
            return E_POINTER;
        }
        // S_FALSE is a success code, so a caller that tested this with SUCCEEDED would take a peer
        // counting in frames for one counting in media time. The muxer has to compare with S_OK.
        return IsEqualGUID(*asked, format) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    // The value is written even when the answer is a failure. A muxer that looked at the number
    // and not at the result would take a stale duration, which the longest-answer test would show.
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* value) override
    {
        *value = duration;
        return answer;
    }
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* value) override
    {
        *value = stop;
        return answer;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stopAt,
                                           DWORD stopFlags) override
    {
        // What was asked is kept before the ReturnTime branch overwrites it, so a test can tell
        // the position passed in from the one passed back.
        toldCurrent = *current;
        toldFlags = currentFlags | stopFlags;
        // The stop pointer is touched only when times are asked back, so a caller without
        // AM_SEEKING_ReturnTime may pass null for it, as the test without answers does.
        if ((currentFlags & AM_SEEKING_ReturnTime) != 0) {
            *current = keyFrameBefore;
            *stopAt = duration;
        }
        return answer;
    }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override
    {
        *earliest = 0;
        *latest = duration;
        return answer;
    }
    HRESULT STDMETHODCALLTYPE SetRate(double value) override
    {
        toldRate = value;
        return answer;
    }
    HRESULT STDMETHODCALLTYPE GetRate(double* value) override
    {
        *value = rate;
        return answer;
    }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* value) override
    {
        *value = preroll;
        return answer;
    }

    // What every method but IsUsingTimeFormat answers.
    HRESULT answer = S_OK;
    GUID format = TIME_FORMAT_MEDIA_TIME;
    LONGLONG duration = 0;
    LONGLONG stop = 0;
    // Stands in for the key frame an upstream filter would land on: asked for 3 seconds with this
    // at 2, the fake reports 2.
    LONGLONG keyFrameBefore = 0;
    LONGLONG preroll = 0;
    double rate = 1.0;
    // Starts at -1, which no test asks for, so a position of 0 passed on would still be told apart
    // from no call at all.
    LONGLONG toldCurrent = -1;
    DWORD toldFlags = 0;
    double toldRate = 0.0;
};

class MuxSeekingTest : public MuxFilterTest {
protected:
    // The peers must be in place before a test connects or clears them. Nothing is connected here,
    // so a test can first change what a peer offers.
    MuxSeekingTest()
    {
        EXPECT_EQ(filter.Base()->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()), S_OK);
        video.seeking = &videoSeeking;
        audio.seeking = &audioSeeking;
    }
    // This body runs before the base fixture is torn down, so the filter still exists and its pins
    // may still be connected. A count of 0 therefore means that the muxer gives back a peer's
    // interface after each use and does not keep it for the length of the connection.
    ~MuxSeekingTest() override
    {
        seeking.Reset();
        EXPECT_EQ(videoSeeking.References(), 0);
        EXPECT_EQ(audioSeeking.References(), 0);
    }

    // Video takes pin 0 and audio pin 1. That makes video the first peer, which the positioning
    // test relies on when it expects video's answer.
    void ConnectBoth()
    {
        Connect(video, 0, H264Type(FrameDuration, 128, 96));
        Connect(audio, 1, AacType());
    }

    FakeSeeking videoSeeking;
    FakeSeeking audioSeeking;
    ComPtr<IMediaSeeking> seeking;
};

TEST_F(MuxSeekingTest, CountsInMediaTimeOnly)
{
    GUID format = GUID_NULL;
    ASSERT_EQ(seeking->GetTimeFormat(&format), S_OK);
    EXPECT_TRUE(IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME));
    format = GUID_NULL;
    ASSERT_EQ(seeking->QueryPreferredFormat(&format), S_OK);
    EXPECT_TRUE(IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    for (const GUID* other :
         {&TIME_FORMAT_NONE, &TIME_FORMAT_FRAME, &TIME_FORMAT_BYTE, &TIME_FORMAT_SAMPLE, &TIME_FORMAT_FIELD}) {
        EXPECT_EQ(seeking->IsFormatSupported(other), S_FALSE);
        EXPECT_EQ(seeking->IsUsingTimeFormat(other), S_FALSE);
        EXPECT_EQ(seeking->SetTimeFormat(other), VFW_E_NO_TIME_FORMAT);
        // The -1 must survive both refused conversions: a format that is not media time is turned
        // down as target and as source, and the output is left alone.
        LONGLONG converted = -1;
        EXPECT_EQ(seeking->ConvertTimeFormat(&converted, other, 5, &TIME_FORMAT_MEDIA_TIME), VFW_E_NO_TIME_FORMAT);
        EXPECT_EQ(seeking->ConvertTimeFormat(&converted, nullptr, 5, other), VFW_E_NO_TIME_FORMAT);
        EXPECT_EQ(converted, -1);
    }
    LONGLONG converted = 0;
    // A null format stands for the one in use, here media time, so this converts media time to
    // itself and 1234 comes back unchanged.
    ASSERT_EQ(seeking->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, 1234, nullptr), S_OK);
    EXPECT_EQ(converted, 1234);
}

struct CapabilityCase {
    const char* name;
    DWORD asked;
    HRESULT expected;
    // The bits left in the caller's DWORD after the call, since CheckCapabilities uses it for both
    // the question and the answer.
    DWORD held;
};

class Capabilities : public MuxSeekingTest, public testing::WithParamInterface<CapabilityCase> {};

TEST_P(Capabilities, CheckKeepsThoseHeld)
{
    DWORD capabilities = 0;
    ASSERT_EQ(seeking->GetCapabilities(&capabilities), S_OK);
    // Compared for equality, so a capability added to the muxer fails here until the test is
    // changed with it. None of the seek capabilities is claimed, although positioning is passed
    // upstream.
    EXPECT_EQ(capabilities, DWORD{AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration});
    DWORD asked = GetParam().asked;
    EXPECT_EQ(seeking->CheckCapabilities(&asked), GetParam().expected);
    EXPECT_EQ(asked, GetParam().held);
}

// The result depends on how much of the question is left. Asking for stop position and absolute
// seeking leaves only the first, so S_FALSE; asking for two seek capabilities leaves 0, so E_FAIL.
// Asking for nothing also leaves 0 but is S_OK, so the check for everything held has to come
// before the check for nothing held.
INSTANTIATE_TEST_SUITE_P(
    Asked, Capabilities,
    testing::Values(CapabilityCase{"Held", AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos, S_OK,
                                   AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos},
                    CapabilityCase{"Some", AM_SEEKING_CanGetStopPos | AM_SEEKING_CanSeekAbsolute, S_FALSE,
                                   AM_SEEKING_CanGetStopPos},
                    CapabilityCase{"None", AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards, E_FAIL, 0},
                    CapabilityCase{"NothingAsked", 0, S_OK, 0}),
    [](const testing::TestParamInfo<CapabilityCase>& info) { return std::string(info.param.name); });

TEST_F(MuxSeekingTest, NullPointersAreRefused)
{
    LONGLONG value = 0;
    // Calls with two outputs appear twice, with one null at a time, so a check of only the first
    // pointer does not pass.
    const std::function<HRESULT()> calls[] = {
        [&] { return seeking->GetCapabilities(nullptr); },
        [&] { return seeking->CheckCapabilities(nullptr); },
        [&] { return seeking->IsFormatSupported(nullptr); },
        [&] { return seeking->QueryPreferredFormat(nullptr); },
        [&] { return seeking->GetTimeFormat(nullptr); },
        [&] { return seeking->IsUsingTimeFormat(nullptr); },
        [&] { return seeking->SetTimeFormat(nullptr); },
        [&] { return seeking->GetDuration(nullptr); },
        [&] { return seeking->GetStopPosition(nullptr); },
        [&] { return seeking->GetCurrentPosition(nullptr); },
        [&] { return seeking->ConvertTimeFormat(nullptr, nullptr, 0, nullptr); },
        [&] { return seeking->GetPositions(nullptr, &value); },
        [&] { return seeking->GetPositions(&value, nullptr); },
        [&] { return seeking->GetAvailable(nullptr, &value); },
        [&] { return seeking->GetAvailable(&value, nullptr); },
        [&] { return seeking->GetRate(nullptr); },
        [&] { return seeking->GetPreroll(nullptr); },
    };
    // With peers connected, a null pointer passed on would reach a fake that writes through it
    // unchecked. E_POINTER has to come from the muxer before it asks upstream.
    ConnectBoth();
    for (std::size_t index = 0; index < std::size(calls); ++index) {
        // The index is printed because the calls carry no name; it counts from 0 in the order of
        // the array above.
        EXPECT_EQ(calls[index](), E_POINTER) << index;
    }
}

TEST_F(MuxSeekingTest, WithoutAPeerThatSeeksUpstreamQuestionsAreNotAnswered)
{
    LONGLONG value = 0;
    double rate = 0;
    // Run three times, once for each way of having no usable peer, and the answer must be the same
    // E_NOTIMPL each time.
    const auto expectNoAnswers = [&] {
        EXPECT_EQ(seeking->GetDuration(&value), E_NOTIMPL);
        EXPECT_EQ(seeking->GetStopPosition(&value), E_NOTIMPL);
        EXPECT_EQ(seeking->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_NOTIMPL);
        EXPECT_EQ(seeking->SetRate(2.0), E_NOTIMPL);
        EXPECT_EQ(seeking->GetRate(&rate), E_NOTIMPL);
        EXPECT_EQ(seeking->GetPreroll(&value), E_NOTIMPL);
        EXPECT_EQ(seeking->GetAvailable(&value, &value), E_NOTIMPL);
    };
    expectNoAnswers(); // nothing connected
    video.seeking = nullptr;
    audioSeeking.format = TIME_FORMAT_FRAME;
    ConnectBoth();
    expectNoAnswers(); // a peer without IMediaSeeking, one counting in frames
    // The rate of 2.0 was sent while the peer counted in frames; 0.0 shows that the format is
    // asked before anything is passed on.
    EXPECT_EQ(audioSeeking.toldRate, 0.0) << "a peer counting in frames is not asked";
    audioSeeking.format = TIME_FORMAT_MEDIA_TIME;
    audioSeeking.answer = E_NOTIMPL;
    expectNoAnswers(); // a peer that answers none of it
}

TEST_F(MuxSeekingTest, DurationAndStopPositionAreTheLongestUpstreamAnswer)
{
    ConnectBoth();
    // The longest duration is audio's and the longest stop is video's, so taking both answers from
    // one peer cannot pass.
    videoSeeking.duration = 10 * UnitsPerSecond;
    videoSeeking.stop = 8 * UnitsPerSecond;
    audioSeeking.duration = 12 * UnitsPerSecond;
    audioSeeking.stop = 7 * UnitsPerSecond;
    LONGLONG duration = 0;
    LONGLONG stop = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 12 * UnitsPerSecond);
    ASSERT_EQ(seeking->GetStopPosition(&stop), S_OK);
    EXPECT_EQ(stop, 8 * UnitsPerSecond);

    // Peers that give no answer take no part.
    audioSeeking.answer = E_FAIL;
    // Audio still writes its 12 seconds but returns E_FAIL, so 10 is right only if failed answers
    // are left out of the maximum.
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10 * UnitsPerSecond);
    audioSeeking.answer = S_OK;
    // Changed after the connection and after earlier questions, so the muxer has to ask for the
    // format anew each time and not remember it.
    audioSeeking.format = TIME_FORMAT_SAMPLE;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10 * UnitsPerSecond);
    LONGLONG current = -1;
    // Joins two sources: the current position is the muxer's own, 0 as nothing has run, and the
    // stop is the longest upstream answer, now video's 8 seconds.
    ASSERT_EQ(seeking->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(stop, 8 * UnitsPerSecond);
}

TEST_F(MuxSeekingTest, PositioningGoesToEveryPeerAndChangesNothingHere)
{
    ConnectBoth();
    videoSeeking.duration = 10 * UnitsPerSecond;
    videoSeeking.keyFrameBefore = 2 * UnitsPerSecond;
    audioSeeking.keyFrameBefore = 3 * UnitsPerSecond;
    // Both fakes write their key frame into the pointer they get. If the muxer handed the same
    // variable to each in turn, audio would be told 2 seconds, video's answer, and not 3.
    LONGLONG current = 3 * UnitsPerSecond;
    LONGLONG stop = 0;
    ASSERT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(videoSeeking.toldCurrent, 3 * UnitsPerSecond);
    EXPECT_EQ(audioSeeking.toldCurrent, 3 * UnitsPerSecond) << "given what was asked, not what video answered";
    EXPECT_EQ(current, 2 * UnitsPerSecond) << "the first peer's answer";
    // Video's duration. Audio's is 0, so its answer would show here if it replaced the first.
    EXPECT_EQ(stop, 10 * UnitsPerSecond);
    LONGLONG written = -1;
    ASSERT_EQ(seeking->GetCurrentPosition(&written), S_OK);
    // Upstream moved to 2 seconds, but the muxer's position tells what is in the file, and nothing
    // has been recorded.
    EXPECT_EQ(written, 0);

    ASSERT_EQ(seeking->SetRate(2.0), S_OK);
    EXPECT_EQ(videoSeeking.toldRate, 2.0);
    EXPECT_EQ(audioSeeking.toldRate, 2.0);
    videoSeeking.rate = 2.0;
    videoSeeking.preroll = 5000;
    double rate = 0;
    ASSERT_EQ(seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);
    LONGLONG preroll = 0;
    ASSERT_EQ(seeking->GetPreroll(&preroll), S_OK);
    EXPECT_EQ(preroll, 5000);
    LONGLONG earliest = -1;
    LONGLONG latest = -1;
    ASSERT_EQ(seeking->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(latest, 10 * UnitsPerSecond);

    // A peer that refuses is heard, whatever the other answered.
    audioSeeking.answer = VFW_E_WRONG_STATE;
    EXPECT_EQ(seeking->SetRate(0.5), VFW_E_WRONG_STATE);
    // The new rate reached video although audio refused it, and it is not taken back: after a
    // failed call the peers can hold different rates.
    EXPECT_EQ(videoSeeking.toldRate, 0.5);
    // One that does not take it is not.
    audioSeeking.answer = E_NOTIMPL;
    // E_NOTIMPL is passed over as long as another peer accepts. It becomes the result only when no
    // peer answers, as in the test without answers.
    EXPECT_EQ(seeking->SetRate(1.0), S_OK);
}

// The held worker writes nothing before its final call: the position is what
// the file holds, not what was received.
TEST_F(MuxSeekingTest, CurrentPositionIsWhatTheFileOfTheRunPresents)
{
    ConnectBoth();
    NameOutput("seeking-position.mp4");
    LONGLONG position = -1;
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 0) << "before any run";
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_NE(clock.AwaitTickPeriod(0), 0u);
    for (int index = 0; index < 5; ++index) {
        const Bytes picture = index == 0 ? AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}) : AnnexB({SliceUnit()});
        // Both streams come from this one thread, video first, so the muxer has to take all five
        // pictures without waiting for audio.
        ASSERT_EQ(video.Deliver(picture, index * FrameDuration, (index + 1) * FrameDuration), S_OK);
    }
    // The audio lasts longer: 12 frames of 1024 at 48 kHz.
    for (int index = 0; index < 12; ++index) {
        const Bytes frame = {0x21, 0x10, 0x04, static_cast<BYTE>(index)};
        ASSERT_EQ(audio.Deliver(frame, index * AudioFrameDuration, (index + 1) * AudioFrameDuration), S_OK);
    }
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 0) << "nothing written yet";
    ASSERT_EQ(filter->Stop(), S_OK);
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    // Audio's 0.256 seconds outlast video's 0.2. The length is computed from the sample count: at
    // 10,000,000 units a second it is 2560000, while twelve truncated durations of 213333 add up
    // to 2559996.
    EXPECT_EQ(position, 12 * 1024 * UnitsPerSecond / 48000) << "the recording's length";
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    // The position goes back to 0 on leaving the stopped state, before any sample of the new
    // recording has come.
    EXPECT_EQ(position, 0) << "a new recording";
    ASSERT_EQ(filter->Stop(), S_OK);
}

// With the system's clock the worker writes as the samples come: the
// position grows while the filter runs, never goes back, and reaches the
// recording's length before Stop.
TEST(MuxSeekingWhileRecording, PositionGrowsToTheRecordingsLength)
{
    // Counted outside the inner block, so that everything made in it is gone when the count is
    // compared at the end.
    const LONG liveBefore = LiveObjectCount();
    {
        // Declared first and so destroyed last: the interface, the filter and the pin are released
        // while COM is still initialized.
        ComApartment apartment;
        UpstreamPin video;
        OwnedMuxFilter filter;
        ComPtr<IMediaSeeking> seeking;
        ASSERT_EQ(filter.Base()->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()), S_OK);
        ASSERT_EQ(video.ConnectTo(filter.Pin(0), H264Type(FrameDuration, 128, 96)), S_OK);
        ASSERT_EQ(filter->SetFileName(Wide(FreshOutputPath("seeking-growth.mp4")).c_str(), nullptr), S_OK);
        ASSERT_EQ(filter->Run(0), S_OK);
        constexpr int Frames = 25;
        std::vector<LONGLONG> seen;
        for (int index = 0; index < Frames; ++index) {
            const Bytes picture = index == 0 ? AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}) : AnnexB({SliceUnit()});
            ASSERT_EQ(video.Deliver(picture, index * FrameDuration, (index + 1) * FrameDuration), S_OK);
            LONGLONG position = 0;
            ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
            seen.push_back(position);
        }
        ASSERT_EQ(video.SendEndOfStream(), S_OK);
        // The worker writes the ended stream on its next tick.
        constexpr REFERENCE_TIME Length = Frames * FrameDuration;
        LONGLONG position = 0;
        // The worker runs on its own time, so the test polls. The bound of 60000 turns of at least
        // a millisecond ends a run that never gets there, and the check after the loop then fails.
        for (int waited = 0; position < Length && waited < 60000; ++waited) {
            ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
            seen.push_back(position);
            Sleep(1);
        }
        EXPECT_EQ(position, Length);
        // Equal neighbours count as sorted, so reads between two writes may repeat a position;
        // only a step back fails.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        ASSERT_EQ(filter->Stop(), S_OK);
        ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
        EXPECT_EQ(position, Length);
    }
    EXPECT_EQ(LiveObjectCount(), liveBefore);
}

} // namespace
} // namespace orvelle::test
