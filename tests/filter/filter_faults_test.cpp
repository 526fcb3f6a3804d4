// What the filter does when memory, threads or events run out, steered
// through the native platform's failure injection.
#include "framework/owned_object.h"
#include "platform/native/testing/faults.h"
#include "tests/filter/filter_fixtures.h"

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

class FilterFaults : public MuxFilterTest {
protected:
    // A member of the derived class, so it is destroyed before the base destructor stops the
    // filter.
    ScopedFaults faults;
};

// Each allocation of the creation failing in turn: no filter and
// E_OUTOFMEMORY, without a trace of the part already made, until one
// attempt has room for a whole filter.
TEST_F(FilterFaults, CreateGivesAWholeFilterOrNothing)
{
    const LONG live = LiveObjectCount();
    const long blocks = HeapBlocksInUse();
    long refusals = 0;
    for (long passing = 0;; ++passing) {
        ResetFaults();
        InjectFault(FaultSite::HeapAlloc, passing);
        HRESULT result = E_FAIL;
        OwnedObject<ComObject> object(MuxFilter::Create(nullptr, &result));
        if (CallsSeen(FaultSite::HeapAlloc) <= passing) {
            EXPECT_EQ(result, S_OK);
            EXPECT_TRUE(object);
            break;
        }
        EXPECT_EQ(result, E_OUTOFMEMORY) << passing;
        EXPECT_FALSE(object) << passing;
        EXPECT_EQ(LiveObjectCount(), live) << passing;
        EXPECT_EQ(HeapBlocksInUse(), blocks) << passing;
        ++refusals;
    }
    EXPECT_EQ(refusals, 5) << "the filter, and each pin with its name";
}

TEST_F(FilterFaults, CurrentFileWithoutMemoryForTheString)
{
    NameOutput("no-memory.mp4");
    InjectFault(FaultSite::TaskMemAlloc, 0);
    // A start value that is not null, so that null afterwards proves GetCurFile cleared it.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(&name);
    EXPECT_EQ(filter->GetCurFile(&name, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(name, nullptr);
}

TEST_F(FilterFaults, PauseFailsAndStaysStoppedWhenTheWorkerCannotStart)
{
    Connect(video, 0, H264Type());
    NameOutput("no-worker.mp4");
    for (const FaultSite site : {FaultSite::ThreadCreation, FaultSite::EventCreation}) {
        InjectFault(site, 0, -1);
        EXPECT_EQ(filter->Pause(), E_FAIL);
        EXPECT_EQ(filter->Run(0), E_FAIL);
        // Starts as running, so that the check passes only if GetState wrote the stopped state.
        FILTER_STATE state = State_Running;
        filter->GetState(0, &state);
        EXPECT_EQ(state, State_Stopped);
        // The pin was not activated.
        EXPECT_EQ(video.SendEndOfStream(), VFW_E_WRONG_STATE);
        ResetFaults();
    }
    EXPECT_EQ(filter->Pause(), S_OK);
    // Index 0 is the first wait ever made on this clock; a period other than 0 shows that the
    // worker now runs.
    EXPECT_NE(clock.AwaitTickPeriod(0), 0u);
}

TEST_F(FilterFaults, MemoryStaysFlatAfterTheWriterFailed)
{
    Connect(video, 0, H264Type());
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_TRUE(graph.WaitFor(EC_ERRORABORT));
    const Bytes unit = AnnexB({SpsUnit(), PpsUnit(), IdrUnit()});
    // Taken after the abort and after the unit is built, so that only what the hundred deliveries
    // leave behind can change it. Their results do not matter here.
    const long blocks = HeapBlocksInUse();
    for (REFERENCE_TIME start = 0; start < 100 * 400000; start += 400000) {
        video.Deliver(unit, start, start + 400000);
    }
    EXPECT_EQ(HeapBlocksInUse(), blocks);
    EXPECT_EQ(filter->Stop(), S_OK);
}

} // namespace
} // namespace orvelle::test
