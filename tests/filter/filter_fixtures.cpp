/*
 * Plays the surroundings of a muxer filter: a source pin pushes samples into its input pins while
 * a clock blocks its worker, so a test decides when the worker moves on. A recording goes through
 * connecting, naming the output, running, delivering and stopping, and a further run needs Commit
 * first. ConnectTo must have succeeded before Commit or Deliver, which use the pointers it stores.
 * The worker records its waits in the clock and the test thread reads them, so one mutex guards
 * the clock's list and counters.
 */
#include "tests/filter/filter_fixtures.h"

#include "platform/hresult_checks.h"
#include "tests/core/format_headers.h"
#include "tests/support/run_folder.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace orvelle::test {

namespace {

// Only against a hang: every wait in these suites ends in milliseconds.
constexpr auto HangBound = std::chrono::seconds(60);

} // namespace

DWORD HeldClock::WaitForStop(HANDLE stopEvent, DWORD milliseconds)
{
    {
        // The lock covers only the push. Held across the endless wait below, it would block
        // AwaitTickPeriod and the counters until the stop.
        std::lock_guard guard(lock);
        periods.push_back(milliseconds);
    }
    waited.notify_all();
    const DWORD result = WaitForSingleObject(stopEvent, INFINITE);
    std::lock_guard guard(lock);
    ++stoppedWaits;
    return result;
}

DWORD HeldClock::WaitForStopOrWake(HANDLE stopEvent, HANDLE wakeEvent, DWORD milliseconds)
{
    // The wake event is left out of the wait altogether here, and WaitForStop records the period,
    // so it must not be recorded before this branch. The flag is read without the lock, hence the
    // rule to set it before the run.
    if (!honourWakes) {
        return WaitForStop(stopEvent, milliseconds);
    }
    {
        std::lock_guard guard(lock);
        periods.push_back(milliseconds);
    }
    waited.notify_all();
    // Stop comes first because WaitForMultipleObjects reports the lowest signalled index: when
    // both events are set, the wait counts as stopped, not as woken.
    const HANDLE events[] = {stopEvent, wakeEvent};
    const DWORD result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    std::lock_guard guard(lock);
    if (result == WAIT_OBJECT_0 + 1) {
        ++wakes;
    } else {
        ++stoppedWaits;
    }
    return result;
}

std::size_t HeldClock::WakeCount() const
{
    std::lock_guard guard(lock);
    return wakes;
}

DWORD HeldClock::AwaitTickPeriod(std::size_t run) const
{
    std::unique_lock guard(lock);
    // The predicate also finds a period recorded before this call, so an early notification is not
    // lost. Each wait adds one entry: run 1 needs two entries, and the index matches the run
    // number only while each run waits once, which honoured wakes can change.
    if (!waited.wait_for(guard, HangBound, [&] { return periods.size() > run; })) {
        return 0;
    }
    return periods[run];
}

std::size_t HeldClock::WaitCount() const
{
    std::lock_guard guard(lock);
    return periods.size();
}

std::size_t HeldClock::StoppedWaitCount() const
{
    std::lock_guard guard(lock);
    return stoppedWaits;
}

TestMediaType::TestMediaType(const GUID& major, const GUID& sub, const GUID& format, const Bytes& block)
{
    majortype = major;
    subtype = sub;
    formattype = format;
    if (!block.empty()) {
        cbFormat = static_cast<ULONG>(block.size());
        // Format blocks of media types are by convention released with CoTaskMemFree, so the
        // memory has to come from the matching allocator.
        pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(block.size()));
        std::memcpy(pbFormat, block.data(), block.size());
    }
}

Bytes VideoHeaderBytes(const GUID& formatType, REFERENCE_TIME frameDuration, LONG width, LONG height)
{
    if (IsEqualGUID(formatType, FORMAT_VideoInfo2)) {
        return BytesOf(VideoHeader<VIDEOINFOHEADER2>(width, height, frameDuration));
    }
    if (IsEqualGUID(formatType, FORMAT_MPEG2Video)) {
        // Zeroing leaves the sequence header length at 0, so the block describes the picture but
        // carries no parameter sets.
        MPEG2VIDEOINFO info{};
        info.hdr = VideoHeader<VIDEOINFOHEADER2>(width, height, frameDuration);
        return BytesOf(info);
    }
    // Any other format type also gets a VIDEOINFOHEADER, so the block need not match the GUID it
    // is later labelled with.
    return BytesOf(VideoHeader<VIDEOINFOHEADER>(width, height, frameDuration));
}

