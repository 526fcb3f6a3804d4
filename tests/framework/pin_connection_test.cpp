// The connection protocol: Connect with its type negotiation,
// ReceiveConnection and Disconnect, seen from both peers.
#include "framework/pin_core.h"
#include "tests/framework/fake_peer_pin.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::test {
namespace {

// Gives each test a filter with one pin, a peer and a video type with a 3-byte block. Pin 0 is an
// input, which is why a PINDIR_INPUT peer is refused further down and the default FakePeerPin is
// not.
class PinConnectionTest : public LiveObjectsBalanced {
protected:
    TestPin& Pin() { return filter->Pin(0); }

    // Null stands for "not connected" and demands both the error code and a cleared pointer. The
    // ComPtr gives back the reference that ConnectedTo hands out, so the later checks of
    // References() count just what the pin holds.
    bool PinIsConnectedTo(IPin* expected)
    {
        ComPtr<IPin> connected;
        const HRESULT result = Pin().ConnectedTo(connected.Put());
        return expected == nullptr ? result == VFW_E_NOT_CONNECTED && !connected
                                   : result == S_OK && connected.Get() == expected;
    }

    // The peer is declared first so that it outlives the filter's reference.
    FakePeerPin peer;
    OwnedFilter filter{nullptr, 1};
    TestType video{MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, {1, 2, 3}};
};

// The audio type in the peer's list is a decoy: with a complete type the list is not even reset,
// and H264 is the single offer.
TEST_F(PinConnectionTest, FullySpecifiedTypeIsTriedOnceWithoutAnyList)
{
    peer.typeList.Add(MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx));
    ASSERT_EQ(Pin().Connect(&peer, &video), S_OK);
    EXPECT_EQ(peer.offeredSubtypes, std::vector<GUID>{MEDIASUBTYPE_H264});
    EXPECT_EQ(peer.typeList.resets, 0);
    // The peer is given the pin's IPin interface as the connector, and the pin keeps one reference
    // to the peer while connected.
    EXPECT_EQ(peer.connector, Pin().PinInterface());
    EXPECT_TRUE(PinIsConnectedTo(&peer));
    EXPECT_EQ(peer.References(), 1);

