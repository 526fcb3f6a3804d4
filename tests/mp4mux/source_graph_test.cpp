// The source filter and the graph against a recording sink: connection and
// allocator, timed samples from one streaming thread per stream, end of
// stream, and every way a delivery can end.
#include "framework/owned_object.h"
#include "tools/mp4mux/audio_input.h"
#include "tools/mp4mux/mux_graph.h"
#include "tools/mp4mux/source_filter.h"
#include "tools/mp4mux/stream_formats.h"
#include "tools/mp4mux/video_input.h"

#include "tests/mp4mux/recording_sink.h"
#include "tests/mp4mux/stream_fixtures.h"
#include "tests/support/fifo_writer.h"
#include "tests/support/media.h"
#include "tools/mp4mux/input_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvelle::test {
namespace {

// Every test ends with as many live objects as it began with: the graph
// undoes the connections through which source and sink hold each other.
class SourceGraphTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone, so the rig, its filters and the graph must all
    // have been freed by then; a reference left unreleased shows up here as a higher count.
    ~SourceGraphTest() override { EXPECT_EQ(LiveObjectCount(), liveAtStart); }

private:
    // Taken while the fixture is constructed, before the test body creates anything, so only what
    // the test itself leaves behind changes the comparison.
    LONG liveAtStart = LiveObjectCount();
};

// A stream that never ends: the same small unit again and again.
class EndlessStream final : public ElementaryStream {
public:
    // Keeps a reference to the type, not a copy, so the caller's record must outlive the stream.
    explicit EndlessStream(const AM_MEDIA_TYPE& type) : type(type) {}
    ReadStatus NextUnit(StreamUnit& unit) override
    {
        // Units follow each other without a gap: unit 0 runs from 0 to 10, unit 1 from 10 to 20,
        // in 100 ns units. The same eight bytes serve every unit.
        unit = {bytes, static_cast<REFERENCE_TIME>(count) * 10, static_cast<REFERENCE_TIME>(count + 1) * 10, true};
        ++count;
        return ReadStatus::Ready;
    }
    const std::string& Error() const override { return error; }
    bool OutOfMemory() const override { return false; }
    void CancelReads() override {}
    void ObserveWaits(DataWaitObserver*) override {}
    uint64_t BytesRead() const override { return count * sizeof(bytes); }
    uint64_t TotalBytes() const override { return 0; }
    const AM_MEDIA_TYPE& MediaType() const override { return type; }
    std::size_t ExpectedLargestUnit() const override { return sizeof(bytes); }
    uint64_t UnitCount() const override { return count; }
    REFERENCE_TIME Duration() const override { return 0; }

private:
    const AM_MEDIA_TYPE& type;
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint64_t count = 0;
    std::string error;
};

// The members depend on each other in declaration order: the source reads from the copied bytes
// and the video input reads from the source. Reordering them would hand out references to members
// not yet constructed.
struct OpenedVideo {
    // Opens the input at once, because the rig needs the stream's media type when it connects. The
    // source gives its bytes in pieces of 1000, so a larger stream takes several reads.
    explicit OpenedVideo(const Bytes& data, FrameRate rate = {25, 1})
        : bytes(data), source(bytes, 1000), video(source, "v.h264", bytes.size(), rate, 0)
    {
        // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot
        // stand in a constructor.
        EXPECT_EQ(video.Open(), S_OK) << video.Error();
    }
    Bytes bytes;
    MemoryByteSource source;
    VideoInput video;
};

// Built in the same dependent order as the video helper: bytes, then the source over them, then
// the input, which is already open when the constructor returns.
struct OpenedAudio {
    explicit OpenedAudio(const Bytes& data) : bytes(data), source(bytes), audio(source, "a.aac", bytes.size(), 0)
    {
        EXPECT_EQ(audio.Open(), S_OK) << audio.Error();
    }
    Bytes bytes;
    MemoryByteSource source;
    AudioInput audio;
};

