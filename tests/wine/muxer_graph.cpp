/*
 * Builds a recording graph in steps that rest on one another. Create makes the graph manager, then
 * the muxer with its file name, then the source, and only after that adds both filters and keeps
 * the muxer's input pins. Connect uses those kept pins, so it needs a Create that succeeded. A
 * failing step returns at once and leaves what was already made in the members.
 */
#include "tests/wine/muxer_graph.h"

#include "orvelle/muxer_class_id.h"
#include "platform/hresult_checks.h"
#include "tools/mp4mux/wide_text.h"

namespace orvelle::wine {

HRESULT MuxerGraph::Create(const std::string& output, std::span<const SourceStream> streams,
                           const StreamPinMaker& makePin)
{
    RETURN_IF_FAILED(graph.emplace().Create());
    RETURN_IF_FAILED(CoCreateInstance(MuxerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, muxer.PutVoid()));
    ComPtr<IFileSinkFilter> sink;
    RETURN_IF_FAILED(muxer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid()));
    const std::optional<WideString> outputName = Widen(output);
    if (!outputName) {
        return E_INVALIDARG;
    }
    RETURN_IF_FAILED(sink->SetFileName(outputName->c_str(), nullptr));

    // Starts as a failure, so the source counts as made only once its Create has reported success.
    HRESULT created = E_FAIL;
    source = OwnedObject<SourceFilter>(SourceFilter::Create(streams, &created, makePin));
    RETURN_IF_FAILED(created);

    IGraphBuilder* builder = graph->Builder();
    RETURN_IF_FAILED(builder->AddFilter(muxer.Get(), L"Orvelle MP4 Muxer"));
    RETURN_IF_FAILED(builder->AddFilter(source->BaseFilter(), L"Encoders"));
    const WCHAR* const inputNames[MuxerInputs] = {L"Input Pin 1", L"Input Pin 2"};
    for (LONG i = 0; i < MuxerInputs; ++i) {
        RETURN_IF_FAILED(muxer->FindPin(inputNames[i], muxerInputs[i].Put()));
    }
    return S_OK;
}

HRESULT MuxerGraph::Connect(LONG index)
{
    return Connect(index, index);
}

HRESULT MuxerGraph::Connect(LONG index, LONG muxerInput)
{
    // ConnectDirect puts no other filter between the two pins; `muxerInput` has to be 0 or 1.
    return graph->Builder()->ConnectDirect(source->Pin(index).PinInterface(), muxerInputs[muxerInput].Get(),
                                           &source->Pin(index).Stream().MediaType());
}

HRESULT MuxerGraph::ConnectAll()
{
    // Stops at the first pin that fails, leaving the earlier ones connected.
    for (LONG i = 0; i < source->CountPins(); ++i) {
        RETURN_IF_FAILED(Connect(i));
    }
    return S_OK;
}

void MuxerGraph::Release()
{
    graph.reset();
    for (ComPtr<IPin>& input : muxerInputs) {
        input.Reset();
    }
    muxer.Reset();
    source.Reset();
}

} // namespace orvelle::wine
