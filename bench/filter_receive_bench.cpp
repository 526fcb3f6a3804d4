// Samples through the filter's input pins into a finished file, against the
// same samples handed straight to the core (intake and writer, driven by the
// same worker as the filter drives them). The filter adds the pin's checks,
// the sample's COM calls and its locks, and no copy: its path should cost at
// most 1.5 times the core's (bench/compare_filter_receive.sh).
#include "core/mp4_writer.h"
#include "core/periodic_worker.h"
#include "core/sample_intake.h"
#include "filter/mux_filter.h"
#include "framework/owned_object.h"
#include "tests/support/bytes.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using orvelle::test::Bytes;

// REFERENCE_TIME counts units of 100 ns, so a second is 10,000,000 of them and a picture at 25 per
// second lasts 400,000.
constexpr REFERENCE_TIME UnitsPerSecond = 10000000;
constexpr REFERENCE_TIME FrameTime = UnitsPerSecond / 25;
// The integer division drops a third of a unit: 1024 * 10000000 / 48000 gives 213333. The starts
// are sums of this value, so after the 94 frames of a recording the audio clock is only about 3
// microseconds behind the exact one.
constexpr REFERENCE_TIME AacFrameTime = 1024 * UnitsPerSecond / 48000;

// One delivered sample of either stream, in delivery order.
struct Delivery {
    bool video = true;
    Bytes bytes;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
};

// `size` counts the header byte but not the start code, so the stream grows by size + 4 bytes. The
// payload is drawn from 1 to 255: without a zero byte it can't imitate a start code, and no
// emulation prevention bytes are needed.
void AppendNal(Bytes& stream, std::uint8_t header, std::size_t size, std::mt19937& random)
{
    stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x01, header});
    std::uniform_int_distribution<int> byte(1, 255);
    for (std::size_t i = 1; i < size; ++i) {
        stream.push_back(static_cast<std::uint8_t>(byte(random)));
    }
}