// A graph with the sink, then the source, each source pin connected to the
// sink pin of the same index.
class Rig {
public:
    // Takes pointers to streams it does not own, so each test declares its inputs before the rig
    // and they are destroyed after it. The sink gets as many pins as there are streams.
    explicit Rig(std::vector<SourceStream> streams)
        : graph(MuxGraph::Create()), sink(new RecordingSink(static_cast<int>(streams.size())))
    {
        // Starts as a failure so that the check below passes only if Create wrote a success code.
        HRESULT result = E_FAIL;
        source = OwnedObject<SourceFilter>(SourceFilter::Create(streams, &result));
        EXPECT_EQ(result, S_OK);
        EXPECT_EQ(graph->AddFilter(sink->BaseFilter(), OLESTR("sink")), S_OK);
        EXPECT_EQ(graph->AddFilter(source->BaseFilter(), OLESTR("source")), S_OK);
        for (size_t i = 0; i < streams.size(); ++i) {
            // The result is stored and not checked here; a test that depends on the connection
            // asserts on it. The type passed is the stream's own, so no negotiation over other
            // types is needed.
            connected.push_back(graph->ConnectDirect(Output(i).PinInterface(), Input(i).PinInterface(),
                                                     &streams[i].stream->MediaType()));
        }
    }

    StreamOutputPin& Output(size_t i) { return source->Pin(static_cast<LONG>(i)); }
    RecordingPin& Input(size_t i) { return sink->Pin(static_cast<int>(i)); }

    // Runs until an event ends the run, then stops.
    void RunToEnd()
    {
        // A failed ASSERT leaves only this method, and the test body carries on with its own
        // checks. Stop comes before any look at the samples, because until then the streaming
        // threads may still be adding to them.
        ASSERT_EQ(graph->Run(), S_OK);
        ASSERT_TRUE(graph->WaitForEnd(60000));
        ASSERT_EQ(graph->Stop(), S_OK);
    }

    // Destroyed in reverse order: the source first, then the sink, and the graph last.
    OwnedObject<MuxGraph> graph;
    OwnedObject<RecordingSink> sink;
    OwnedObject<SourceFilter> source;
    std::vector<HRESULT> connected;
};

// Runs six pictures through one pin and checks the buffers, times, flags, bytes, progress counters
// and events of a delivery that ends normally.
TEST_F(SourceGraphTest, DeliversEveryAccessUnitTimedThenEndsTheStream)
{
    const FrameRate rate{30000, 1001};
    OpenedVideo input(TinyH264Stream("IPPIPP"), rate);
    Rig rig({{OLESTR("Video"), &input.video}});
    ASSERT_EQ(rig.connected[0], S_OK);
    ALLOCATOR_PROPERTIES properties{};
    IMemAllocator* allocator = nullptr;
    // GetAllocator hands over a reference of its own, which is released as soon as the properties
    // have been read.
    ASSERT_EQ(rig.Input(0).GetAllocator(&allocator), S_OK);
    ASSERT_EQ(allocator->GetProperties(&properties), S_OK);
    allocator->Release();
    // At least and not exactly, as an allocator may grant larger buffers than were asked for.
    EXPECT_GE(properties.cbBuffer, static_cast<LONG>(input.video.ExpectedLargestUnit()));

    rig.RunToEnd();
    const std::vector<KeptSample>& samples = rig.Input(0).samples;
    ASSERT_EQ(samples.size(), 6u);
    size_t total = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        total += samples[i].bytes.size();
        // The expected time is worked out from the picture's index, not by adding up a rounded
        // duration. At 30000/1001, picture 3 starts at 1,001,000, while three steps of 333,667
        // would give 1,001,001. Each stop equals the next start, so no gap opens.
        EXPECT_EQ(samples[i].start, FrameStartTime(rate, i)) << i;
        EXPECT_EQ(samples[i].stop, FrameStartTime(rate, i + 1)) << i;
        // In "IPPIPP" the IDR pictures are at 0 and 3.
        EXPECT_EQ(samples[i].sync, i % 3 == 0) << i;
        EXPECT_EQ(samples[i].discontinuity, i == 0) << i;
    }
    // The sample sizes add up to the whole input, so the parameter sets and start codes were
    // delivered too, with nothing dropped between units.
    EXPECT_EQ(total, input.bytes.size());
    // The second sample must be exactly the bytes that follow the first one in the input, which
    // pins down where the units are divided.
    EXPECT_EQ(samples[1].bytes,
              Bytes(input.bytes.begin() + static_cast<long>(samples[0].bytes.size()),
                    input.bytes.begin() + static_cast<long>(samples[0].bytes.size() + samples[1].bytes.size())));
    EXPECT_EQ(rig.Input(0).endOfStreams, 1);
    EXPECT_EQ(rig.Output(0).Outcome().end, DeliveryEnd::Completed);
    EXPECT_EQ(rig.Output(0).Progress().unitsDelivered.load(), 6u);
    EXPECT_EQ(rig.Output(0).Progress().bytesRead.load(), input.bytes.size());
    const GraphEvents events = rig.graph->Events();
    EXPECT_TRUE(events.complete);
    EXPECT_FALSE(events.aborted);
    EXPECT_FALSE(events.streamStopped);
}