TestMediaType H264Type(REFERENCE_TIME frameDuration, LONG width, LONG height, const GUID& formatType)
{
    return VideoType(MEDIASUBTYPE_H264, frameDuration, width, height, formatType);
}

TestMediaType VideoType(const GUID& subtype, REFERENCE_TIME frameDuration, LONG width, LONG height,
                        const GUID& formatType)
{
    return TestMediaType(MEDIATYPE_Video, subtype, formatType,
                         VideoHeaderBytes(formatType, frameDuration, width, height));
}

TestMediaType AacType(DWORD samplesPerSecond, WORD channels, const Bytes& configuration)
{
    WAVEFORMATEX header{};
    header.wFormatTag = WAVE_FORMAT_RAW_AAC1;
    header.nChannels = channels;
    header.nSamplesPerSec = samplesPerSecond;
    // cbSize counts only the bytes behind the WAVEFORMATEX: 2 for the default configuration.
    header.cbSize = static_cast<WORD>(configuration.size());
    Bytes block = BytesOf(header);
    block.insert(block.end(), configuration.begin(), configuration.end());
    return TestMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, block);
}

TestMediaType VideoDialectType(const VideoDialect& dialect, const VideoShape& shape)
{
    return TestMediaType(MEDIATYPE_Video, *dialect.subtype, *dialect.formatType, VideoFormatBlock(dialect, shape));
}

TestMediaType AudioDialectType(const AudioDialect& dialect, const AudioShape& shape)
{
    const std::vector<std::uint8_t> block = AudioFormatBlock(dialect, shape);
    return TestMediaType(MEDIATYPE_Audio, *dialect.subtype, block.empty() ? FORMAT_None : FORMAT_WaveFormatEx, block);
}

HRESULT UpstreamPin::ConnectTo(IPin* inputPin, const AM_MEDIA_TYPE& type, LONG bufferSize, LONG buffers)
{
    RETURN_IF_FAILED(inputPin->ReceiveConnection(this, &type));
    input = inputPin;
    ComPtr<IMemInputPin> transport;
    RETURN_IF_FAILED(input->QueryInterface(IID_IMemInputPin, transport.PutVoid()));
    memInput = transport.Get();
    RETURN_IF_FAILED(memInput->GetAllocator(allocator.Put()));
    // The fields are count, size, alignment and prefix, so the first two stand in the reverse
    // order of the parameters. The defaults ask for 4 buffers of 65536 bytes.
    ALLOCATOR_PROPERTIES wanted{buffers, bufferSize, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    RETURN_IF_FAILED(allocator->SetProperties(&wanted, &actual));
    RETURN_IF_FAILED(memInput->NotifyAllocator(allocator.Get(), FALSE));
    return allocator->Commit();
}

HRESULT UpstreamPin::Commit()
{
    return allocator->Commit();
}

HRESULT UpstreamPin::Deliver(std::span<const BYTE> bytes, REFERENCE_TIME start, REFERENCE_TIME stop, SampleTimes times,
                             const AM_MEDIA_TYPE* changedType)
{
    ComPtr<IMediaSample> sample;
    // With no flags, GetBuffer waits while all buffers are in use, so a filter that keeps every
    // sample stalls the delivering thread here. On a decommitted allocator it fails instead.
    RETURN_IF_FAILED(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0));
    if (bytes.size() > static_cast<std::size_t>(sample->GetSize())) {
        return E_INVALIDARG;
    }
    BYTE* buffer = nullptr;
    RETURN_IF_FAILED(sample->GetPointer(&buffer));
    if (!bytes.empty()) {
        std::memcpy(buffer, bytes.data(), bytes.size());
    }
    RETURN_IF_FAILED(sample->SetActualDataLength(static_cast<LONG>(bytes.size())));
    switch (times) {
    case SampleTimes::StartAndStop:
        RETURN_IF_FAILED(sample->SetTime(&start, &stop));
        break;
    case SampleTimes::StartOnly:
        RETURN_IF_FAILED(sample->SetTime(&start, nullptr));
        break;
    case SampleTimes::None:
        // Samples come from a pool and are used again, so the times are cleared explicitly rather
        // than left as an earlier delivery set them.
        RETURN_IF_FAILED(sample->SetTime(nullptr, nullptr));
        break;
    }
    if (changedType != nullptr) {
        RETURN_IF_FAILED(sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(changedType)));
    }
    return memInput->Receive(sample.Get());
}

