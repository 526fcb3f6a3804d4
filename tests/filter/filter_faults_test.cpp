// What the filter does when memory, threads or events run out, steered
// through the native platform's failure injection.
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

TEST_F(FilterFaults, CreateReportsEveryAllocationItCouldNotMake)
{
    const LONG live = LiveObjectCount();
    const long blocks = HeapBlocksInUse();
    HRESULT result = S_OK;
    InjectFault(FaultSite::HeapAlloc, 0);
    EXPECT_EQ(MuxFilter::Create(nullptr, &result), nullptr);
    EXPECT_EQ(result, E_OUTOFMEMORY);

    // Each later allocation of the creation failing in turn: the pins and
    // their names are reported, and a half-made filter goes without a trace.
    int pinsReported = 0;
    // The first `passing` allocations succeed and the next one fails. A creation makes five: with
    // 1 to 4 the fault is reached and reported, with 5 the count seen is not above 5 and the loop
    // ends. Unlike a failure of the very first allocation, these still return an object, which
    // must be deleted.
    for (long passing = 1;; ++passing) {
        ResetFaults();
        InjectFault(FaultSite::HeapAlloc, passing);
        result = S_OK;
        ComObject* object = MuxFilter::Create(nullptr, &result);
        const bool reachedTheFault = CallsSeen(FaultSite::HeapAlloc) > passing;
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(result, reachedTheFault ? E_OUTOFMEMORY : S_OK) << passing;
        pinsReported += result == E_OUTOFMEMORY ? 1 : 0;
        delete object;
        EXPECT_EQ(LiveObjectCount(), live);
        EXPECT_EQ(HeapBlocksInUse(), blocks);
        if (!reachedTheFault) {
            break;
        }
    }
    EXPECT_EQ(pinsReported, 4);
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
