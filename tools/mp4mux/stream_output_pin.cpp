/*
 * Carries one elementary stream to the connected input pin on a thread of its own.
 * FinishConnection settles the peer's allocator and keeps it with the input interface; OnActivate
 * commits it and starts the thread, which runs DeliverStream and leaves its result in `outcome`.
 * StopStreaming is the one way the thread is ended, shared by deactivation, disconnection and
 * destruction, and it has to come before anything the thread uses is released.
 */
#include "tools/mp4mux/stream_output_pin.h"

#include "framework/filter_core.h"
#include "platform/hresult_checks.h"
#include "platform/threads.h"

#include <new>
#include <system_error>

namespace orvelle {
namespace {

// Two buffers: one filled while the receiver may still hold the other.
constexpr LONG DeliveryBuffers = 2;

} // namespace

StreamOutputPin::StreamOutputPin(FilterCore& filter, LPCWSTR name, ElementaryStream& source, InterleaveGate& streams,
                                 int streamLane)
    : PinCore(filter, name, PINDIR_OUTPUT), stream(source), gate(streams), lane(streamLane),
      laneWatch(streams, streamLane)
{}

StreamOutputPin::~StreamOutputPin()
{
    StopStreaming();
}

HRESULT StreamOutputPin::AcceptType(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr) {
        return E_POINTER;
    }
    const AM_MEDIA_TYPE& own = stream.MediaType();
    // The format blocks are not compared, so a type with another picture size or sample rate still
    // matches; a mismatch is S_FALSE, not an error.
    return IsEqualGUID(type->majortype, own.majortype) && IsEqualGUID(type->subtype, own.subtype) &&
                   IsEqualGUID(type->formattype, own.formattype)
               ? S_OK
               : S_FALSE;
}

HRESULT StreamOutputPin::PreferredTypeAt(LONG position, AM_MEDIA_TYPE* type)
{
    if (type == nullptr) {
        return E_POINTER;
    }
    if (position != 0) {
        return S_FALSE;
    }
    return AssignFrom(*type, stream.MediaType());
}

HRESULT StreamOutputPin::FinishConnection(IPin* peer)
{
    ComPtr<IMemInputPin> peerInput;
    RETURN_IF_FAILED(peer->QueryInterface(IID_IMemInputPin, peerInput.PutVoid()));
    ComPtr<IMemAllocator> peerAllocator;
    RETURN_IF_FAILED(peerInput->GetAllocator(peerAllocator.Put()));
    ALLOCATOR_PROPERTIES wanted{DeliveryBuffers, static_cast<LONG>(stream.ExpectedLargestUnit()), 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    RETURN_IF_FAILED(peerAllocator->SetProperties(&wanted, &actual));
    // The allocator may grant other values than those asked for. One buffer is enough to go on,
    // but none may be smaller than the largest unit expected.
    if (actual.cBuffers < 1 || actual.cbBuffer < wanted.cbBuffer) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    RETURN_IF_FAILED(peerInput->NotifyAllocator(peerAllocator.Get(), FALSE));
    // Kept only after every call has succeeded, so a failed connection leaves both members
    // untouched.
    input = std::move(peerInput);
    allocator = std::move(peerAllocator);
    return S_OK;
}

HRESULT StreamOutputPin::ResetConnection()
{
    // The thread uses `input` and `allocator` without a lock, so it must have ended before they
    // are reset.
    StopStreaming();
    if (allocator) {
        allocator->Decommit();
    }
    allocator.Reset();
    input.Reset();
    return S_OK;
}

HRESULT StreamOutputPin::OnActivate()
{
    if (!allocator) {
        return VFW_E_NO_ALLOCATOR;
    }
    RETURN_IF_FAILED(allocator->Commit());
    // Still true from the last StopStreaming; left so, the new delivery would stop before its
    // first unit.
    stopRequested.store(false);
    outcome = {};
    // The stream goes on from its next unit after a restart, so its byte count carries over while
    // the units count from 0.
    progress.bytesRead.store(stream.BytesRead());
    progress.unitsDelivered.store(0);
    stream.ObserveWaits(&laneWatch);
    thread.Reset(CreateThread(nullptr, 0, StreamProc, this, 0, nullptr));
    if (!thread) {
        // Undoes the steps above. The lane is ended too, since no thread will ever deliver on it
        // and the other lane would wait for it.
        stream.ObserveWaits(nullptr);
        gate.Ended(lane);
        allocator->Decommit();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT StreamOutputPin::OnDeactivate()
{
    StopStreaming();
    return allocator ? allocator->Decommit() : S_OK;
}

HRESULT StreamOutputPin::StreamingStatus()
{
    // The handle stays until StopStreaming, so this is S_OK even after the delivery has run to its
    // end.
    return thread ? S_OK : VFW_E_WRONG_STATE;
}

// A Decommit wakes a thread waiting for a buffer; the thread may have
// recommitted while enlarging its buffers, so OnDeactivate decommits again
// once it has ended.
void StreamOutputPin::StopStreaming()
{
    if (!thread) {
        return;
    }
    // Set before the three wake-ups below, so that a thread roused from a read, the gate or a
    // buffer wait finds the request.
    stopRequested.store(true);
    stream.CancelReads();
    gate.Wake();
    if (allocator) {
        allocator->Decommit();
    }
    WaitForSingleObject(thread.Get(), INFINITE);
    thread.Reset();
    stream.ObserveWaits(nullptr);
}

DWORD WINAPI StreamOutputPin::StreamProc(LPVOID pin)
{
    static_cast<StreamOutputPin*>(pin)->RunDelivery();
    return 0;
}

void StreamOutputPin::RunDelivery()
{
    ComPtr<IPin> peer;
    if (FAILED(input->QueryInterface(IID_IPin, peer.PutVoid()))) {
        outcome = {DeliveryEnd::Refused, E_NOINTERFACE};
    } else {
        // The readers' messages are strings, which may fail to allocate; the
        // gate's lock may fail as the system's locks can.
        try {
            outcome = DeliverStream(stream, {*allocator.Get(), *input.Get(), *peer.Get(), gate, lane}, stopRequested,
                                    progress);
        } catch (const std::bad_alloc&) {
            // An exception that left the thread procedure would end the process, so it becomes a
            // refused delivery and is reported below.
            outcome = {DeliveryEnd::Refused, E_OUTOFMEMORY};
        } catch (const std::system_error&) {
            outcome = {DeliveryEnd::Refused, E_FAIL};
        }
    }
    if (outcome.end == DeliveryEnd::InputFailed || outcome.end == DeliveryEnd::Refused) {
        // A failed input has no HRESULT of its own in the outcome, so a fixed one is posted for
        // it.
        const HRESULT reported =
            outcome.end == DeliveryEnd::InputFailed ? HRESULT_FROM_WIN32(ERROR_INVALID_DATA) : outcome.result;
        Filter().PostEvent(EC_STREAM_ERROR_STOPPED, reported, 0);
    }
}

} // namespace orvelle