HRESULT UpstreamPin::QueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && seeking != nullptr && IsEqualIID(iid, IID_IMediaSeeking)) {
        *object = seeking;
        // The reference is counted on the seeking object, not on this pin, so the caller's Release
        // goes to the object it received.
        seeking->AddRef();
        return S_OK;
    }
    return FakeObject<IPin>::QueryInterface(iid, object);
}

HRESULT UpstreamPin::ConnectedTo(IPin** pin)
{
    if (pin == nullptr) {
        return E_POINTER;
    }
    *pin = nullptr;
    return VFW_E_NOT_CONNECTED;
}

HRESULT UpstreamPin::QueryDirection(PIN_DIRECTION* direction)
{
    if (direction == nullptr) {
        return E_POINTER;
    }
    *direction = PINDIR_OUTPUT;
    return S_OK;
}

OwnedMuxFilter::OwnedMuxFilter(WorkerClock& clock, IUnknown* outer)
{
    // Starting from a failure code makes the check below fail if Create never sets the result.
    HRESULT result = E_FAIL;
    filter = OwnedObject<MuxFilter>(MuxFilter::Create(outer, &result, clock));
    EXPECT_EQ(result, S_OK);
}

IPin* OwnedMuxFilter::Pin(int index) const
{
    PinCore* pin = filter->PinAt(index);
    return pin != nullptr ? pin->PinInterface() : nullptr;
}

std::filesystem::path FreshOutputPath(const std::string& name)
{
    const std::filesystem::path folder = RunFolder() / "filter";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / name;
    // Removing a path that does not exist is no error, so the first use of a name works too. A
    // leftover file could otherwise pass for the output of this run.
    std::filesystem::remove(path);
    return path;
}

WideString Wide(const std::filesystem::path& path)
{
    const std::u16string text = path.u16string();
    // WCHAR and char16_t are distinct types of the same width on Windows, so the string is rebuilt
    // unit by unit.
    return WideString(text.begin(), text.end());
}

WideString Wide(const char16_t* text)
{
    const std::u16string copy(text);
    return WideString(copy.begin(), copy.end());
}

void RecordOnTwoThreads(OwnedMuxFilter& filter, RecordingGraph& graph, const std::function<void()>& streamVideo,
                        const std::function<void()>& streamAudio)
{
    ASSERT_EQ(filter->Run(0), S_OK);
    std::thread videoThread(streamVideo);
    std::thread audioThread(streamAudio);
    // Both threads are joined before the next ASSERT can return: destroying a thread that is still
    // joinable ends the process.
    videoThread.join();
    audioThread.join();
    ASSERT_TRUE(graph.WaitFor(EC_COMPLETE));
    ASSERT_EQ(filter->Stop(), S_OK);
    // Counting after Stop also catches a second completion or an abort posted while stopping.
    EXPECT_EQ(graph.CountOf(EC_COMPLETE), 1);
    EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 0);
}

MuxFilterTest::MuxFilterTest()
{
    filter->JoinFilterGraph(&graph, OLESTR("Muxer"));
}

MuxFilterTest::~MuxFilterTest()
{
    // The worker is stopped while the filter still has its graph to post events to. Leaving the
    // graph comes second, before the graph member is destroyed.
    filter->Stop();
    filter->JoinFilterGraph(nullptr, nullptr);
}

void MuxFilterTest::Connect(UpstreamPin& source, int index, const AM_MEDIA_TYPE& type)
{
    // A failed ASSERT leaves only this helper, so the calling test carries on after it.
    ASSERT_EQ(source.ConnectTo(filter.Pin(index), type), S_OK);
}

std::filesystem::path MuxFilterTest::NameOutput(const std::string& name)
{
    const std::filesystem::path path = FreshOutputPath(name);
    // EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    return path;
}

} // namespace orvelle::test