    AM_MEDIA_TYPE agreed;
    // The caller gets its own deep copy of the agreed type, block included, and has to release it.
    ASSERT_EQ(Pin().ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(IsEqualGUID(agreed.subtype, MEDIASUBTYPE_H264));
    ASSERT_EQ(agreed.cbFormat, 3u);
    EXPECT_NE(agreed.pbFormat, video.pbFormat);
    EXPECT_EQ(agreed.pbFormat[2], 3);
    ReleaseContents(agreed);
}

// Holds the answers of both sides to one complete type. When peerAsked is false, the pin's own
// check ended the attempt before the peer was offered anything.
struct SingleAttemptCase {
    const char* name;
    HRESULT ourAnswer;
    HRESULT peerAnswer;
    HRESULT expected;
    bool peerAsked;
};

class SingleAttempt : public PinConnectionTest, public ::testing::WithParamInterface<SingleAttemptCase> {};

TEST_P(SingleAttempt, FailureLeavesThePinUnconnectedAndReset)
{
    const SingleAttemptCase& c = GetParam();
    Pin().accept = [&](const AM_MEDIA_TYPE*) { return c.ourAnswer; };
    peer.answer = [&](const AM_MEDIA_TYPE&) { return c.peerAnswer; };
    EXPECT_EQ(Pin().Connect(&peer, &video), c.expected);
    EXPECT_EQ(peer.offeredSubtypes.size(), c.peerAsked ? 1u : 0u);
    EXPECT_TRUE(PinIsConnectedTo(nullptr));
    // A failed attempt has to reset the pin at least once; the exact number is left open.
    EXPECT_GE(Pin().resets, 1);
    EXPECT_EQ(peer.References(), 0);
}

// From the pin's own check, E_FAIL, E_INVALIDARG and a success other than S_OK all mean a plain
// refusal and become VFW_E_TYPE_NOT_ACCEPTED. Other errors of its own, and both errors from the
// peer, come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    PinCore, SingleAttempt,
    ::testing::Values(
        SingleAttemptCase{"PeerErrorUnchanged", S_OK, E_ABORT, E_ABORT, true},
        SingleAttemptCase{"PeerRefusalUnchanged", S_OK, VFW_E_TYPE_NOT_ACCEPTED, VFW_E_TYPE_NOT_ACCEPTED, true},
        SingleAttemptCase{"OurFailIsNotAccepted", E_FAIL, S_OK, VFW_E_TYPE_NOT_ACCEPTED, false},
        SingleAttemptCase{"OurInvalidArgIsNotAccepted", E_INVALIDARG, S_OK, VFW_E_TYPE_NOT_ACCEPTED, false},
        SingleAttemptCase{"OurOtherSuccessIsNotAccepted", S_FALSE, S_OK, VFW_E_TYPE_NOT_ACCEPTED, false},
        SingleAttemptCase{"OurOtherErrorUnchanged", VFW_E_INVALIDMEDIATYPE, S_OK, VFW_E_INVALIDMEDIATYPE, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The partial type acts as a pattern on the peer's list. Audio fails the pattern and is not
// offered, numbered subtype 1 is offered and refused, and H264 is offered and accepted, which
// makes two offers from three entries.
TEST_F(PinConnectionTest, PartialTypeTriesOnlyTheListedTypesThatMatchIt)
{
    peer.typeList.Add(MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx));
    peer.typeList.Add(MakeType(MEDIATYPE_Video, NumberedSubtype(1), FORMAT_VideoInfo));
    peer.typeList.Add(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo));
    peer.answer = [](const AM_MEDIA_TYPE& type) {
        return IsEqualGUID(type.subtype, MEDIASUBTYPE_H264) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    };
    TestType anyVideo{MEDIATYPE_Video, GUID_NULL};
    ASSERT_EQ(Pin().Connect(&peer, &anyVideo), S_OK);
    EXPECT_EQ(peer.offeredSubtypes, (std::vector<GUID>{NumberedSubtype(1), MEDIASUBTYPE_H264}));
    EXPECT_TRUE(IsEqualGUID(Pin().ConnectionType().subtype, MEDIASUBTYPE_H264));
    EXPECT_EQ(peer.References(), 1);
}

// The peer refuses its own AAC type with E_FAIL, which moves the search on to the pin's list and
// H264. The enumerator must be released afterwards, hence the count of 0.
TEST_F(PinConnectionTest, WithoutATypeThePeersListComesBeforeOurOwn)
{
    peer.typeList.Add(MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx));
    Pin().ownTypes.push_back(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo));
    peer.answer = [](const AM_MEDIA_TYPE& type) {
        return IsEqualGUID(type.subtype, MEDIASUBTYPE_H264) ? S_OK : E_FAIL;
    };
    ASSERT_EQ(Pin().Connect(&peer, nullptr), S_OK);
    EXPECT_EQ(peer.offeredSubtypes, (std::vector<GUID>{MEDIASUBTYPE_RAW_AAC1, MEDIASUBTYPE_H264}));
    EXPECT_EQ(peer.typeList.References(), 0);
}

// The peer accepts anything here, so the first offer settles it. AAC would have been that offer in
// the default order.
TEST_F(PinConnectionTest, OwnTypesFirstReversesTheLists)
{
    peer.typeList.Add(MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx));
    Pin().ownTypes.push_back(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo));
    Pin().SetTryOwnTypesFirst(true);
    ASSERT_EQ(Pin().Connect(&peer, nullptr), S_OK);
    EXPECT_EQ(peer.offeredSubtypes, std::vector<GUID>{MEDIASUBTYPE_H264});
}

