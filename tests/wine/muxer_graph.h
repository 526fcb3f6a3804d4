// The recording graph the Wine tests build as an application would: the
// system's Filter Graph Manager holding the muxer, created from the registry
// by class id and told its output file, and mp4mux's source filter standing
// in for the encoders, its pin i joined to the muxer's input pin i.
#pragma once

#include "framework/owned_object.h"
#include "tests/wine/graph_host.h"
#include "tools/mp4mux/source_filter.h"

#include <optional>
#include <span>
#include <string>

namespace orvelle::wine {

class MuxerGraph {
public:
    static constexpr LONG MuxerInputs = 2;

    MuxerGraph() = default;
    MuxerGraph(const MuxerGraph&) = delete;
    MuxerGraph& operator=(const MuxerGraph&) = delete;

    // The graph, the muxer writing `output` and the source with `streams`
    // (whose pins `makePin` makes), both added to the graph and not
    // connected yet; the first failing step's result.
    HRESULT Create(const std::string& output, std::span<const SourceStream> streams,
                   const StreamPinMaker& makePin = MakeStreamOutputPin);
    // The source's pin `index` joined to the muxer's input pin `index` (or
    // `muxerInput`) by the graph, in the stream's own media type.
    HRESULT Connect(LONG index);
    HRESULT Connect(LONG index, LONG muxerInput);
    // Every source pin joined so.
    HRESULT ConnectAll();

    GraphHost& Graph() { return *graph; }
    IBaseFilter* Muxer() const { return muxer.Get(); }
    IPin* MuxerInput(LONG index) const { return muxerInputs[index].Get(); }
    SourceFilter& Source() const { return *source; }

    // What the application made goes, the graph first (it holds the filters).
    void Release();

private:
    std::optional<GraphHost> graph;
    ComPtr<IBaseFilter> muxer;
    ComPtr<IPin> muxerInputs[MuxerInputs];
    OwnedObject<SourceFilter> source;
};

} // namespace orvelle::wine
