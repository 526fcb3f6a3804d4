#include "filter/mux_filter.h"

#include "filter/tick_rate.h"
#include "platform/hresult_checks.h"

#include <algorithm>
#include <new>

namespace orvelle {

ComObject* MuxFilter::Create(IUnknown* outer, HRESULT* result)
{
    return Create(outer, result, SystemWorkerClock());
}

MuxFilter* MuxFilter::Create(IUnknown* outer, HRESULT* result, WorkerClock& clock)
{
    std::unique_ptr<MuxFilter> filter(new (std::nothrow) MuxFilter(outer, result, clock));
    if (!filter) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    // A half-made filter goes here, before it has a reference.
    return SUCCEEDED(*result) ? filter.release() : nullptr;
}

MuxFilter::MuxFilter(IUnknown* outer, HRESULT* result, WorkerClock& clock)
    : FilterCore(outer, filterLock.Native(), MuxerClassId), ForwardingInterface<IFileSinkFilter2>(this),
      ForwardingInterface<IMuxerVersion>(this), ForwardingInterface<IAMFilterMiscFlags>(this),
      persistedSettings(this, MuxerClassId, outputSettings), queue(QueueLimits{QueueCapBytes, QueueResumeBytes}),
      intake(filterLock.Native(), queue, queueLock.Native(), &entryBlocks),
      writer(filterLock.Native(), queue, queueLock.Native(), intake, *this), worker(WorkerStopTimeout, clock),
      seeking(this, *this, writer)
{
    pins[0].reset(new (std::nothrow) MuxInputPin(*this, OLESTR("Input Pin 1")));
    pins[1].reset(new (std::nothrow) MuxInputPin(*this, OLESTR("Input Pin 2")));
    // A pin without memory for its name could be neither found nor told
    // apart by the graph: the filter is only half made.
    const auto whole = [](const std::unique_ptr<MuxInputPin>& pin) { return pin && pin->Name() != nullptr; };
    *result = whole(pins[0]) && whole(pins[1]) ? S_OK : E_OUTOFMEMORY;
}

MuxFilter::~MuxFilter()
{
    // Normally stopped already; the final call needs the filter lock.
    worker.Stop();
    ScopedLock guard(filterLock);
    for (auto& pin : pins) {
        pin.reset();
    }
    writer.CloseFile();
}

HRESULT MuxFilter::InnerQueryInterface(REFIID iid, void** object)
{
    if (IsEqualIID(iid, IID_IMuxerVersion)) {
        return HandOutInterface(static_cast<IMuxerVersion*>(this), object);
    }
    if (IsEqualIID(iid, IID_IFileSinkFilter) || IsEqualIID(iid, IID_IFileSinkFilter2)) {
        return HandOutInterface(static_cast<IFileSinkFilter2*>(this), object);
    }
    if (IsEqualIID(iid, IID_IPersistStream)) {
        return HandOutInterface(&persistedSettings, object);
    }
    if (IsEqualIID(iid, IID_IMediaSeeking)) {
        return HandOutInterface(&seeking, object);
    }
    if (IsEqualIID(iid, IID_IAMFilterMiscFlags)) {
        return HandOutInterface(static_cast<IAMFilterMiscFlags*>(this), object);
    }
    return FilterCore::InnerQueryInterface(iid, object);
}

PinCore* MuxFilter::PinAt(LONG index)
{
    return index >= 0 && index < PinCount ? pins[index].get() : nullptr;
}

HRESULT MuxFilter::Stop()
{
    {
        // Every sample accepted until now has been queued (intake runs under
        // this lock); from here on none is, so the final call, which writes
        // everything queued before it began, leaves none behind.
        ScopedLock guard(filterLock);
        finishing = true;
    }
    ReleaseQueueWaiters();
    // While the intake still knows what came: the final call resets it.
    for (const auto& pin : pins) {
        if (pin) {
            ReportLostTrack(*pin);
        }
    }
    // Not under the filter lock: the final call closes the file under it.
    worker.Stop();
    const HRESULT result = FilterCore::Stop();
    // A stopped filter keeps nothing.
    writer.CloseFile();
    entryBlocks.Trim();
    return result;
}

HRESULT MuxFilter::Pause()
{
    ReleaseQueueWaiters();
    bool started = false;
    HRESULT result = S_OK;
    {
        ScopedLock guard(filterLock);
        if (State() == State_Stopped) {
            finishing = false;
            // Before the worker starts, so that samples arriving between this
            // Pause and the file's creation are kept for the new file.
            writer.ResetForRun(outputSettings.FileNameUtf8().data(), ConnectedKinds());
            if (worker.Start(TickRate(), TickCallback::Bind<&Mp4Writer::WriterTick>(writer)) == 0) {
                return E_FAIL;
            }
            started = true;
        }
        result = FilterCore::Pause();
    }
    if (started && FAILED(result)) {
        // The filter stays stopped, so no run may go on writing. Stopped
        // without the filter lock, which the worker's final call takes.
        worker.Stop();
    }
    return result;
}

HRESULT MuxFilter::Run(REFERENCE_TIME start)
{
    ReleaseQueueWaiters();
    // Paused here rather than by FilterCore's Run, which would do it with the
    // filter lock held: a failed start must be able to stop its worker.
    if (State() == State_Stopped) {
        RETURN_IF_FAILED(Pause());
    }
    return FilterCore::Run(start);
}

HRESULT MuxFilter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*)
{
    return outputSettings.SetFileName(name);
}

