// The gate that keeps the source's streams in step, driven lane by lane from
// threads of the test: each wait is shown to hold while it must and to end
// once the lane it waits for moves.
#include "tools/mp4mux/interleave_gate.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>

namespace orvelle::test {
namespace {

constexpr REFERENCE_TIME Second = 10'000'000;
constexpr auto Patience = std::chrono::seconds(30);
// Long enough for a turn given wrongly to show; a right one never ends it.
constexpr auto Moment = std::chrono::milliseconds(50);

class InterleaveGateTest : public ::testing::Test {
protected:
    InterleaveGateTest()
    {
        gate.Start(0);
        gate.Start(1);
    }
    ~InterleaveGateTest() override
    {
        stop.store(true);
        gate.Wake();
    }

    // The lane asks for its turn on a thread of its own. The fixture keeps
    // the answer, so that a wait a test leaves is ended by the stop when the
    // test ends, rather than hanging it.
    std::future<bool>& Ask(int lane, REFERENCE_TIME start)
    {
        return asked.emplace_back(
            std::async(std::launch::async, [this, lane, start] { return gate.AwaitTurn(lane, start, stop); }));
    }
    // Both lanes have delivered a unit starting at 0.
    void BothDeliveredOnce()
    {
        ASSERT_TRUE(gate.AwaitTurn(0, 0, stop));
        gate.Delivered(0);
        ASSERT_TRUE(gate.AwaitTurn(1, 0, stop));
        gate.Delivered(1);
    }

    InterleaveGate gate{2};
    std::atomic<bool> stop{false};
    std::deque<std::future<bool>> asked;
};

TEST_F(InterleaveGateTest, NothingGoesBeforeTheFirstLanesFirstUnit)
{
    std::future<bool>& audio = Ask(1, 0);
    EXPECT_EQ(audio.wait_for(Moment), std::future_status::timeout);
    ASSERT_TRUE(gate.AwaitTurn(0, 0, stop)) << "the first lane's first unit waits for nothing";
    EXPECT_EQ(audio.wait_for(Moment), std::future_status::timeout) << "held, not yet delivered";
    gate.Delivered(0);
    ASSERT_EQ(audio.wait_for(Patience), std::future_status::ready);
    EXPECT_TRUE(audio.get());
}

TEST_F(InterleaveGateTest, ALaneThatHasHeldNoUnitYetHoldsTheOthersUp)
{
    ASSERT_TRUE(gate.AwaitTurn(0, 0, stop));
    gate.Delivered(0);
    std::future<bool>& video = Ask(0, Second / 25);
    EXPECT_EQ(video.wait_for(Moment), std::future_status::timeout) << "where the audio begins is not known yet";
    ASSERT_TRUE(gate.AwaitTurn(1, 0, stop));
    ASSERT_EQ(video.wait_for(Patience), std::future_status::ready);
    EXPECT_TRUE(video.get());
}

TEST_F(InterleaveGateTest, AFirstLaneThatEndsWithoutAUnitHoldsNothingUp)
{
    std::future<bool>& audio = Ask(1, 0);
    gate.Ended(0);
    ASSERT_EQ(audio.wait_for(Patience), std::future_status::ready);
    EXPECT_TRUE(audio.get());
}

// Either lane may be the one ahead: the one more than the lead ahead waits
// until the other has caught up to within half the lead, starves or ends.
class LaneAhead : public InterleaveGateTest, public ::testing::WithParamInterface<int> {};

TEST_P(LaneAhead, WaitsUntilTheOtherCatchesUp)
{
    BothDeliveredOnce();
    const int ahead = GetParam();
    const int behind = 1 - ahead;
    // The lead ahead of the unit the other held last is still in step.
    ASSERT_TRUE(gate.AwaitTurn(ahead, InterleaveGate::Lead, stop));
    gate.Delivered(ahead);

    std::future<bool>& waiting = Ask(ahead, Second);
    EXPECT_EQ(waiting.wait_for(Moment), std::future_status::timeout);
    ASSERT_TRUE(gate.AwaitTurn(behind, Second / 4, stop)) << "the lane behind never waits";
    gate.Delivered(behind);
    EXPECT_EQ(waiting.wait_for(Moment), std::future_status::timeout) << "still more than the lead behind";
    ASSERT_TRUE(gate.AwaitTurn(behind, Second - InterleaveGate::Lead, stop));
    gate.Delivered(behind);
    EXPECT_EQ(waiting.wait_for(Moment), std::future_status::timeout)
        << "within the lead again, but a lane held up waits for a run's room";
    ASSERT_TRUE(gate.AwaitTurn(behind, Second - InterleaveGate::ResumeLead, stop));
    ASSERT_EQ(waiting.wait_for(Patience), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
}

TEST_P(LaneAhead, GoesOnWhileTheOtherStarvesOrOnceItEnds)
{
    BothDeliveredOnce();
    const int ahead = GetParam();
    const int behind = 1 - ahead;
    std::future<bool>& waiting = Ask(ahead, 3 * Second);
    EXPECT_EQ(waiting.wait_for(Moment), std::future_status::timeout);
    gate.Starving(behind, true);
    ASSERT_EQ(waiting.wait_for(Patience), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    gate.Delivered(ahead);

    gate.Starving(behind, false);
    std::future<bool>& again = Ask(ahead, 4 * Second);
    EXPECT_EQ(again.wait_for(Moment), std::future_status::timeout) << "fed again, the other holds it up again";
    gate.Ended(behind);
    ASSERT_EQ(again.wait_for(Patience), std::future_status::ready);
    EXPECT_TRUE(again.get());
}

INSTANTIATE_TEST_SUITE_P(Lanes, LaneAhead, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "First" : "Second"; });

TEST_F(InterleaveGateTest, AStopEndsAWaitWithoutATurn)
{
    BothDeliveredOnce();
    std::future<bool>& waiting = Ask(1, 5 * Second);
    EXPECT_EQ(waiting.wait_for(Moment), std::future_status::timeout);
    stop.store(true);
    gate.Wake();
    ASSERT_EQ(waiting.wait_for(Patience), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
}

} // namespace
} // namespace orvelle::test