// Streams of unequal length, 0.8 s of video and about 4.3 s of audio, must both finish: the sink
// posts completion only when each connected pin has ended.
TEST_F(SourceGraphTest, VideoAndAudioStreamFromThreadsOfTheirOwn)
{
    OpenedVideo video(TinyH264Stream("IPPPPPPPPPIPPPPPPPPP"));
    OpenedAudio audio(TinyAdtsStream(200));
    Rig rig({{OLESTR("Video"), &video.video}, {OLESTR("Audio"), &audio.audio}});
    ASSERT_EQ(rig.connected, (std::vector<HRESULT>{S_OK, S_OK}));
    rig.RunToEnd();
    // The run ends at the first EC_COMPLETE; Stop waited for both threads.
    EXPECT_EQ(rig.Output(0).Outcome().end, DeliveryEnd::Completed);
    EXPECT_EQ(rig.Output(1).Outcome().end, DeliveryEnd::Completed);
    EXPECT_EQ(rig.Input(0).samples.size(), 20u);
    ASSERT_EQ(rig.Input(1).samples.size(), 200u);
    // Frame 199 has a payload of 100 + 199 = 299 bytes; the seven header bytes of its ADTS framing
    // are not in the sample.
    EXPECT_EQ(rig.Input(1).samples[199].bytes.size(), 299u);
    // The last frame ends where the stream ends, so the sample times cover the whole duration.
    EXPECT_EQ(rig.Input(1).samples[199].stop, audio.audio.Duration());
    EXPECT_EQ(rig.Input(0).endOfStreams + rig.Input(1).endOfStreams, 2);
}

TEST_F(SourceGraphTest, EnlargesTheBuffersForAUnitLargerThanExpected)
{
    // A 16x16 picture needs under 20 KB uncompressed; the second has 200 KB.
    Bytes stream = TinyH264Stream("I");
    // Carries no parameter sets of its own: its slices use those at the head of the stream it is
    // appended to.
    AnnexBStream large;
    large.Add(SliceUnit(1, 0, kSliceP, 200000));
    // A small picture after the large one shows that delivery goes on once the buffers have grown.
    large.Add(SliceUnit(5, 0, kSliceI));
    stream.insert(stream.end(), large.Data().begin(), large.Data().end());
    OpenedVideo input(stream);
    // The precondition of the test: were the expected size already 200,000 or more, no buffer
    // would have to grow.
    ASSERT_LT(input.video.ExpectedLargestUnit(), 200000u);
    // Noted before the run, so that the later comparison is with the size known when the pins
    // connected.
    const std::size_t expected = input.video.ExpectedLargestUnit();
    Rig rig({{OLESTR("Video"), &input.video}});
    rig.RunToEnd();
    const std::vector<KeptSample>& samples = rig.Input(0).samples;
    ASSERT_EQ(samples.size(), 3u);
    // More than 200,000, because the start code and headers come on top of the slice data.
    EXPECT_GT(samples[1].bytes.size(), 200000u);
    EXPECT_GE(samples[1].bufferSize, static_cast<LONG>(samples[1].bytes.size()));
    EXPECT_GT(static_cast<std::size_t>(samples[1].bufferSize), expected);
    EXPECT_EQ(rig.Output(0).Outcome().end, DeliveryEnd::Completed);
}