// The peer's list fails with E_ABORT, then the pin's empty list is tried and yields
// VFW_E_NO_ACCEPTABLE_TYPES. The result of the list tried last replaces the earlier error, so
// E_ABORT is lost.
TEST_F(PinConnectionTest, EmptyOwnListHasTheLastWordWhenThePeersListFailed)
{
    peer.typeList.Add(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo));
    peer.answer = [](const AM_MEDIA_TYPE&) { return E_ABORT; };
    EXPECT_EQ(Pin().Connect(&peer, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_EQ(peer.offeredSubtypes.size(), 1u);
    EXPECT_TRUE(PinIsConnectedTo(nullptr));
}

TEST_F(PinConnectionTest, ListThatCannotBeHadIsPassedOverWithoutItsError)
{
    // The peer can't supply an enumerator. That skips its list instead of ending the negotiation,
    // and the pin's own H264 still connects.
    peer.enumResult = E_ABORT;
    Pin().ownTypes.push_back(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo));
    ASSERT_EQ(Pin().Connect(&peer, nullptr), S_OK);
    EXPECT_EQ(peer.offeredSubtypes, std::vector<GUID>{MEDIASUBTYPE_H264});
}

// The answer at index i is what the peer says to the type at index i of its list.
struct ListCase {
    const char* name;
    std::vector<HRESULT> answers;
    HRESULT expected;
};

// Our own list is empty and comes first, so the peer's list decides.
class TypeListResult : public PinConnectionTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(TypeListResult, FirstTellingErrorOfTheListWins)
{
    const ListCase& c = GetParam();
    for (std::size_t index = 0; index < c.answers.size(); ++index) {
        // The index travels in Data1 of the subtype, where the answer function reads it back to
        // pick the result for that type.
        peer.typeList.Add(MakeType(MEDIATYPE_Video, NumberedSubtype(static_cast<DWORD>(index)), FORMAT_VideoInfo));
    }
    peer.answer = [&](const AM_MEDIA_TYPE& type) { return c.answers[type.subtype.Data1]; };
    // The list tried last gives the result, so the pin's empty list has to come first for the
    // peer's errors to show.
    Pin().SetTryOwnTypesFirst(true);
    EXPECT_EQ(Pin().Connect(&peer, nullptr), c.expected);
    EXPECT_EQ(PinIsConnectedTo(&peer), c.expected == S_OK);
}

// Plain refusals are skipped when looking for an error to report. In {E_FAIL, E_ABORT,
// VFW_E_BUFFER_OVERFLOW} the first is passed over, E_ABORT is kept and the third doesn't replace
// it. A later success wins over a kept error, as {E_ABORT, S_OK} shows.
INSTANTIATE_TEST_SUITE_P(PinCore, TypeListResult,
                         ::testing::Values(ListCase{"EmptyList", {}, VFW_E_NO_ACCEPTABLE_TYPES},
                                           ListCase{"OnlyPlainRefusals",
                                                    {E_FAIL, E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED},
                                                    VFW_E_NO_ACCEPTABLE_TYPES},
                                           ListCase{
                                               "FirstTellingError", {E_FAIL, E_ABORT, VFW_E_BUFFER_OVERFLOW}, E_ABORT},
                                           ListCase{"SuccessAfterErrors", {E_ABORT, S_OK}, S_OK}),
                         [](const auto& info) { return std::string(info.param.name); });

// The enumerator is reset before the first type is read, so a failing reset means that nothing is
// offered. Its error is returned, unlike the error of an enumerator that could not be had.
TEST_F(PinConnectionTest, ListThatCannotResetGivesItsError)
{
    peer.typeList.Add(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo));
    peer.typeList.resetResult = E_ABORT;
    Pin().SetTryOwnTypesFirst(true);
    EXPECT_EQ(Pin().Connect(&peer, nullptr), E_ABORT);
    EXPECT_TRUE(peer.offeredSubtypes.empty());
}

TEST_F(PinConnectionTest, ConnectionThatStandsWithAnotherSuccessEndsTheList)
{
    // FinishConnection may answer any success; trying a further type then
    // would connect the connected pin again.
    peer.typeList.Add(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo));
    peer.typeList.Add(MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx));
    Pin().finishResult = S_FALSE;
    // The S_FALSE from FinishConnection comes out as S_OK, and the audio type behind H264 is not
    // offered.
    ASSERT_EQ(Pin().Connect(&peer, nullptr), S_OK);
    EXPECT_EQ(peer.offeredSubtypes, std::vector<GUID>{MEDIASUBTYPE_H264});
    EXPECT_TRUE(PinIsConnectedTo(&peer));
    EXPECT_EQ(peer.References(), 1);
}

