/*
 * Creates the system's filter graph manager and takes events from its queue. Create must succeed
 * first, since the other methods call through the interfaces it obtains. WaitForEvent relies on
 * EventsUntil, which repeats NextEvent until the wanted code arrives or the time runs out.
 */
#include "tests/wine/graph_host.h"

#include "platform/hresult_checks.h"

namespace orvelle::wine {

HRESULT GraphHost::Create()
{
    RETURN_IF_FAILED(
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, builder.PutVoid()));
    RETURN_IF_FAILED(builder->QueryInterface(IID_IMediaControl, control.PutVoid()));
    return builder->QueryInterface(IID_IMediaEvent, events.PutVoid());
}

HRESULT GraphHost::State(long timeoutMs, OAFilterState* state) const
{
    return control->GetState(timeoutMs, state);
}

HRESULT GraphHost::NextEvent(long timeoutMs, GraphEvent* event) const
{
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    RETURN_IF_FAILED(events->GetEvent(&code, &first, &second, timeoutMs));
    *event = GraphEvent{code, first, second};
    return events->FreeEventParams(code, first, second);
}

HRESULT GraphHost::WaitForEvent(long code, long timeoutMs, GraphEvent* event) const
{
    std::vector<GraphEvent> taken;
    RETURN_IF_FAILED(EventsUntil(code, timeoutMs, taken));
    *event = taken.back();
    return S_OK;
}

HRESULT GraphHost::EventsUntil(long code, long timeoutMs, std::vector<GraphEvent>& taken) const
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        // One deadline covers all the events: of 5000 ms with 1200 gone, the next wait gets 3800.
        // Once it has passed, the wait is 0, which still takes an event already queued; the
        // unsigned subtraction would wrap.
        const long left = now < deadline ? static_cast<long>(deadline - now) : 0;
        GraphEvent event;
        const HRESULT result = NextEvent(left, &event);
        if (result == E_ABORT && left > 0) {
            // Wine leaves the queue's event handle set when its last event
            // is taken, so the next GetEvent answers E_ABORT without waiting
            // (and clears the handle): ask again until the deadline.
            continue;
        }
        // E_ABORT with no time left ends the loop here; events taken so far stay in `taken`.
        RETURN_IF_FAILED(result);
        taken.push_back(event);
        if (event.code == code) {
            return S_OK;
        }
    }
}

} // namespace orvelle::wine