// The fourth picture names a parameter set that the stream lacks. Open still succeeds, since the
// pictures before it are good, and the failure comes only while streaming.
TEST_F(SourceGraphTest, AStreamThatTurnsBadEndsTheDeliveryAndPostsAStreamError)
{
    OpenedVideo input(TinyH264Stream("IPPXP"));
    Rig rig({{OLESTR("Video"), &input.video}});
    rig.RunToEnd();
    EXPECT_EQ(rig.Output(0).Outcome().end, DeliveryEnd::InputFailed);
    // rfind with position 0 matches only at the start of the text, so this checks the prefix and
    // leaves the byte offset open.
    EXPECT_EQ(input.video.Error().rfind("v.h264: the slice header at byte ", 0), 0u) << input.video.Error();
    // Three good pictures come before the bad one. How many of them were delivered is left open,
    // because a unit is complete only once the next has begun, and here the next one is what
    // fails.
    EXPECT_LE(rig.Input(0).samples.size(), 3u);
    // A failed input does not end the stream at the sink, so the sink posts no completion and the
    // error event alone ends the run.
    EXPECT_EQ(rig.Input(0).endOfStreams, 0);
    const GraphEvents events = rig.graph->Events();
    EXPECT_TRUE(events.streamStopped);
    EXPECT_EQ(events.streamResult, HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_FALSE(events.complete);
}

// Built on the common fixture, so the count of live objects is checked again for each answer.
class RefusedSamples : public SourceGraphTest, public ::testing::WithParamInterface<HRESULT> {};

TEST_P(RefusedSamples, EndTheDeliveryWithTheAnswerPosted)
{
    OpenedAudio input(TinyAdtsStream(20));
    Rig rig({{OLESTR("Audio"), &input.audio}});
    // Set before Run, since the streaming thread reads both fields as samples arrive.
    rig.Input(0).refuseAfter = 5;
    rig.Input(0).refusal = GetParam();
    rig.RunToEnd();
    EXPECT_EQ(rig.Input(0).samples.size(), 5u);
    // Five samples are kept and the sixth is refused. The count stays at 6 of the 20 frames, so
    // nothing more is sent after the first refusal.
    EXPECT_EQ(rig.Input(0).ReceivedCount(), 6u);
    EXPECT_EQ(rig.Output(0).Outcome().end, DeliveryEnd::Refused);
    EXPECT_EQ(rig.Output(0).Outcome().result, GetParam());
    const GraphEvents events = rig.graph->Events();
    EXPECT_TRUE(events.streamStopped);
    EXPECT_EQ(events.streamResult, GetParam());
}

// S_FALSE is a success code, so a delivery that tested only for failure would carry on past it. It
// must end the delivery just as the two errors do.
INSTANTIATE_TEST_SUITE_P(Answers, RefusedSamples, ::testing::Values(S_FALSE, E_FAIL, VFW_E_RUNTIME_ERROR));

// Stops the graph in the middle of a stream that has no end, so only Stop can finish the delivery.
TEST_F(SourceGraphTest, StopEndsADeliveryUnderWayWithoutAnEvent)
{
    MediaTypeRecord type;
    ASSERT_EQ(MakeAudioType(AacConfiguration{2, 3, 2, 48000, 2, {0x11, 0x90}}, type), S_OK);
    EndlessStream endless(type);
    Rig rig({{OLESTR("Audio"), &endless}});
    // The event is set at the fiftieth sample, which proves that delivery is well under way before
    // the stop.
    rig.Input(0).reachAt = 50;
    ASSERT_EQ(rig.graph->Run(), S_OK);
    ASSERT_EQ(WaitForSingleObject(rig.Input(0).ReachedEvent(), 60000), WAIT_OBJECT_0);
    // A timeout of 0 only polls: samples are flowing, yet no ending event has been posted.
    EXPECT_FALSE(rig.graph->WaitForEnd(0));
    ASSERT_EQ(rig.graph->Stop(), S_OK);
    EXPECT_EQ(rig.Output(0).Outcome().end, DeliveryEnd::Stopped);
    // The thread keeps sending between the event and the stop, so there may be more than 50.
    EXPECT_GE(rig.Input(0).samples.size(), 50u);
    EXPECT_EQ(rig.Input(0).endOfStreams, 0);
    const GraphEvents events = rig.graph->Events();
    EXPECT_FALSE(events.streamStopped);
    EXPECT_FALSE(events.complete);
}

TEST_F(SourceGraphTest, AnOutputPinConnectsWithItsOwnTypeOnly)
{
    OpenedVideo video(TinyH264Stream("IP"));
    OpenedAudio audio(TinyAdtsStream(2));
    Rig rig({{OLESTR("Video"), &video.video}});
    // The sink would take audio, but the video pin offers none.
    const HRESULT connected =
        rig.graph->ConnectDirect(rig.Output(0).PinInterface(), rig.Input(0).PinInterface(), &audio.audio.MediaType());
    // The refusal is for the existing connection, before the type can matter; the pins must be
    // parted to test the type itself.
    EXPECT_EQ(connected, VFW_E_ALREADY_CONNECTED);
    // Disconnect parts one pin at a time, so both ends need a call before they can be joined
    // again.
    ASSERT_EQ(rig.graph->Disconnect(rig.Input(0).PinInterface()), S_OK);
    ASSERT_EQ(rig.graph->Disconnect(rig.Output(0).PinInterface()), S_OK);
    EXPECT_EQ(
        rig.graph->ConnectDirect(rig.Output(0).PinInterface(), rig.Input(0).PinInterface(), &audio.audio.MediaType()),
        VFW_E_TYPE_NOT_ACCEPTED);
    // Without a type the pin proposes its own.
    EXPECT_EQ(rig.graph->ConnectDirect(rig.Output(0).PinInterface(), rig.Input(0).PinInterface(), nullptr), S_OK);
    // ConnectionMediaType fills in a copy whose format block belongs to the caller, hence the
    // release at the end.
    AM_MEDIA_TYPE agreed{};
    ASSERT_EQ(rig.Input(0).ConnectionMediaType(&agreed), S_OK);
    EXPECT_EQ(agreed.subtype, MEDIASUBTYPE_H264);
    ReleaseContents(agreed);
}

TEST_F(SourceGraphTest, GraphKeepsItsMembersByNameAndRefusesDuplicates)
{
    OwnedObject<MuxGraph> graph(MuxGraph::Create());
    OwnedObject<RecordingSink> first(new RecordingSink(1));
    OwnedObject<RecordingSink> second(new RecordingSink(1));
    ASSERT_EQ(graph->AddFilter(first->BaseFilter(), OLESTR("first")), S_OK);
    // The name is new, so the refusal is for the filter itself, which is already in the graph.
    EXPECT_EQ(graph->AddFilter(first->BaseFilter(), OLESTR("again")), E_INVALIDARG);
    ASSERT_EQ(graph->AddFilter(second->BaseFilter(), OLESTR("second")), S_OK);
    EXPECT_EQ(graph->AddFilter(nullptr, OLESTR("none")), E_POINTER);

    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph->FindFilterByName(OLESTR("second"), &found), S_OK);
    EXPECT_EQ(found, second->BaseFilter());
    // The lookup added a reference for the caller. The pointer keeps its old value after this, so
    // the null check below shows that a failed lookup clears it.
    found->Release();
    EXPECT_EQ(graph->FindFilterByName(OLESTR("third"), &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);

    FILTER_INFO info{};
    ASSERT_EQ(first->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::basic_string<WCHAR>(info.achName), std::basic_string<WCHAR>(OLESTR("first")));
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph.Get()));
    // QueryFilterInfo returns the graph with a reference added; keeping it would leave the graph
    // alive when the test ends.
    info.pGraph->Release();

    ASSERT_EQ(graph->RemoveFilter(first->BaseFilter()), S_OK);
    EXPECT_EQ(graph->RemoveFilter(first->BaseFilter()), VFW_E_NOT_FOUND);
    ASSERT_EQ(first->QueryFilterInfo(&info), S_OK);
    // The structure still held the graph from the first query, so null here was written by the
    // second one.
    EXPECT_EQ(info.pGraph, nullptr);
    // Outside the graph the filter has no event sink.
    EXPECT_EQ(first->PostEvent(EC_COMPLETE, 0, 0), E_NOTIMPL);
}

