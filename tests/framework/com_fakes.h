// Hand-written COM fakes for the framework tests. Each counts its references,
// lives on the test's stack and is never deleted by Release, so a test can
// check that every reference it was given came back.
#pragma once

#include "framework/media_type_record.h"
#include "platform/com.h"
#include "platform/dshow_allocator.h"
#include "platform/dshow_interfaces.h"
#include "platform/dshow_mapper.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvelle::test {

// Maps an interface type to its IID for FakeObject. The general template is only declared, so
// listing an interface that has no specialisation below fails at link time instead of answering a
// wrong IID.
template <typename Interface>
const IID& IidOf();
// A full specialisation is an ordinary function, not a template, so each one needs its own inline
// for the header to be included by several source files.
template <>
inline const IID& IidOf<IUnknown>()
{
    return IID_IUnknown;
}
template <>
inline const IID& IidOf<IPersist>()
{
    return IID_IPersist;
}
template <>
inline const IID& IidOf<IReferenceClock>()
{
    return IID_IReferenceClock;
}
template <>
inline const IID& IidOf<IFilterGraph>()
{
    return IID_IFilterGraph;
}
template <>
inline const IID& IidOf<IMediaEventSink>()
{
    return IID_IMediaEventSink;
}
template <>
inline const IID& IidOf<IPin>()
{
    return IID_IPin;
}
template <>
inline const IID& IidOf<IMemInputPin>()
{
    return IID_IMemInputPin;
}
template <>
inline const IID& IidOf<IEnumMediaTypes>()
{
    return IID_IEnumMediaTypes;
}
template <>
inline const IID& IidOf<IMemAllocator>()
{
    return IID_IMemAllocator;
}
template <>
inline const IID& IidOf<IMediaSample>()
{
    return IID_IMediaSample;
}
template <>
inline const IID& IidOf<IMediaSample2>()
{
    return IID_IMediaSample2;
}
template <>
inline const IID& IidOf<IFilterMapper>()
{
    return IID_IFilterMapper;
}
template <>
inline const IID& IidOf<IFilterMapper2>()
{
    return IID_IFilterMapper2;
}
template <>
inline const IID& IidOf<IStream>()
{
    return IID_IStream;
}
template <>
inline const IID& IidOf<IMediaSeeking>()
{
    return IID_IMediaSeeking;
}

// IUnknown for the listed interfaces: QueryInterface answers each of them
// (and IID_IUnknown with the first) unless told to refuse one.
template <typename First, typename... Rest>
class FakeObject : public First, public Rest... {
public:
    // Declaring the deleted copy constructor suppresses the implicit default one, so it is asked
    // for here.
    FakeObject() = default;
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // A null out pointer is answered before anything is recorded, so such a call shows neither
        // in queries nor in lastQueried.
        if (object == nullptr) {
            return E_POINTER;
        }
        // Refused queries are recorded too. These two fields are plain members, unlike the atomic
        // reference count, so a test must not read them while another thread may be querying.
        ++queries;
        lastQueried = iid;
        *object = nullptr;
        // The first match wins, because a pointer is stored only while the answer is still null.
        // For FakeUnknown both of the first two offers match IID_IUnknown, and the first one
        // stands.
        auto offer = [&](const IID& candidate, void* pointer) {
            if (*object == nullptr && IsEqualIID(iid, candidate)) {
                *object = pointer;
            }
        };
        // With several bases there are several IUnknown subobjects. COM identity needs one fixed
        // pointer for IID_IUnknown, so it is taken from the first interface each time.
        offer(IID_IUnknown, static_cast<First*>(this));
        // An interface is offered under its own IID alone; one it derives from is answered only if
        // it is listed too. The cast matters because each base can lie at a different address, and
        // a void pointer carries no type to correct it later.
        offer(IidOf<First>(), static_cast<First*>(this));
        (offer(IidOf<Rest>(), static_cast<Rest*>(this)), ...);
        // Refusals are applied last, so they override any match, IID_IUnknown included. The
        // pointer goes back to null before the error is returned.
        for (const IID& refused : refusedInterfaces) {
            if (IsEqualIID(iid, refused)) {
                *object = nullptr;
            }
        }
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        // Reached only with a pointer to hand out, so a failed query leaves the count unchanged.
        AddRef();
        return S_OK;
    }
    // The count starts at 0, not 1, so it shows just what others hold. Two AddRef calls and one
    // Release leave 1, and a Release too many shows as -1, since nothing is deleted at zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    // References handed out and not yet given back.
    LONG References() const { return references; }
    // Takes effect from the next query and cannot be withdrawn. The list is not locked, so fill it
    // before other threads can query the object.
    void Refuse(const IID& iid) { refusedInterfaces.push_back(iid); }

    int queries = 0;
    IID lastQueried = GUID_NULL;

protected:
    // Protected and not virtual, so no code can delete a fake through this base. The test's scope
    // ends its life, and it must outlive the references it handed out.
    ~FakeObject() = default;

private:
    std::atomic<LONG> references{0};
    std::vector<IID> refusedInterfaces;
};

// Serves as the outer object in aggregation tests. It answers nothing but IID_IUnknown, while
// queries and lastQueried show which calls were forwarded to it.
class FakeUnknown final : public FakeObject<IUnknown> {};

class FakeClock final : public FakeObject<IReferenceClock> {
public:
    // The time is written even when `result` is a failure, so a test can check that its caller
    // goes by the HRESULT and not by the value.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override
    {
        *time = now;
        return result;
    }
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