HRESULT MuxFilter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE*)
{
    return outputSettings.CopyFileName(name);
}

HRESULT MuxFilter::SetMode(DWORD flags)
{
    return outputSettings.SetMode(flags);
}

HRESULT MuxFilter::GetMode(DWORD* flags)
{
    return outputSettings.GetMode(flags);
}

HRESULT MuxFilter::GetVersionString(WCHAR* buffer)
{
    if (buffer == nullptr) {
        return E_INVALIDARG;
    }
    std::copy_n(MuxerVersionText, MuxerVersionLength, buffer);
    return S_OK;
}

ULONG MuxFilter::GetMiscFlags()
{
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

HRESULT MuxFilter::HandleSample(MuxInputPin& pin, IMediaSample* sample)
{
    const HRESULT result = TakeSample(pin, sample);
    // A sample that was not queued takes no room to wait for.
    if (result == S_OK) {
        AwaitQueueRoom(pin);
    }
    return result;
}

void MuxFilter::ReleaseQueueWaiters()
{
    ScopedLock guard(queueLock);
    queue.ReleaseWaiters();
}

void MuxFilter::AwaitQueueRoom(MuxInputPin& pin)
{
    ScopedLock guard(queueLock);
    // Asked after every sample past the mark; the worker signals its thread
    // once per drain however often it is asked.
    if (queue.QueuedBytes() >= QueueWakeBytes) {
        worker.WakeEarly();
    }
    const MuxInputKind kind = MuxInputKindOf(pin.ConnectionType());
    if (kind == MuxInputKind::None) {
        return;
    }
    queue.WaitForRoom(kind == MuxInputKind::Video ? EntryKind::Video : EntryKind::Audio, queueLock.Native(),
                      [&pin] { return !pin.InFlush(); });
}

HRESULT MuxFilter::TakeSample(MuxInputPin& pin, IMediaSample* sample)
{
    ScopedLock guard(filterLock);
    // The pin's check ran without the lock; Stop may have come since.
    if (State() == State_Stopped || finishing) {
        return VFW_E_WRONG_STATE;
    }
    BYTE* buffer = nullptr;
    RETURN_IF_FAILED(sample->GetPointer(&buffer));
    IntakeSample taken;
    taken.bytes = buffer;
    taken.timeResult = sample->GetTime(&taken.start, &taken.stop);
    RETURN_IF_FAILED(taken.timeResult);
    taken.length = sample->GetActualDataLength();
    // A length beyond the buffer would have the converters read past its end.
    if (taken.length > sample->GetSize()) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    const AM_MEDIA_TYPE& type = pin.ConnectionType();
    const IntakeConnection connection{type.subtype, {type.formattype, type.cbFormat, type.pbFormat}};
    return intake.TakeSample(connection, taken);
}

HRESULT MuxFilter::CheckCompletion()
{
    bool complete = true;
    {
        ScopedLock guard(filterLock);
        for (const auto& pin : pins) {
            if (pin && pin->IsConnected() && (!pin->HasEndOfStream() || pin->HasSignalledCompletion())) {
                complete = false;
            }
        }
        if (complete) {
            for (const auto& pin : pins) {
                if (pin) {
                    pin->SetSignalledCompletion(true);
                }
            }
        }
    }
    if (complete) {
        PostEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(BaseFilter()));
    }
    return S_OK;
}

