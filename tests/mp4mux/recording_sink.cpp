/*
 * Keeps a copy of what each pin is sent and tells the graph when the connected pins have all
 * ended. A sample passes the base class's check, is counted and numbered, then is refused or
 * copied. EndOfStream and OnRun both hand over to CheckCompletion, which goes by the flags of all
 * the pins.
 */
#include "tests/mp4mux/recording_sink.h"

#include "filter/mux_input_types.h"

namespace orvelle::test {

RecordingPin::RecordingPin(FilterCore& filter, LPCWSTR name)
    : InputPinCore(filter, name), reached(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{}

HRESULT RecordingPin::AcceptType(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr) {
        return E_POINTER;
    }
    return IsMuxInputType(*type) ? S_OK : E_INVALIDARG;
}

HRESULT RecordingPin::Receive(IMediaSample* sample)
{
    const HRESULT checked = InputPinCore::Receive(sample);
    if (checked != S_OK) {
        return checked;
    }
    // Taken before the refusal below, so a refused sample uses up a number and leaves a gap among
    // the kept ones.
    const std::size_t arrival = static_cast<RecordingSink&>(Filter()).NextArrival();
    const std::size_t count = receivedCount.load() + 1;
    // Stored before the event is set, so a woken test finds at least reachAt here, though the
    // sample itself is appended later.
    receivedCount.store(count);
    if (count >= reachAt) {
        SetEvent(reached.Get());
    }
    if (count > refuseAfter) {
        return refusal;
    }
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    KeptSample kept;
    kept.bytes.assign(buffer, buffer + sample->GetActualDataLength());
    kept.bufferSize = sample->GetSize();
    sample->GetTime(&kept.start, &kept.stop);
    kept.sync = sample->IsSyncPoint() == S_OK;
    kept.discontinuity = sample->IsDiscontinuity() == S_OK;
    kept.arrival = arrival;
    samples.push_back(std::move(kept));
    return S_OK;
}

HRESULT RecordingPin::EndOfStream()
{
    const HRESULT status = StreamingStatus();
    if (status != S_OK) {
        return status;
    }
    ++endOfStreams;
    SetEndOfStream(true);
    static_cast<RecordingSink&>(Filter()).CheckCompletion();
    return S_OK;
}

HRESULT RecordingPin::OnRun(REFERENCE_TIME)
{
    SetSignalledCompletion(false);
    if (HasEndOfStream()) {
        static_cast<RecordingSink&>(Filter()).CheckCompletion();
    }
    return S_OK;
}

RecordingSink::RecordingSink(int pinCount) : FilterCore(nullptr, filterLock.Native(), GUID_NULL)
{
    for (int i = 0; i < pinCount; ++i) {
        const WCHAR* names[] = {OLESTR("In 1"), OLESTR("In 2")};
        pins.push_back(std::make_unique<RecordingPin>(*this, names[i % 2]));
    }
}

void RecordingSink::CheckCompletion()
{
    ScopedLock guard(Lock());
    for (const auto& pin : pins) {
        // The signalled flag prevents a second post. When two ended pins are run again, the first
        // OnRun still returns here on the other pin's flag, and the second one posts.
        if (pin->IsConnected() && (!pin->HasEndOfStream() || pin->HasSignalledCompletion())) {
            return;
        }
    }
    for (const auto& pin : pins) {
        pin->SetSignalledCompletion(true);
    }
    PostEvent(EC_COMPLETE, S_OK, 0);
}

PinCore* RecordingSink::PinAt(LONG index)
{
    return index >= 0 && index < CountPins() ? pins[static_cast<std::size_t>(index)].get() : nullptr;
}

} // namespace orvelle::test