    // Stands still until the test changes it, which makes times computed from this clock exact.
    REFERENCE_TIME now = 0;
    HRESULT result = S_OK;
};

// The parameters are kept as plain numbers. If one carries a pointer, what it points at is neither
// copied nor freed here.
struct PostedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// A filter graph whose event sink records what it is told, on any thread.
class RecordingGraph final : public FakeObject<IFilterGraph, IMediaEventSink> {
public:
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    // Records the event and answers what AnswerNotifyWith set (S_OK at first).
    HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override
    {
        // The answer is copied while the lock is held, because AnswerNotifyWith may change it from
        // another thread. The lock is dropped before the waiters are woken, so they need not wake
        // only to block on it.
        HRESULT answer = S_OK;
        {
            std::lock_guard guard(lock);
            events.push_back({code, param1, param2});
            answer = notifyAnswer;
        }
        arrived.notify_all();
        return answer;
    }

    // Applies to later events only. An event is recorded whatever the answer, even a failure code.
    void AnswerNotifyWith(HRESULT answer)
    {
        std::lock_guard guard(lock);
        notifyAnswer = answer;
    }

    // Returns a copy, so the caller can walk through it while other threads go on posting.
    std::vector<PostedEvent> Events() const
    {
        std::lock_guard guard(lock);
        return events;
    }

    int CountOf(LONG code) const
    {
        std::lock_guard guard(lock);
        return CountLocked(code);
    }

    // Waits until `count` events of `code` have arrived. The bound only keeps
    // a broken filter from hanging the suite; false when it passed.
    bool WaitFor(LONG code, int count = 1) const
    {
        // The condition is tested before the first wait, so events that came earlier count and the
        // call may return at once. `count` is the total since the last Clear, not a number of new
        // events: after one event, WaitFor(code) succeeds every time, and waiting for the next one
        // needs a count of 2.
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(60), [&] { return CountLocked(code) >= count; });
    }

    // Counting starts again from zero, but the answer set by AnswerNotifyWith stays.
    void Clear()
    {
        std::lock_guard guard(lock);
        events.clear();
    }

private:
    // The caller must hold `lock`. CountOf would not do inside WaitFor, since it would lock a
    // mutex that the thread already holds.
    int CountLocked(LONG code) const
    {
        int count = 0;
        for (const PostedEvent& event : events) {
            count += event.code == code ? 1 : 0;
        }
        return count;
    }

    // Mutable, as is the condition variable, so that the const readers can lock and wait.
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<PostedEvent> events;
    HRESULT notifyAnswer = S_OK;
};

// An allocator that only counts commits and decommits.
class FakeAllocator final : public FakeObject<IMemAllocator> {
public:
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES*, ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Decommit() override
    {
        // Counted before the result is returned, so a Decommit that the test makes fail is counted
        // as well.
        ++decommits;
        return decommitResult;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

    int decommits = 0;
    HRESULT decommitResult = S_OK;
};

// A sample answering what the test set; `Interface` is IMediaSample, or
// IMediaSample2 for the sample that FakeSample2 completes.
template <typename Interface>
class BasicFakeSample : public FakeObject<Interface> {
public:
    // Hands out the sample's own buffer, which stays valid only as long as the sample does.
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override
    {
        *buffer = bytes;
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return sizeof(bytes); }
    // Both times are written whatever `timeResult` says. It starts as VFW_E_SAMPLE_TIME_NOT_SET,
    // so a test that sets times must also set the result to S_OK for them to count.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override
    {
        *start = startTime;
        *stop = stopTime;
        return timeResult;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    // S_FALSE means no here and in IsPreroll and IsDiscontinuity. It is a success code, so a
    // caller has to compare with S_OK.
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return syncPoint ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
    // Starts at 0, an empty sample, and is not checked against the 64 bytes of the buffer. A test
    // whose caller reads the data must keep it between 0 and 64.
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return actualLength; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return E_NOTIMPL; }
    // Hands out a CoTaskMemAlloc copy of `changedType` when one is set; the
    // copy belongs to the caller.
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override
    {
        *type = nullptr;
        // Without a changed type the caller gets S_FALSE and a null pointer, the usual answer of a
        // sample whose format is the same as before.
        if (changedType == nullptr) {
            return S_FALSE;
        }
        // The record is uninitialised memory until DeepCopy has filled it, so it is published
        // through `type` only afterwards.
        auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        DeepCopy(*copy, *changedType);
        *type = copy;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

    BYTE bytes[64] = {};
    LONG actualLength = 0;
    REFERENCE_TIME startTime = 0;
    REFERENCE_TIME stopTime = 0;
    HRESULT timeResult = VFW_E_SAMPLE_TIME_NOT_SET;
    bool syncPoint = false;
    bool preroll = false;
    bool discontinuity = false;
    // Borrowed, not owned: the type must stay alive for as long as GetMediaType may be called.
    const AM_MEDIA_TYPE* changedType = nullptr;
};

// A sample without IMediaSample2.
class FakeSample final : public BasicFakeSample<IMediaSample> {};

// A sample with IMediaSample2 whose GetProperties answers `propertiesResult`.
class FakeSample2 final : public BasicFakeSample<IMediaSample2> {
public:
    // Writes nothing to the caller's buffer, whatever the result. With the initial E_FAIL, a
    // caller has to get its data from the separate IMediaSample methods.
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD, BYTE*) override { return propertiesResult; }
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD, const BYTE*) override { return E_NOTIMPL; }

    HRESULT propertiesResult = E_FAIL;
};

} // namespace orvelle::test
