// A sample whose Receive answered S_OK is in the file of that run, and one
// that came once Stop had begun finishing the file is refused with
// VFW_E_WRONG_STATE: two streaming threads deliver at full speed and the
// application stops the filter at many moments. Each file must hold exactly
// the samples that were accepted, in order, as a run of the whole streams
// stores them. Under ThreadSanitizer this is also a race check of the stop.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/track_samples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace orvelle::test {
namespace {

constexpr H264Options VideoOptions{
    .width = 128, .height = 96, .framesPerSecond = 25, .frames = 50, .keyFrameInterval = 25};
constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 2000};
constexpr REFERENCE_TIME FrameDuration = UnitsPerSecond / 25;
constexpr REFERENCE_TIME AudioFrameDuration = 1024 * UnitsPerSecond / 48000;
// Video samples accepted before each stop, from none at all to nearly the
// whole stream.
constexpr std::size_t StopMoments[] = {0, 1, 2, 5, 9, 14, 20, 27, 35, 44};
// A stop that waits for both streams to go through.
constexpr std::size_t AfterBothStreams = std::numeric_limits<std::size_t>::max();

// One streaming thread going once through a stream as fast as the pin takes
// it: it ends the stream after its last sample, or stops at the first answer
// other than S_OK.
class OnePass {
public:
    OnePass(UpstreamPin& pin, const std::vector<Bytes>& samples, REFERENCE_TIME duration)
        : thread([this, &pin, &samples, duration] { Deliver(pin, samples, duration); })
    {}
    ~OnePass() { Join(); }
    OnePass(const OnePass&) = delete;
    OnePass& operator=(const OnePass&) = delete;

    std::size_t Accepted() const { return accepted.load(); }
    bool Done() const { return done.load(); }
    // The answer that ended the pass early; S_OK when it went through.
    HRESULT Refusal() const { return refusal.load(); }
    void Join()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }

private:
    void Deliver(UpstreamPin& pin, const std::vector<Bytes>& samples, REFERENCE_TIME duration)
    {
        for (std::size_t index = 0; index < samples.size(); ++index) {
            const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(index) * duration;
            const HRESULT answer = pin.Deliver(samples[index], start, start + duration);
            if (answer != S_OK) {
                refusal = answer;
                done = true;
                return;
            }
            ++accepted;
        }
        pin.SendEndOfStream();
        done = true;
    }

    std::atomic<std::size_t> accepted{0};
    std::atomic<bool> done{false};
    std::atomic<HRESULT> refusal{S_OK};
    std::thread thread;
};

struct Accepted {
    std::size_t video = 0;
    std::size_t audio = 0;
};

class AcceptedSamples : public LiveObjectsBalanced {
protected:
    AcceptedSamples()
    {
        const auto& config = audioInput.adts.audioSpecificConfig;
        filter->JoinFilterGraph(&graph, OLESTR("Muxer"));
        EXPECT_EQ(video.ConnectTo(filter.Pin(0), H264Type(FrameDuration, 128, 96), 1 << 16, 8), S_OK);
        EXPECT_EQ(audio.ConnectTo(filter.Pin(1), AacType(48000, 2, {config[0], config[1]}), 4096, 8), S_OK);
    }
    ~AcceptedSamples() override { filter->JoinFilterGraph(nullptr, nullptr); }

    // Runs the filter into `path` with both streams delivered at full speed,
    // stops it once `videoBeforeStop` video samples were accepted (or both
    // streams went through), and returns what was accepted.
    Accepted Record(const std::filesystem::path& path, std::size_t videoBeforeStop)
    {
        EXPECT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);
        EXPECT_EQ(video.Commit(), S_OK);
        EXPECT_EQ(audio.Commit(), S_OK);
        EXPECT_EQ(filter->Run(0), S_OK);
        OnePass videoPass(video, videoInput.samples, FrameDuration);
        OnePass audioPass(audio, audioInput.samples, AudioFrameDuration);
        while (videoPass.Accepted() < videoBeforeStop && !(videoPass.Done() && audioPass.Done())) {
            std::this_thread::yield();
        }
        EXPECT_EQ(filter->Stop(), S_OK);
        videoPass.Join();
        audioPass.Join();
        // Refused only by the stopping filter, or by its allocator once stopped.
        for (const OnePass* pass : {&videoPass, &audioPass}) {
            const HRESULT refusal = pass->Refusal();
            EXPECT_TRUE(refusal == S_OK || refusal == VFW_E_WRONG_STATE || refusal == VFW_E_NOT_COMMITTED)
                << std::hex << refusal;
        }
        return {videoPass.Accepted(), audioPass.Accepted()};
    }

    ComApartment apartment;
    RecordingGraph graph;
    const EncodedVideo& videoInput = EncodedVideoOf(VideoOptions);
    const EncodedAudio& audioInput = EncodedAudioOf(AudioOptions);
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter;
};

TEST_F(AcceptedSamples, EveryFileHoldsExactlyTheSamplesAcceptedBeforeStopInOrder)
{
    const std::filesystem::path whole = FreshOutputPath("accepted-whole.mp4");
    const Accepted all = Record(whole, AfterBothStreams);
    ASSERT_EQ(all.video, videoInput.samples.size());
    ASSERT_EQ(all.audio, audioInput.samples.size());
    const std::vector<Bytes> wholeVideo = ReadTrackSamples(whole, "vide");
    const std::vector<Bytes> wholeAudio = ReadTrackSamples(whole, "soun");
    ASSERT_EQ(wholeVideo.size(), all.video);
    ASSERT_EQ(wholeAudio.size(), all.audio);

    for (const std::size_t moment : StopMoments) {
        SCOPED_TRACE(moment);
        const std::filesystem::path path = FreshOutputPath("accepted-" + std::to_string(moment) + ".mp4");
        const Accepted accepted = Record(path, moment);
        const std::vector<Bytes> storedVideo = ReadTrackSamples(path, "vide");
        const std::vector<Bytes> storedAudio = ReadTrackSamples(path, "soun");
        ASSERT_EQ(storedVideo.size(), accepted.video);
        ASSERT_EQ(storedAudio.size(), accepted.audio);
        EXPECT_TRUE(std::equal(storedVideo.begin(), storedVideo.end(), wholeVideo.begin()));
        EXPECT_TRUE(std::equal(storedAudio.begin(), storedAudio.end(), wholeAudio.begin()));
    }
    EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 0);
}

} // namespace
} // namespace orvelle::test
