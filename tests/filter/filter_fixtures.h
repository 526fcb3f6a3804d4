// What the muxer filter's tests stand it in: an upstream output pin that
// delivers samples from the input pin's allocator, a graph that records
// events from any thread, a worker clock that holds every run at its first
// tick, and media types with the format blocks encoders offer.
#pragma once

#include "filter/mux_filter.h"
#include "framework/com_apartment.h"
#include "framework/owned_object.h"
#include "tests/core/h264/bitstream_builder.h"
#include "tests/dialects/audio_dialects.h"
#include "tests/dialects/video_dialects.h"
#include "tests/framework/com_checks.h"
#include "tests/framework/com_fakes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace orvelle::test {

using WideString = std::basic_string<WCHAR>;

inline constexpr REFERENCE_TIME UnitsPerSecond = 10000000;

// The worker's time source for tests: the clock stands at 0 and each run's
// first wait lasts until the worker is stopped. A run therefore creates its
// file, asks to wait exactly one tick period (1000 / rate ms, truncated) and
// writes nothing until its final call.
class HeldClock final : public WorkerClock {
public:
    DWORD Now() override { return 0; }
    DWORD WaitForStop(HANDLE stopEvent, DWORD milliseconds) override;
    // Ignores early wakes unless `honourWakes` was set before the run; then
    // a wake ends the wait as it would on the system clock.
    DWORD WaitForStopOrWake(HANDLE stopEvent, HANDLE wakeEvent, DWORD milliseconds) override;

    bool honourWakes = false;
    std::size_t WakeCount() const;

    // The tick period that run number `run` (from 0) asked to wait, once it
    // has; 0 when it did not ask within the bound.
    DWORD AwaitTickPeriod(std::size_t run) const;
    // Runs that have asked to wait, and runs whose wait a stop has ended.
    std::size_t WaitCount() const;
    std::size_t StoppedWaitCount() const;

private:
    mutable std::mutex lock;
    mutable std::condition_variable waited;
    std::vector<DWORD> periods;
    std::size_t stoppedWaits = 0;
    std::size_t wakes = 0;
};

// An AM_MEDIA_TYPE for tests that frees its format block when it goes.
struct TestMediaType : MediaTypeRecord {
    TestMediaType(const GUID& major, const GUID& sub, const GUID& format = GUID_NULL, const Bytes& block = {});
};

// Video/H.264 with a VIDEOINFOHEADER (or the given header's type) carrying
// the frame duration and the picture size.
TestMediaType H264Type(REFERENCE_TIME frameDuration = UnitsPerSecond / 25, LONG width = 320, LONG height = 240,
                       const GUID& formatType = FORMAT_VideoInfo);
// The same of another video subtype (MEDIASUBTYPE_HEVC, for one).
TestMediaType VideoType(const GUID& subtype, REFERENCE_TIME frameDuration = UnitsPerSecond / 25, LONG width = 320,
                        LONG height = 240, const GUID& formatType = FORMAT_VideoInfo);
// The bytes of such a header, for blocks that tests cut or mislabel.
Bytes VideoHeaderBytes(const GUID& formatType, REFERENCE_TIME frameDuration, LONG width = 320, LONG height = 240);
// Audio/raw AAC with a WAVEFORMATEX whose extra bytes are the decoder
// configuration.
TestMediaType AacType(DWORD samplesPerSecond = 48000, WORD channels = 2, const Bytes& configuration = {0x11, 0x90});

// The media type of a dialect, with its format block for the stream `shape`
// describes.
TestMediaType VideoDialectType(const VideoDialect& dialect, const VideoShape& shape);
TestMediaType AudioDialectType(const AudioDialect& dialect, const AudioShape& shape);

// How a delivered sample is stamped.
enum class SampleTimes {
    StartAndStop,
    StartOnly,
    None
};

// The output pin of an upstream filter, as an encoder's is: it connects to an
// input pin, takes that pin's allocator, and delivers samples from it.
class UpstreamPin final : public FakeObject<IPin> {
public:
    // ReceiveConnection on `input`, then the allocator: GetAllocator,
    // SetProperties for `buffers` samples of `bufferSize` bytes,
    // NotifyAllocator, Commit. The first failure is the answer.
    HRESULT ConnectTo(IPin* input, const AM_MEDIA_TYPE& type, LONG bufferSize = 1 << 16, LONG buffers = 4);
    // Before each run: stopping the input pin decommits the allocator.
    HRESULT Commit();
    // One sample holding `bytes`, from the allocator, through Receive; with
    // `changedType`, the sample announces a change to that media type.
    HRESULT Deliver(std::span<const BYTE> bytes, REFERENCE_TIME start = 0, REFERENCE_TIME stop = 0,
                    SampleTimes times = SampleTimes::StartAndStop, const AM_MEDIA_TYPE* changedType = nullptr);
    // What the upstream filter tells the input pin.
    HRESULT SendEndOfStream() { return input->EndOfStream(); }
    HRESULT SendBeginFlush() { return input->BeginFlush(); }
    HRESULT SendEndFlush() { return input->EndFlush(); }

    // Also answers IMediaSeeking with `seeking` once it is set, as the
    // output pin of a source that seeks does.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

    IMemInputPin* Input() const { return memInput; }

    IMediaSeeking* seeking = nullptr;

private:
    // The input pin lives as long as its filter, which the test owns; no
    // reference is held, so that the filter goes when the test lets it go.
    IPin* input = nullptr;
    IMemInputPin* memInput = nullptr;
    ComPtr<IMemAllocator> allocator;
};

// The muxer as the class factory makes it, with the creator's reference.
class OwnedMuxFilter {
public:
    explicit OwnedMuxFilter(WorkerClock& clock = SystemWorkerClock(), IUnknown* outer = nullptr);

    MuxFilter* operator->() const { return filter.Get(); }
    MuxFilter& operator*() const { return *filter; }
    IBaseFilter* Base() const { return filter->BaseFilter(); }
    // "Input Pin 1" for 0, "Input Pin 2" for 1.
    IPin* Pin(int index) const;
    // Gives up the creator's reference; the filter may be gone afterwards.
    void Reset() { filter.Reset(); }

private:
    OwnedObject<MuxFilter> filter;
};

// Runs `filter`, delivers the two streams from streaming threads of their own
// (each ending its stream), waits for the completion and stops it: one
// EC_COMPLETE and no EC_ERRORABORT. Asserts.
void RecordOnTwoThreads(OwnedMuxFilter& filter, RecordingGraph& graph, const std::function<void()>& streamVideo,
                        const std::function<void()>& streamAudio);

// A fresh path for an output file of this suite (any earlier file removed).
std::filesystem::path FreshOutputPath(const std::string& name);
WideString Wide(const std::filesystem::path& path);
WideString Wide(const char16_t* text);

// A muxer in a recording graph, with a video and an audio source that the
// tests connect as they need, and the held worker clock.
class MuxFilterTest : public LiveObjectsBalanced {
protected:
    MuxFilterTest();
    ~MuxFilterTest() override;

    // Connects `source` to pin `index` with `type`; fails the test otherwise.
    void Connect(UpstreamPin& source, int index, const AM_MEDIA_TYPE& type);
    // Names a fresh output file `name` and returns its path.
    std::filesystem::path NameOutput(const std::string& name);

    ComApartment apartment;
    RecordingGraph graph;
    HeldClock clock;
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter{clock};
};

} // namespace orvelle::test