TEST_F(SourceGraphTest, GraphKeepsTheFirstCodeOfEachKindAndWakesOnlyForTheEndingEvents)
{
    OwnedObject<MuxGraph> graph(MuxGraph::Create());
    EXPECT_FALSE(graph->WaitForEnd(0));
    graph->Notify(0x0D, 0, 0); // EC_CLOCK_CHANGED: not an end
    EXPECT_FALSE(graph->WaitForEnd(0));
    // Two aborts in a row: the first, 0x80040302, must survive the second. On a 64-bit build these
    // constants widen to positive values while E_FAIL below widens to a negative one, and both
    // must narrow back to the right HRESULT.
    graph->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(0x80040302), 0);
    graph->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(0x80040301), 0);
    EXPECT_TRUE(graph->WaitForEnd(0));
    // Posted after the aborts, yet recorded: each kind of event keeps its own first code, here
    // E_FAIL and not the later S_FALSE.
    graph->Notify(EC_STREAM_ERROR_STOPPED, E_FAIL, 0);
    graph->Notify(EC_STREAM_ERROR_STOPPED, S_FALSE, 0);
    const GraphEvents events = graph->Events();
    EXPECT_TRUE(events.aborted);
    EXPECT_EQ(events.abortResult, static_cast<HRESULT>(0x80040302));
    EXPECT_TRUE(events.streamStopped);
    EXPECT_EQ(events.streamResult, E_FAIL);
    EXPECT_FALSE(events.complete);
}

