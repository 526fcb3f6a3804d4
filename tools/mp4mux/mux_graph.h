// mp4mux's filter graph: just enough of one for a recording application's
// job. Filters join it through IFilterGraph and report through
// IMediaEventSink; the application runs and stops them and waits for the
// events that end a run.
#pragma once

#include "framework/com_object.h"
#include "framework/forwarding_interface.h"
#include "platform/dshow_interfaces.h"
#include "platform/sync.h"
#include "platform/threads.h"

namespace orvelle {

// What the filters have reported since the graph was made.
struct GraphEvents {
    bool complete = false;       // EC_COMPLETE came
    HRESULT abortResult = S_OK;  // the first EC_ERRORABORT's code
    HRESULT streamResult = S_OK; // the first EC_STREAM_ERROR_STOPPED's code
    bool aborted = false;        // an EC_ERRORABORT came
    bool streamStopped = false;  // an EC_STREAM_ERROR_STOPPED came
};

// Thread rules: membership, connection, Run and Stop come from the
// application thread; Notify from any thread (streaming and worker threads)
// and takes only the graph's event lock, which nothing holds while calling
// out. The graph holds a reference on each member; members hold none on it.
class MuxGraph final : public ComObject,
                       public ForwardingInterface<IFilterGraph>,
                       public ForwardingInterface<IMediaEventSink> {
public:
    static constexpr int MaximumFilters = 4;

    // A new graph with a reference count of 0, or null without memory or
    // an event.
    static MuxGraph* Create();
    ~MuxGraph() override;

    HRESULT InnerQueryInterface(REFIID iid, void** object) override;

    // IFilterGraph; filter names are cut to MAX_FILTER_NAME - 1 characters.
    // RemoveFilter undoes the filter's connections; it is refused while the
    // graph runs.
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override;
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** filters) override;
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) override;
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override;
    // The graph runs without a clock: filters get none.
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;
    // IMediaEventSink
    HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // Pauses the members in the order they joined, then runs them in that
    // order: sinks join first, so that they are ready before a source
    // delivers. A failure stops every member again and is returned.
    HRESULT Run();
    // Stops the members in the reverse order, sources first, so that no
    // sample arrives at a stopped sink; every member is stopped and the
    // first failure is returned.
    HRESULT Stop();

    // Waits up to `milliseconds` for an event that ends a run: EC_COMPLETE,
    // EC_ERRORABORT, EC_USERABORT or EC_STREAM_ERROR_STOPPED. True once one
    // has come.
    bool WaitForEnd(DWORD milliseconds) const;
    GraphEvents Events() const;

private:
    struct Member {
        ComPtr<IBaseFilter> filter;
        WCHAR name[MAX_FILTER_NAME] = {};
    };

    MuxGraph(UniqueHandle endEvent);
    int IndexOf(IBaseFilter* filter) const;
    static HRESULT DisconnectPins(IBaseFilter& filter);
    // Every member leaves, whatever fails on the way.
    void LeaveAll();

    Member members[MaximumFilters];
    int memberCount = 0;
    bool running = false;
    mutable CriticalSection eventLock;
    GraphEvents events;
    UniqueHandle endEvent; // manual reset; set by the first event that ends a run
};

} // namespace orvelle
