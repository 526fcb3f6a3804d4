// The application's side of a DirectShow graph: the system's Filter Graph
// Manager, created through the COM runtime, with the control and event
// interfaces that a recording application drives it by.
// Runs on the thread that created it, inside a COM apartment.
#pragma once

#include "platform/com.h"
#include "platform/windows_sdk.h"

#include <vector>

namespace orvelle::wine {

// One event taken from the graph's queue; the parameters are copies made
// before the graph's own copies were freed.
struct GraphEvent {
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
};

class GraphHost {
public:
    GraphHost() = default;
    GraphHost(const GraphHost&) = delete;
    GraphHost& operator=(const GraphHost&) = delete;

    // Creates the graph manager and takes its builder, control and event
    // interfaces; fails with the first failing step's result.
    HRESULT Create();

    IGraphBuilder* Builder() const { return builder.Get(); }
    IMediaControl* Control() const { return control.Get(); }
    IMediaEvent* Events() const { return events.Get(); }

    // The graph's state once a transition has settled or `timeoutMs` passed.
    HRESULT State(long timeoutMs, OAFilterState* state) const;

    // Takes the next event, waiting up to `timeoutMs`; E_ABORT when none came.
    // Wine's GetEvent may answer E_ABORT at once, once the queue has been
    // emptied: WaitForEvent waits out the whole time.
    HRESULT NextEvent(long timeoutMs, GraphEvent* event) const;

    // Takes events until one with `code` comes, dropping the others, for up
    // to `timeoutMs` in all; E_ABORT when none came. Waits for EC_ERRORABORT
    // this way: Wine's WaitForCompletion does not end on it.
    HRESULT WaitForEvent(long code, long timeoutMs, GraphEvent* event) const;
    // The same, keeping every event taken in `taken`, in order, the one with
    // `code` last.
    HRESULT EventsUntil(long code, long timeoutMs, std::vector<GraphEvent>& taken) const;

private:
    ComPtr<IGraphBuilder> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
};

} // namespace orvelle::wine