// Waits, as long as a slow machine may need, for the pin to have received
// `count` samples; false when it never does.
bool Received(RecordingPin& pin, std::size_t count)
{
    // A steady clock, so a change of the system time cannot shorten or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls the atomic counter only; the list of samples may not be read while the streaming
    // thread is adding to it.
    while (pin.ReceivedCount() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An input behind a FIFO that the test writes, as a live encoder would.
struct LiveInput {
    // The writer is constructed first because the file opens the writer's path.
    explicit LiveInput(const char* name) : writer(OutputDirectory("source_graph") / name)
    {
        std::string problem;
        EXPECT_TRUE(file.Open(writer.Path().string(), problem)) << problem;
    }
    FifoWriter writer;
    InputFile file;
};

// Each access unit goes out as soon as the first NAL unit of the next one
// has come (its header and, for a slice, first_mb_in_slice), not once some
// buffer has filled, and the last once the writer closes.
TEST_F(SourceGraphTest, ALiveVideoInputDeliversEachAccessUnitOnceTheNextBegins)
{
    AnnexBStream stream;
    // The first access unit begins at its SPS, so that index is noted and not the one of its
    // slice. Each later unit is a single P slice, from 40 to 44 bytes of data, so no two are
    // alike.
    std::vector<size_t> starts{stream.Add(BaselineSps(1, 1))};
    stream.Add(PpsUnit());
    stream.Add(SliceUnit(5, 0, kSliceI, 40));
    for (int i = 0; i < 5; ++i) {
        starts.push_back(stream.Add(SliceUnit(1, 0, kSliceP, 40 + static_cast<size_t>(i))));
    }
    // Each piece ends inside the next access unit: its start code, header
    // byte and the byte that holds first_mb_in_slice.
    constexpr size_t into = 6;
    const Bytes& bytes = stream.Data();
    std::vector<size_t> cuts;
    for (size_t i = 1; i < starts.size(); ++i) {
        // Six units give six cuts: five that lie 6 bytes into units 1 to 5, then the end of the
        // stream.
        cuts.push_back(stream.StartOf(starts[i]) + into);
    }
    cuts.push_back(bytes.size());

    LiveInput live("video.fifo");
    VideoInput video(live.file, "v.h264", 0, FrameRate{25, 1}, 0);
    // Written before Open, which reads on this same thread and would otherwise wait for data that
    // nobody could send. It holds the whole first unit and the first 6 bytes of the second.
    live.writer.Write(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cuts[0])));
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    Rig rig({{OLESTR("Video"), &video}});
    ASSERT_EQ(rig.graph->Run(), S_OK);
    for (size_t k = 1; k < cuts.size(); ++k) {
        ASSERT_TRUE(Received(rig.Input(0), k)) << "access unit " << k - 1 << " waits for more than the next start";
        // Exactly k, not merely at least: the unit whose first bytes have just come must still be
        // held back.
        EXPECT_EQ(rig.Input(0).ReceivedCount(), k);
        live.writer.Write(
            Bytes(bytes.begin() + static_cast<long>(cuts[k - 1]), bytes.begin() + static_cast<long>(cuts[k])));
    }
    // Waits until the written bytes have been taken up, so the count below is not low merely
    // because data is still on its way.
    ASSERT_TRUE(live.writer.Drained(30));
    EXPECT_EQ(rig.Input(0).ReceivedCount(), starts.size() - 1) << "the last one waits for the end of the stream";
    live.writer.Close();
    ASSERT_TRUE(rig.graph->WaitForEnd(30000));
    ASSERT_EQ(rig.graph->Stop(), S_OK);
    ASSERT_EQ(rig.Input(0).samples.size(), starts.size());
    EXPECT_EQ(rig.Input(0).samples.back().bytes,
              Bytes(bytes.begin() + static_cast<long>(stream.StartOf(starts.back())), bytes.end()));
    EXPECT_EQ(rig.Output(0).Outcome().end, DeliveryEnd::Completed);
}

