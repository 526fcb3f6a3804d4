// EC_COMPLETE: posted once when every connected pin has ended its stream,
// whether the filter is paused or running, and once more in each new run.
#include "tests/filter/filter_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvelle::test {
namespace {

class Completion : public MuxFilterTest {
protected:
    void ConnectBoth()
    {
        Connect(video, 0, H264Type());
        Connect(audio, 1, AacType());
    }

    int Completions() const { return graph.CountOf(EC_COMPLETE); }
};

TEST_F(Completion, TwoPinsPostOnceWhenBothHaveEnded)
{
    ConnectBoth();
    NameOutput("two-pins.mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(video.SendEndOfStream(), S_OK);
    EXPECT_EQ(Completions(), 0);
    EXPECT_EQ(audio.SendEndOfStream(), S_OK);
    ASSERT_EQ(Completions(), 1);
    const PostedEvent posted = graph.Events().back();
    EXPECT_EQ(posted.param1, S_OK);
    EXPECT_EQ(posted.param2, reinterpret_cast<LONG_PTR>(filter.Base()));

    EXPECT_EQ(video.SendEndOfStream(), S_OK);
    EXPECT_EQ(audio.SendEndOfStream(), S_OK);
    EXPECT_EQ(Completions(), 1);
}

TEST_F(Completion, OneConnectedPinPostsAgainInEachNewRun)
{
    Connect(video, 1, H264Type());
    NameOutput("one-pin.mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(video.SendEndOfStream(), S_OK);
    EXPECT_EQ(Completions(), 1);

    ASSERT_EQ(filter->Stop(), S_OK);
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    // Leaving the stopped state forgot the earlier end.
    EXPECT_EQ(Completions(), 1);
    EXPECT_EQ(video.SendEndOfStream(), S_OK);
    EXPECT_EQ(Completions(), 2);
}

TEST_F(Completion, EndWhilePausedPostsAtOnceAndTheFollowingRunPostsAgain)
{
    ConnectBoth();
    NameOutput("paused.mp4");
    ASSERT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(video.SendEndOfStream(), S_OK);
    EXPECT_EQ(audio.SendEndOfStream(), S_OK);
    EXPECT_EQ(Completions(), 1);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(Completions(), 2);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(Completions(), 2);
    ASSERT_EQ(filter->Pause(), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(Completions(), 3);
}

TEST_F(Completion, EndDuringAFlushDoesNotCountAndTheFlushForgetsAnEarlierEnd)
{
    ConnectBoth();
    NameOutput("flush.mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(audio.SendEndOfStream(), S_OK);
    ASSERT_EQ(video.SendBeginFlush(), S_OK);
    EXPECT_EQ(video.SendEndOfStream(), S_FALSE);
    EXPECT_EQ(Completions(), 0);
    ASSERT_EQ(video.SendEndFlush(), S_OK);
    EXPECT_EQ(video.SendEndOfStream(), S_OK);
    EXPECT_EQ(Completions(), 1);

    // A flush of both streams (a seek) makes the next ends complete again.
    for (UpstreamPin* source : {&video, &audio}) {
        ASSERT_EQ(source->SendBeginFlush(), S_OK);
        ASSERT_EQ(source->SendEndFlush(), S_OK);
    }
    EXPECT_EQ(video.SendEndOfStream(), S_OK);
    EXPECT_EQ(Completions(), 1);
    EXPECT_EQ(audio.SendEndOfStream(), S_OK);
    EXPECT_EQ(Completions(), 2);
}

TEST_F(Completion, PinsEndingAtTheSameMomentPostOnce)
{
    ConnectBoth();
    NameOutput("same-moment.mp4");
    constexpr int Rounds = 100;
    for (int round = 1; round <= Rounds; ++round) {
        ASSERT_EQ(filter->Run(0), S_OK);
        // The threads spin at the start line rather than wait at a
        // std::latch: the mingw C++ runtime's latch now and then never wakes
        // its last waiter.
        std::atomic<int> arrived{0};
        auto end = [&arrived](UpstreamPin& source) {
            arrived.fetch_add(1);
            while (arrived.load() < 2) {
                std::this_thread::yield();
            }
            EXPECT_EQ(source.SendEndOfStream(), S_OK);
        };
        std::thread videoThread(end, std::ref(video));
        std::thread audioThread(end, std::ref(audio));
        videoThread.join();
        audioThread.join();
        ASSERT_EQ(Completions(), round);
        ASSERT_EQ(filter->Stop(), S_OK);
    }
}

} // namespace
} // namespace orvelle::test
