#include "tests/wine/graph_host.h"

namespace orvelle::wine {

HRESULT GraphHost::Create()
{
    HRESULT result =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, builder.PutVoid());
    if (FAILED(result)) {
        return result;
    }
    result = builder->QueryInterface(IID_IMediaControl, control.PutVoid());
    if (FAILED(result)) {
        return result;
    }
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
    const HRESULT result = events->GetEvent(&code, &first, &second, timeoutMs);
    if (FAILED(result)) {
        return result;
    }
    *event = GraphEvent{code, first, second};
    return events->FreeEventParams(code, first, second);
}

HRESULT GraphHost::WaitForEvent(long code, long timeoutMs, GraphEvent* event) const
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const long left = now < deadline ? static_cast<long>(deadline - now) : 0;
        GraphEvent taken;
        const HRESULT result = NextEvent(left, &taken);
        if (result == E_ABORT && left > 0) {
            // Wine leaves the queue's event handle set when its last event
            // is taken, so the next GetEvent answers E_ABORT without waiting
            // (and clears the handle): ask again until the deadline.
            continue;
        }
        if (FAILED(result)) {
            return result;
        }
        if (taken.code == code) {
            *event = taken;
            return S_OK;
        }
    }
}

} // namespace orvelle::wine