// An ADTS frame goes out once its last byte has come.
TEST_F(SourceGraphTest, ALiveAudioInputDeliversEachFrameOnceItIsWhole)
{
    const Bytes bytes = TinyAdtsStream(6);
    std::vector<size_t> ends;
    for (size_t i = 0, end = 0; i < 6; ++i) {
        // The ends are running totals of header plus payload: 107, then 215, then 324.
        end += 7 + 100 + i;
        ends.push_back(end);
    }
    LiveInput live("audio.fifo");
    AudioInput audio(live.file, "a.aac", 0, 0);
    // One whole frame is enough for Open to learn the configuration.
    live.writer.Write(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(ends[0])));
    ASSERT_EQ(audio.Open(), S_OK) << audio.Error();
    Rig rig({{OLESTR("Audio"), &audio}});
    ASSERT_EQ(rig.graph->Run(), S_OK);
    for (size_t k = 1; k < ends.size(); ++k) {
        ASSERT_TRUE(Received(rig.Input(0), k)) << "frame " << k - 1;
        live.writer.Write(
            Bytes(bytes.begin() + static_cast<long>(ends[k - 1]), bytes.begin() + static_cast<long>(ends[k])));
    }
    // An ADTS header states the frame's length, so the last frame needs neither a successor nor
    // the end of the stream, unlike the last video unit.
    ASSERT_TRUE(Received(rig.Input(0), ends.size())) << "the last frame, without the writer's close";
    live.writer.Close();
    ASSERT_TRUE(rig.graph->WaitForEnd(30000));
    ASSERT_EQ(rig.graph->Stop(), S_OK);
    EXPECT_EQ(rig.Input(0).samples.size(), ends.size());
    EXPECT_EQ(rig.Input(0).endOfStreams, 1);
}

