// The muxer filter: two input pins, the output path, and the conversion and
// writing machinery of the core that its state changes drive.
#pragma once

#include "core/entry_queue.h"
#include "core/mp4_writer.h"
#include "core/periodic_worker.h"
#include "core/sample_intake.h"
#include "filter/mux_input_pin.h"
#include "filter/mux_input_types.h"
#include "filter/mux_seeking.h"
#include "filter/output_settings.h"
#include "filter/persisted_settings.h"
#include "framework/filter_core.h"
#include "orvelle/muxer_class_id.h"
#include "orvelle/muxer_version.h"

#include <cstddef>
#include <memory>

namespace orvelle {

// The filter lock exists before FilterCore is built with it, and goes after.
struct MuxFilterLock {
    CriticalSection filterLock;
};

// Pause from the stopped state starts the writer's worker at the video frame
// rate (its first call creates the file), telling the writer which kinds of
// stream its connected pins carry; Stop refuses samples from its start on,
// then has the worker write everything queued and close the file. Samples are
// converted on the streaming threads and queued for the worker. The end of a
// pin's stream, and its going on after a flush, are passed to the writer,
// which then no longer holds that track's samples back. EC_COMPLETE is
// posted once every connected pin has reached the end of its stream.
//
// The output's name and mode (IFileSinkFilter2) are OutputSettings', which
// IPersistStream saves and loads (PersistedSettings); IMediaSeeking tells how
// far the recording has got and passes the rest upstream (MuxSeeking).
//
// Thread rules: construction, destruction, the state changes and the
// IFileSinkFilter2, IPersistStream, IMediaSeeking and IMuxerVersion methods
// come from the application thread, one at a time (the graph serialises
// state changes); HandleSample, CheckCompletion, NotifyFlush and
// NotifyStreamEnded from the pins' streaming threads, under their receive
// locks only; the writer runs on the worker thread. Locks, in this order
// only: a pin's receive lock, the filter lock (also FilterCore's and the
// pins'), the queue lock; the output settings' own locks are taken last and
// nothing is called under them. Stop stops the worker before it takes the
// filter lock, which the worker's final call takes to close the file; for
// the same reason Pause and Run are never called with the filter lock held
// (Run pauses a stopped filter before it takes the lock), so that a Pause
// whose pins fail to activate can stop the worker it started. A sample held
// back for the writer waits with no lock of the filter's held.
//
// Not final only so that tests can put a pin of their own in a pin's place.
class MuxFilter : private MuxFilterLock,
                  public FilterCore,
                  public ForwardingInterface<IFileSinkFilter2>,
                  public ForwardingInterface<IMuxerVersion>,
                  public ForwardingInterface<IAMFilterMiscFlags>,
                  private WriterEvents {
public:
    static constexpr DWORD WorkerStopTimeout = 10000;
    // Queued bytes past which the worker is woken for a drain before its
    // next tick: a source far faster than real time would otherwise pile up
    // a whole tick's worth of samples in memory.
    static constexpr std::size_t QueueWakeBytes = std::size_t{4} << 20;
    // Past this a sample's Receive returns only once the writer has taken
    // the queue down to QueueResumeBytes: a producer faster than the disk
    // (an offline mux, a disk slower than the stream) is held back instead
    // of growing memory without bound. More than a second of a 50 Mbit/s
    // stream and far more than a live recording queues between two ticks,
    // yet little memory for a recording to touch: an offline mux keeps the
    // queue near its cap, and fresh pages cost more than the copies into
    // them.
    static constexpr std::size_t QueueCapBytes = std::size_t{8} << 20;
    static constexpr std::size_t QueueResumeBytes = std::size_t{4} << 20;
    // The region the queued entries' blocks are carved from, reused from
    // sample to sample: what the cap lets the queue hold, and room besides
    // for the samples past it and for the end of the region left unused
    // when the blocks go back to its start.
    static constexpr std::size_t EntryBlockBytes = QueueCapBytes + QueueCapBytes / 2;

    // The class factory's create function. Returns the whole filter with a
    // reference count of 0 and S_OK in *result (which must be valid), or null
    // with E_OUTOFMEMORY when the filter, a pin or a pin's name could not be
    // allocated.
    static ComObject* Create(IUnknown* outer, HRESULT* result);
    // The same, with `clock` scheduling the writer's worker.
    static MuxFilter* Create(IUnknown* outer, HRESULT* result, WorkerClock& clock);

    ~MuxFilter() override;

    HRESULT InnerQueryInterface(REFIID iid, void** object) override;
    LONG CountPins() override { return PinCount; }
    PinCore* PinAt(LONG index) override;
    // Registered by the module, not through IAMovieSetup.
    const FilterSetupRecord* SetupRecord() override { return nullptr; }

    // IMediaFilter. A Pause (or Run) of a stopped filter that fails leaves
    // it stopped with no worker running.
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    // IFileSinkFilter; the media type is neither used nor filled. A name set
    // while the filter runs is for the next run: GetCurFile gives it back,
    // not the name of the file being written.
    HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override;
    // IFileSinkFilter2: 0 or AM_FILE_OVERWRITE, which both replace the whole
    // file (OutputSettings).
    HRESULT STDMETHODCALLTYPE SetMode(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetMode(DWORD* flags) override;
    // IMuxerVersion
    HRESULT STDMETHODCALLTYPE GetVersionString(WCHAR* buffer) override;
    // IAMFilterMiscFlags: a renderer, so that the graph passes our
    // EC_COMPLETE on to the application.
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    // For the pins, on their streaming threads. HandleSample hands the
    // sample's bytes, times and the pin's connection type to the converters
    // and returns what Receive answers: S_OK only for a sample that is
    // queued for the file of this run, VFW_E_WRONG_STATE once Stop has begun
    // finishing it. When the queue is past its cap, it returns once the
    // writer has caught up, or once a state change, a flush of `pin` or a
    // failure of the writer lets it go; the sample is queued either way.
    HRESULT HandleSample(MuxInputPin& pin, IMediaSample* sample);
    // Lets every sample waiting in HandleSample for the writer go on at once.
    void ReleaseQueueWaiters();
    // Posts EC_COMPLETE when every connected pin has ended its stream and
    // none has posted in this run yet; decided under the filter lock, so two
    // pins ending at once post it once. Always S_OK.
    HRESULT CheckCompletion();
    // A flush keeps what was queued and what the converters hold.
    HRESULT NotifyFlush() { return S_OK; }
    // The stream on `pin` has ended (`ended`), or goes on after a flush.
    void NotifyStreamEnded(const MuxInputPin& pin, bool ended);
    // Posts EC_ERRORABORT with VideoStreamWithoutTrack or
    // AudioStreamWithoutTrack, once a run, when `pin`'s stream received
    // samples but brought nothing its track could be made of; at its end of
    // stream, and for every pin when the filter stops.
    void ReportLostTrack(const MuxInputPin& pin);
    // Whether a pin other than `pin` is connected with `kind`.
    bool OtherPinCarries(const MuxInputPin& pin, MuxInputKind kind);

    // What waits for the writer: entries queued and video bytes held until
    // a sample with a stop time completes their access unit.
    std::size_t QueuedEntryCount();
    std::size_t QueuedBytes();
    std::uint32_t PendingVideoBytes();
    // Samples whose Receive waits for the writer to catch up.
    std::size_t SamplesHeldBack();

protected:
    // Sets *result to S_OK, or to E_OUTOFMEMORY for a filter left half made
    // (a pin or its name could not be allocated), which its maker destroys
    // before anyone sees it, as Create does.
    MuxFilter(IUnknown* outer, HRESULT* result, WorkerClock& clock);

private:
    static constexpr LONG PinCount = 2;

    // The conversion and queueing of HandleSample, under the filter lock.
    HRESULT TakeSample(MuxInputPin& pin, IMediaSample* sample);
    // Wakes the writer early when the queue is past the wake mark, then
    // waits while it is past its cap; outside the filter lock, which the
    // writer's close takes.
    void AwaitQueueRoom(MuxInputPin& pin);

    // The writer's failures, as graph events through FilterCore.
    void PostWriterEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;
    // Pin 1's video connection decides, then pin 2's; 25 without video.
    double TickRate() const;
    // The kinds of stream the connected pins carry.
    ConnectedTracks ConnectedKinds() const;

    // From the start of Stop until the next run leaves the stopped state:
    // samples are refused, the file being finished. Under the filter lock.
    bool finishing = false;
    OutputSettings outputSettings;
    PersistedSettings persistedSettings;
    // Outlives every entry, queued or held by the writer.
    EntryBlockRing entryBlocks{EntryBlockBytes};
    CriticalSection queueLock;
    EntryQueue queue;
    SampleIntake intake;
    Mp4Writer writer;
    PeriodicWorker worker;
    MuxSeeking seeking;
    std::unique_ptr<MuxInputPin> pins[PinCount];
};

} // namespace orvelle