void MuxFilter::NotifyStreamEnded(const MuxInputPin& pin, bool ended)
{
    // The connection cannot change while the pin streams.
    if (!pin.IsConnected()) {
        return;
    }
    switch (MuxInputKindOf(pin.ConnectionType())) {
    case MuxInputKind::Video:
        writer.SetTrackEnded(EntryKind::Video, ended);
        return;
    case MuxInputKind::Audio:
        writer.SetTrackEnded(EntryKind::Audio, ended);
        return;
    case MuxInputKind::None:
        return;
    }
}

void MuxFilter::ReportLostTrack(const MuxInputPin& pin)
{
    // The connection cannot change while the pin streams or the filter stops.
    if (!pin.IsConnected()) {
        return;
    }
    const MuxInputKind kind = MuxInputKindOf(pin.ConnectionType());
    if (kind == MuxInputKind::None) {
        return;
    }
    const bool video = kind == MuxInputKind::Video;
    if (intake.TakeTrackLoss(video ? EntryKind::Video : EntryKind::Audio)) {
        PostEvent(EC_ERRORABORT, video ? VideoStreamWithoutTrack : AudioStreamWithoutTrack, 0);
    }
}

bool MuxFilter::OtherPinCarries(const MuxInputPin& pin, MuxInputKind kind)
{
    // Connections change under the filter lock; QueryAccept comes without it.
    ScopedLock guard(filterLock);
    for (const auto& other : pins) {
        if (other && other.get() != &pin && other->IsConnected() && MuxInputKindOf(other->ConnectionType()) == kind) {
            return true;
        }
    }
    return false;
}

std::size_t MuxFilter::QueuedEntryCount()
{
    ScopedLock guard(queueLock);
    return queue.Count();
}

std::size_t MuxFilter::QueuedBytes()
{
    ScopedLock guard(queueLock);
    return queue.QueuedBytes();
}

std::size_t MuxFilter::SamplesHeldBack()
{
    ScopedLock guard(queueLock);
    return queue.WaitingProducers();
}

std::uint32_t MuxFilter::PendingVideoBytes()
{
    ScopedLock guard(filterLock);
    return intake.Video().PendingByteCount();
}

void MuxFilter::PostWriterEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    PostEvent(code, param1, param2);
}

ConnectedTracks MuxFilter::ConnectedKinds() const
{
    ConnectedTracks tracks;
    for (const auto& pin : pins) {
        if (pin && pin->IsConnected()) {
            const MuxInputKind kind = MuxInputKindOf(pin->ConnectionType());
            tracks.video = tracks.video || kind == MuxInputKind::Video;
            tracks.audio = tracks.audio || kind == MuxInputKind::Audio;
        }
    }
    return tracks;
}

double MuxFilter::TickRate() const
{
    for (const auto& pin : pins) {
        if (pin && IsEqualGUID(pin->ConnectionType().majortype, MEDIATYPE_Video)) {
            return VideoTickRate(pin->ConnectionType());
        }
    }
    return DefaultTickRate;
}

} // namespace orvelle