// A live input that has nothing yet holds the other stream up no more than
// one that has ended; a stop ends its wait for data.
TEST_F(SourceGraphTest, AStarvingLiveInputHoldsTheOtherStreamNotUpAndAStopEndsItsWait)
{
    LiveInput live("starving.fifo");
    AudioInput audio(live.file, "a.aac", 0, 0);
    const Bytes first = TinyAdtsStream(1);
    // One frame and no more, with the writer left open, so the audio thread is left waiting in a
    // read.
    live.writer.Write(first);
    ASSERT_EQ(audio.Open(), S_OK) << audio.Error();
    // Thirty pictures at 25 per second. Were the silent audio counted as merely behind, the video
    // would be held after about half a second, some 13 pictures in.
    OpenedVideo video(TinyH264Stream("IPPPPPPPPPIPPPPPPPPPIPPPPPPPPP"));
    Rig rig({{OLESTR("Video"), &video.video}, {OLESTR("Audio"), &audio}});
    ASSERT_EQ(rig.graph->Run(), S_OK);
    ASSERT_TRUE(Received(rig.Input(0), 30)) << "1.2 s of video, past the half second the audio is at";
    EXPECT_EQ(rig.Input(1).ReceivedCount(), 1u);
    // Must break off the pending read: Stop waits for the streaming threads, and the audio thread
    // would otherwise never return.
    ASSERT_EQ(rig.graph->Stop(), S_OK);
    EXPECT_EQ(rig.Output(1).Outcome().end, DeliveryEnd::Stopped);
}

// Files, read as fast as they can be, reach the sink by time: neither stream
// more than half a second (and a unit) ahead of the other, the video first.
TEST_F(SourceGraphTest, StreamsReachTheSinkInStepByTimeTheVideoFirst)
{
    std::string pictures;
    for (int second = 0; second < 10; ++second) {
        // One second of video at 25 pictures per second, so 250 pictures in all. The 470 audio
        // frames of 1024 samples at 48 kHz last about 10.03 s, nearly the same length.
        pictures += "IPPPPPPPPPPPPPPPPPPPPPPPP";
    }
    OpenedVideo video(TinyH264Stream(pictures.c_str()));
    OpenedAudio audio(TinyAdtsStream(470));
    Rig rig({{OLESTR("Video"), &video.video}, {OLESTR("Audio"), &audio.audio}});
    rig.RunToEnd();
    const std::vector<KeptSample>& videoSamples = rig.Input(0).samples;
    const std::vector<KeptSample>& audioSamples = rig.Input(1).samples;
    ASSERT_EQ(videoSamples.size(), 250u);
    ASSERT_EQ(audioSamples.size(), 470u);
    EXPECT_EQ(videoSamples.front().arrival, 0u);

    struct Arrival {
        bool isVideo;
        REFERENCE_TIME start;
    };
    // Arrival numbers are shared by both pins and start at 0, so the 720 samples fill these slots
    // exactly and restore the order in which they came.
    std::vector<Arrival> arrivals(videoSamples.size() + audioSamples.size());
    for (const KeptSample& sample : videoSamples) {
        arrivals[sample.arrival] = {true, sample.start};
    }
    for (const KeptSample& sample : audioSamples) {
        arrivals[sample.arrival] = {false, sample.start};
    }
    const REFERENCE_TIME lastVideo = videoSamples.back().start;
    const REFERENCE_TIME lastAudio = audioSamples.back().start;
    // Both fronts start at 0, so a stream that has sent nothing yet counts as standing at the
    // beginning.
    REFERENCE_TIME videoFront = 0;
    REFERENCE_TIME audioFront = 0;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        (arrivals[i].isVideo ? videoFront : audioFront) = arrivals[i].start;
        // Until a stream has sent its last unit, the other keeps within the lead of it.
        if (videoFront < lastVideo && audioFront < lastAudio) {
            // The 400,000 on top of the lead is 40 ms, one picture at 25 per second and the longer
            // of the two unit lengths; an audio frame lasts about 21 ms.
            EXPECT_LE(std::max(videoFront, audioFront) - std::min(videoFront, audioFront),
                      InterleaveGate::Lead + 400'000)
                << "arrival " << i;
        }
    }
}

} // namespace
} // namespace orvelle::test