// The peer has already accepted by the time the pin's finishing step fails. It must be told to
// disconnect, or it would stay connected to a pin that has dropped it.
TEST_F(PinConnectionTest, FailedFinishDisconnectsThePeerAgain)
{
    Pin().finishResult = E_ABORT;
    EXPECT_EQ(Pin().Connect(&peer, &video), E_ABORT);
    EXPECT_EQ(peer.disconnects, 1);
    EXPECT_TRUE(PinIsConnectedTo(nullptr));
    EXPECT_EQ(peer.References(), 0);
}

// A peer is an input here just like the pin. ReceiveConnection resets the pin once on this
// refusal, and Connect refuses before it offers a type.
TEST_F(PinConnectionTest, PeerOfTheSameDirectionIsRefused)
{
    FakePeerPin input(PINDIR_INPUT);
    EXPECT_EQ(Pin().ReceiveConnection(&input, &video), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(Pin().resets, 1);
    EXPECT_EQ(Pin().Connect(&input, &video), VFW_E_INVALID_DIRECTION);
    EXPECT_TRUE(input.offeredSubtypes.empty());
    EXPECT_TRUE(PinIsConnectedTo(nullptr));
    EXPECT_EQ(input.References(), 0);
}

// Both ways of connecting are refused, whichever side starts. The existing connection stays and no
// reference to the second peer is kept.
TEST_F(PinConnectionTest, ConnectedPinRefusesAnotherConnection)
{
    ASSERT_EQ(Pin().ReceiveConnection(&peer, &video), S_OK);
    FakePeerPin other;
    EXPECT_EQ(Pin().ReceiveConnection(&other, &video), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(Pin().Connect(&other, &video), VFW_E_ALREADY_CONNECTED);
    EXPECT_TRUE(PinIsConnectedTo(&peer));
    EXPECT_EQ(other.References(), 0);
}

TEST_F(PinConnectionTest, ConnectingWaitsForTheStoppedFilterUnlessAllowed)
{
    ASSERT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(Pin().ReceiveConnection(&peer, &video), VFW_E_NOT_STOPPED);
    EXPECT_EQ(Pin().Connect(&peer, &video), VFW_E_NOT_STOPPED);
    EXPECT_TRUE(PinIsConnectedTo(nullptr));

    // The flag lifts the stopped-filter rule for connecting; the filter is still paused when the
    // connection succeeds.
    Pin().SetCanReconnectWhenActive(true);
    EXPECT_EQ(Pin().ReceiveConnection(&peer, &video), S_OK);
    // Disconnecting is refused while paused, whatever the flag.
    EXPECT_EQ(Pin().Disconnect(), VFW_E_NOT_STOPPED);
    filter->Stop();
}

// Pairs the pin's answer to the offered type with the result of its finishing step, as
// ReceiveConnection sees them.
struct ReceiveCase {
    const char* name;
    HRESULT ourAnswer;
    HRESULT finishAnswer;
    HRESULT expected;
};

class ReceiveConnectionAnswers : public PinConnectionTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveConnectionAnswers, ConnectOnlyWhenAcceptedAndFinished)
{
    const ReceiveCase& c = GetParam();
    Pin().accept = [&](const AM_MEDIA_TYPE*) { return c.ourAnswer; };
    Pin().finishResult = c.finishAnswer;
    EXPECT_EQ(Pin().ReceiveConnection(&peer, &video), c.expected);
    EXPECT_EQ(PinIsConnectedTo(&peer), c.expected == S_OK);
    EXPECT_EQ(peer.References(), c.expected == S_OK ? 1 : 0);
    // Success leaves the pin without a reset, a refusal resets it exactly once, whether the type
    // check or the finishing step failed.
    EXPECT_EQ(Pin().resets, c.expected == S_OK ? 0 : 1);
}

// The type check accepts on S_OK alone, so S_FALSE there is a refusal. The finishing step accepts
// any success, so S_FALSE there connects and is reported as S_OK.
INSTANTIATE_TEST_SUITE_P(PinCore, ReceiveConnectionAnswers,
                         ::testing::Values(ReceiveCase{"Accepted", S_OK, S_OK, S_OK},
                                           ReceiveCase{"FinishedWithOtherSuccess", S_OK, S_FALSE, S_OK},
                                           ReceiveCase{"FinishFailed", S_OK, E_ABORT, E_ABORT},
                                           ReceiveCase{"OtherSuccessRefuses", S_FALSE, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
                                           ReceiveCase{"FailRefuses", E_FAIL, S_OK, VFW_E_TYPE_NOT_ACCEPTED},
                                           ReceiveCase{"InvalidArgRefuses", E_INVALIDARG, S_OK,
                                                       VFW_E_TYPE_NOT_ACCEPTED},
                                           ReceiveCase{"OtherErrorUnchanged", E_ABORT, S_OK, E_ABORT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PinConnectionTest, DisconnectAnswers)
{
    // Disconnecting an unconnected pin is no error: S_FALSE says there was nothing to do, and the
    // pin isn't reset.
    EXPECT_EQ(Pin().Disconnect(), S_FALSE);
    EXPECT_EQ(Pin().resets, 0);

    ASSERT_EQ(Pin().ReceiveConnection(&peer, &video), S_OK);
    // Lives in the test body and so is destroyed before the filter of the fixture. The pin has to
    // let go of it in the last Disconnect, or it would hold a dangling pointer.
    FakeAllocator allocator;
    ASSERT_EQ(Pin().NotifyAllocator(&allocator, FALSE), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(Pin().Disconnect(), VFW_E_NOT_STOPPED);
    filter->Stop();

    // The allocator is decommitted before the connection is given up. If that fails, its error is
    // returned and the pin stays connected, so the same call can succeed later, as it does below.
    allocator.decommitResult = E_ABORT;
    EXPECT_EQ(Pin().Disconnect(), E_ABORT);
    EXPECT_TRUE(PinIsConnectedTo(&peer));

    allocator.decommitResult = S_OK;
    ASSERT_EQ(Pin().Disconnect(), S_OK);
    EXPECT_TRUE(PinIsConnectedTo(nullptr));
    EXPECT_EQ(peer.References(), 0);
    EXPECT_EQ(allocator.References(), 0);
    // The agreed type stays until the next connection replaces it.
    EXPECT_TRUE(IsEqualGUID(Pin().ConnectionType().subtype, MEDIASUBTYPE_H264));
}

TEST_F(PinConnectionTest, UnconnectedPinReportsNoPeerAndAnEmptyType)
{
    // Starts out non-null to show that the failed call clears it.
    IPin* connected = &peer;
    EXPECT_EQ(Pin().ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(connected, nullptr);

    // Filled with other values, such as a sample size of 77, so the empty type must really be
    // written over them. It has no block, so overwriting it leaks nothing.
    AM_MEDIA_TYPE type = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx);
    type.lSampleSize = 77;
    EXPECT_EQ(Pin().ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
    EXPECT_TRUE(IsEqualGUID(type.majortype, GUID_NULL));
    EXPECT_EQ(type.lSampleSize, 1u);
    EXPECT_EQ(type.bFixedSizeSamples, TRUE);
    EXPECT_EQ(type.cbFormat, 0u);
}

// These checks come before anything else, so the pin isn't reset, whereas a refused direction does
// reset it. Connect with a null type is missing from the list because there it is valid and means
// that the type lists are tried.
TEST_F(PinConnectionTest, NullArgumentsAreRefused)
{
    EXPECT_EQ(Pin().Connect(nullptr, &video), E_POINTER);
    EXPECT_EQ(Pin().ReceiveConnection(nullptr, &video), E_POINTER);
    EXPECT_EQ(Pin().ReceiveConnection(&peer, nullptr), E_POINTER);
    EXPECT_EQ(Pin().ConnectedTo(nullptr), E_POINTER);
    EXPECT_EQ(Pin().ConnectionMediaType(nullptr), E_POINTER);
    EXPECT_EQ(peer.References(), 0);
    EXPECT_EQ(Pin().resets, 0);
}

} // namespace
} // namespace orvelle::test