// Two seconds at 25 frames per second and about 10 Mbit/s, an IDR picture
// each second, with AAC frames of 48 kHz audio between, in time order.
std::vector<Delivery> Recording()
{
    // The fixed seed keeps sizes and bytes the same from run to run, so that results can be
    // compared.
    std::mt19937 random(2024);
    std::vector<Delivery> deliveries;
    REFERENCE_TIME audioStart = 0;
    for (int frame = 0; frame < 50; ++frame) {
        Delivery video{true, {}, frame * FrameTime, (frame + 1) * FrameTime};
        if (frame == 0) {
            // The parameter sets share the first sample with its IDR picture, each behind its own
            // start code. The second IDR picture, at frame 25, comes without them.
            video.bytes = {0x00, 0x00, 0x00, 0x01, 0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40,
                           0x78, 0x00, 0x00, 0x00, 0x01, 0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
        }
        const bool idr = frame % 25 == 0;
        // Predicted pictures vary from 42000 to 43164 bytes (97 * 12 more at most), in a cycle of
        // 13 frames.
        AppendNal(video.bytes, idr ? 0x65 : 0x41, idr ? 260000 : 42000 + 97 * static_cast<std::size_t>(frame % 13),
                  random);
        deliveries.push_back(std::move(video));
        // Takes the audio frames that start before this picture ends. Picture 0 ends at 400000 and
        // is followed by the frames at 0 and 213333; the one at 426666 waits for picture 1.
        // audioStart lives outside the picture loop, so no frame is lost or repeated between
        // pictures.
        for (; audioStart < (frame + 1) * FrameTime; audioStart += AacFrameTime) {
            Delivery audio{false, {}, audioStart, audioStart + AacFrameTime};
            // Gives 380 to 419 bytes per audio frame.
            audio.bytes.resize(380 + static_cast<std::size_t>(random() % 40));
            for (std::uint8_t& value : audio.bytes) {
                value = static_cast<std::uint8_t>(random());
            }
            deliveries.push_back(std::move(audio));
        }
    }
    return deliveries;
}

// Built once, on the first call, and shared by both benchmarks, so they take identical samples.
// Samples are passed on as pointers into these vectors, which holds as long as nothing changes
// them after they are built.
const std::vector<Delivery>& Input()
{
    static const std::vector<Delivery> deliveries = Recording();
    return deliveries;
}

std::string OutputPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

// The connection's format blocks, as an encoder offers them.
struct Formats {
    Formats()
    {
        video.AvgTimePerFrame = FrameTime;
        video.bmiHeader.biSize = sizeof(video.bmiHeader);
        video.bmiHeader.biWidth = 1920;
        video.bmiHeader.biHeight = 1080;
        // The block is the WAVEFORMATEX and, directly behind it, the two bytes of codec data that
        // cbSize announces. The structure is filled in a local and copied in, as the vector is
        // only raw bytes.
        audio.resize(sizeof(WAVEFORMATEX) + 2);
        WAVEFORMATEX header{};
        header.wFormatTag = WAVE_FORMAT_RAW_AAC1;
        header.nChannels = 2;
        header.nSamplesPerSec = 48000;
        header.cbSize = 2;
        std::memcpy(audio.data(), &header, sizeof(header));
        audio[sizeof(header)] = 0x11;
        audio[sizeof(header) + 1] = 0x90;
    }

    // Zeroed before the constructor runs, so the fields it doesn't set are zero.
    VIDEOINFOHEADER video{};
    Bytes audio;
};

// Call it after the timing loop, when iterations() is final. Bytes are sample payload, video and
// audio together, not the size of the written file; items are samples, 144 per iteration (50
// pictures and 94 audio frames).
void SetCounters(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (const Delivery& delivery : Input()) {
        bytes += static_cast<std::int64_t>(delivery.bytes.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Input().size()));
}

// Notes a failure of the writer, which makes the run worthless.
class WriterFailureFlag final : public orvelle::WriterEvents {
public:
    // Any event at all counts as a failure, whatever its code. The flag is never cleared, so one
    // event ends the benchmark.
    void PostWriterEvent(LONG, LONG_PTR, LONG_PTR) override { failed = true; }

    std::atomic<bool> failed = false;
};

// The core as the filter holds it, driven as the filter drives it: reset and
// start the worker, take every sample, stop (the final call writes the rest
// and closes the file).
void CorePath(benchmark::State& state)
{
    const Formats formats;
    // Both connections hold bare pointers into `formats`, which must outlive them.
    const orvelle::IntakeConnection video{
        MEDIASUBTYPE_H264, {FORMAT_VideoInfo, sizeof(formats.video), reinterpret_cast<const BYTE*>(&formats.video)}};
    const orvelle::IntakeConnection audio{
        MEDIASUBTYPE_RAW_AAC1, {FORMAT_WaveFormatEx, static_cast<ULONG>(formats.audio.size()), formats.audio.data()}};
    // The order of these declarations matters: each object is handed the ones above it, and
    // destruction runs in reverse, so the worker goes before the writer it calls, and the writer
    // before the queue and the locks.
    orvelle::CriticalSection filterLock;
    orvelle::CriticalSection queueLock;
    orvelle::EntryQueue queue;
    orvelle::SampleIntake intake(filterLock.Native(), queue, queueLock.Native());
    WriterFailureFlag events;
    orvelle::Mp4Writer writer(filterLock.Native(), queue, queueLock.Native(), intake, events);
    orvelle::PeriodicWorker worker(10000);
    const std::string path = OutputPath("orvelle-bench-core.mp4");
    for (auto _ : state) {
        writer.ResetForRun(path.c_str(), {.video = true, .audio = true});
        // The worker has the writer's tick from here on, while the loop below is still queueing
        // samples.
        worker.Start(25.0, orvelle::TickCallback::Bind<&orvelle::Mp4Writer::WriterTick>(writer));
        for (const Delivery& delivery : Input()) {
            const orvelle::IntakeSample sample{delivery.bytes.data(), static_cast<LONG>(delivery.bytes.size()), S_OK,
                                               delivery.start, delivery.stop};
            // Other success codes such as S_FALSE count as errors too: a sample that was passed
            // over would make the path look faster than it is.
            if (intake.TakeSample(delivery.video ? video : audio, sample) != S_OK) {
                state.SkipWithError("a sample was not taken");
            }
        }
        // The worker has to be done with the writer before this thread closes the file. Both calls
        // are inside the timed loop, so an iteration covers a finished file, and the check after
        // them also sees a failure of the last writes.
        worker.Stop();
        writer.CloseFile();
        if (events.failed) {
            state.SkipWithError("the writer failed");
            break;
        }
    }
    SetCounters(state);
    std::filesystem::remove(path);
}
// Wall-clock time, because the CPU time of the calling thread would leave out what the worker
// does.
BENCHMARK(CorePath)->Unit(benchmark::kMillisecond)->UseRealTime();

// A counted object that the benchmark owns; Release never deletes it.
template <typename Interface>
class Borrowed : public Interface {
public:
    // Knows just IUnknown and the one interface named by Identifier(). As COM asks, a pointer
    // handed out is counted, and a refusal sets the result to null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Identifier())) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

protected:
    // Protected and not virtual: nobody can delete an object through this base, which fits objects
    // that live on the benchmark's stack.
    ~Borrowed() = default;
    virtual const IID& Identifier() const = 0;

private:
    // Starts at 0 because the owner holds no reference; reaching 0 again has no effect.
    ULONG references = 0;
};

// A sample over bytes that already exist, as an upstream filter's buffer
// holds them once it has produced them: no copy on our side either.
class BorrowedSample final : public Borrowed<IMediaSample> {
public:
    // Must come before any call that reads the sample, as `current` is null until then. Only the
    // pointer is kept, so the delivery has to outlive its use. One object serves all samples in
    // turn.
    void Point(const Delivery& delivery) { current = &delivery; }

    // The interface asks for a writable pointer, hence the const_cast. The receiver must not write
    // through it: the same bytes are delivered again in the next iteration.
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override
    {
        *buffer = const_cast<BYTE*>(current->bytes.data());
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return static_cast<LONG>(current->bytes.size()); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override
    {
        *start = current->start;
        *stop = current->stop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    // S_FALSE means no, for IDR pictures as well, so this flag doesn't tell them apart.
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return static_cast<LONG>(current->bytes.size()); }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return E_NOTIMPL; }
    // S_FALSE with a null type is how a sample says that the format hasn't changed.
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override
    {
        *type = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

private:
    const IID& Identifier() const override { return IID_IMediaSample; }
    const Delivery* current = nullptr;
};

// An upstream output pin: enough for the input pin to accept the connection.
class SourcePin final : public Borrowed<IPin> {
public:
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override
    {
        *pin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    // One of the few calls here with a real answer: a connection joins an output pin to an input
    // pin.
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override
    {
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

private:
    const IID& Identifier() const override { return IID_IPin; }
};

// A connection media type that owns a task-memory copy of its format block.
struct ConnectionType : AM_MEDIA_TYPE {
    // Media types keep their format block in COM task memory, so the block is copied there and the
    // destructor frees it with CoTaskMemFree. The base is zeroed first, which leaves pUnk null
    // with nothing to release.
    ConnectionType(const GUID& major, const GUID& sub, const GUID& format, const void* block, ULONG size)
        : AM_MEDIA_TYPE{}
    {
        majortype = major;
        subtype = sub;
        formattype = format;
        cbFormat = size;
        pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
        std::memcpy(pbFormat, block, size);
    }
    ~ConnectionType() { CoTaskMemFree(pbFormat); }
    // A copy would share pbFormat, and both destructors would free it.
    ConnectionType(const ConnectionType&) = delete;
    ConnectionType& operator=(const ConnectionType&) = delete;
};

// The filter as a graph runs it: each pin connected and given an allocator,
// then per iteration name the file, pause, deliver every sample through
// IMemInputPin::Receive, and stop.
void FilterPath(benchmark::State& state)
{
    const Formats formats;
    const ConnectionType videoType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, &formats.video,
                                   sizeof(formats.video));
    const ConnectionType audioType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, formats.audio.data(),
                                   static_cast<ULONG>(formats.audio.size()));
    // Declared before the filter so that they are destroyed after it, and references it still
    // holds on them stay valid until it is gone.
    SourcePin videoSource;
    SourcePin audioSource;
    BorrowedSample sample;
    HRESULT created = E_FAIL;
    const orvelle::OwnedObject<orvelle::MuxFilter> owned(
        orvelle::MuxFilter::Create(nullptr, &created, orvelle::SystemWorkerClock()));
    if (!owned) {
        state.SkipWithError("the filter could not be created");
        return;
    }
    orvelle::MuxFilter& filter = *owned;
    // The three arrays share one index, 0 for video and 1 for audio, which is also the filter's
    // pin number and picks the pin for each delivery below.
    IMemInputPin* inputs[2] = {};
    const ConnectionType* types[2] = {&videoType, &audioType};
    SourcePin* sources[2] = {&videoSource, &audioSource};
    for (int index = 0; index < 2; ++index) {
        auto& pin = static_cast<orvelle::MuxInputPin&>(*filter.PinAt(index));
        orvelle::ComPtr<IMemAllocator> allocator;
        // The usual handshake of a connection, in its order: connect, ask the pin for an
        // allocator, then tell it which one is used (FALSE: the samples aren't read-only). No
        // buffer is taken from that allocator, since the samples are BorrowedSample objects.
        if (FAILED(pin.ReceiveConnection(sources[index], types[index])) || FAILED(pin.GetAllocator(allocator.Put())) ||
            FAILED(pin.NotifyAllocator(allocator.Get(), FALSE))) {
            state.SkipWithError("a pin could not be connected");
        }
        inputs[index] = pin.MemInputPin();
    }
    const std::string path = OutputPath("orvelle-bench-filter.mp4");
    // Each char is widened on its own, without decoding, which suits an ASCII path.
    std::u16string wide(path.begin(), path.end());
    const std::basic_string<WCHAR> name(wide.begin(), wide.end());
    for (auto _ : state) {
        // The connections are made once, outside the timing; naming the file, pausing and stopping
        // are repeated and timed, as CorePath times its reset, start and close. The filter is only
        // paused, never run, while it receives.
        filter.SetFileName(name.c_str(), nullptr);
        filter.Pause();
        for (const Delivery& delivery : Input()) {
            sample.Point(delivery);
            if (inputs[delivery.video ? 0 : 1]->Receive(&sample) != S_OK) {
                state.SkipWithError("a sample was not taken");
            }
        }
        filter.Stop();
    }
    SetCounters(state);
    std::filesystem::remove(path);
}
// Wall-clock time as for CorePath, so that the two can be set against each other.
BENCHMARK(FilterPath)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
