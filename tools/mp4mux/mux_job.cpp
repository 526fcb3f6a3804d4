#include "tools/mp4mux/mux_job.h"

#include "orvelle/abort_codes.h"
#include "orvelle/output_path_limit.h"
#include "tools/mp4mux/audio_input.h"
#include "tools/mp4mux/byte_source.h"
#include "tools/mp4mux/job_report.h"
#include "tools/mp4mux/module_location.h"
#include "tools/mp4mux/mux_graph.h"
#include "tools/mp4mux/owned_object.h"
#include "tools/mp4mux/source_filter.h"
#include "tools/mp4mux/video_input.h"
#include "tools/mp4mux/wide_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace orvelle {
namespace {

constexpr DWORD ProgressInterval = 250; // milliseconds

std::string Hex(HRESULT code)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(code));
    return text;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One input as the job delivers it: through the source pin named `pinName`.
struct JobStream {
    ElementaryStream* stream;
    std::string path;
    LPCWSTR pinName;
};

// The inputs, opened and read up to their first unit. Not movable: each
// reader holds on to its file.
struct Inputs {
    FileByteSource videoFile;
    FileByteSource audioFile;
    std::optional<VideoInput> video;
    std::optional<AudioInput> audio;
};

class MuxJob {
public:
    MuxJob(const CommandLine& options, FilterModule& module, JobConsole& console)
        : options(options), module(module), console(console)
    {}

    ExitCode Run();

private:
    ExitCode Fail(ExitCode code, const std::string& message)
    {
        console.Error(message);
        return code;
    }
    ExitCode CheckOutputPath();
    ExitCode OpenInputs();
    ExitCode BuildGraph();
    ExitCode ConnectStreams();
    ExitCode Mux();
    ExitCode Judge();
    void ShowProgress();
    void Summarise();
    void RemoveOutput();

    const CommandLine& options;
    FilterModule& module;
    JobConsole& console;
    Clock::time_point started = Clock::now();
    Inputs inputs;
    // In the order of the source's pins: video first.
    std::vector<JobStream> streams;
    ComPtr<IBaseFilter> muxer;
    OwnedObject<MuxGraph> graph;
    OwnedObject<SourceFilter> source;
};

ExitCode MuxJob::Run()
{
    for (ExitCode (MuxJob::*step)() :
         {&MuxJob::CheckOutputPath, &MuxJob::OpenInputs, &MuxJob::BuildGraph, &MuxJob::ConnectStreams, &MuxJob::Mux}) {
        const ExitCode code = (this->*step)();
        if (code != ExitCode::Success) {
            return code;
        }
    }
    return Judge();
}

// An output that is one of the inputs would be overwritten while it is read.
ExitCode MuxJob::CheckOutputPath()
{
    for (const std::string* input : {&options.videoPath, &options.audioPath}) {
        std::error_code error;
        if (!input->empty() && std::filesystem::equivalent(*input, options.outputPath, error)) {
            return Fail(ExitCode::Usage, options.outputPath + ": the output would overwrite the input " + *input);
        }
    }
    return ExitCode::Success;
}

ExitCode MuxJob::OpenInputs()
{
    std::string problem;
    if (!options.videoPath.empty()) {
        if (!inputs.videoFile.Open(options.videoPath, problem)) {
            return Fail(ExitCode::BadInput, options.videoPath + ": cannot be opened: " + problem);
        }
        VideoInput& video =
            inputs.video.emplace(inputs.videoFile, options.videoPath, inputs.videoFile.Size(), options.frameRate);
        const HRESULT opened = video.Open();
        if (opened == E_OUTOFMEMORY) {
            return Fail(ExitCode::Failure, "out of memory");
        }
        if (FAILED(opened)) {
            return Fail(ExitCode::BadInput, video.Error());
        }
        streams.push_back({&video, options.videoPath, OLESTR("Video")});
    }
    if (!options.audioPath.empty()) {
        if (!inputs.audioFile.Open(options.audioPath, problem)) {
            return Fail(ExitCode::BadInput, options.audioPath + ": cannot be opened: " + problem);
        }
        AudioInput& audio = inputs.audio.emplace(inputs.audioFile, options.audioPath, inputs.audioFile.Size());
        const HRESULT opened = audio.Open();
        if (opened == E_OUTOFMEMORY) {
            return Fail(ExitCode::Failure, "out of memory");
        }
        if (FAILED(opened)) {
            return Fail(ExitCode::BadInput, audio.Error());
        }
        streams.push_back({&audio, options.audioPath, OLESTR("Audio")});
    }
    return ExitCode::Success;
}

ExitCode MuxJob::BuildGraph()
{
    if (!module.IsLoaded()) {
        const std::optional<WideString> path = MuxerModulePath();
        if (!path) {
            return Fail(ExitCode::Failure, "cannot tell where the muxer module is");
        }
        const HRESULT loaded = module.Load(*path);
        if (FAILED(loaded)) {
            return Fail(ExitCode::Failure, Narrow(*path) + ": cannot load the muxer module (" + Hex(loaded) +
                                               "); name another with " + ModuleVariable);
        }
    }
    const HRESULT created = module.CreateFilter(MuxerClassId, muxer);
    if (FAILED(created)) {
        return Fail(ExitCode::Failure, "the muxer module cannot create the muxer (" + Hex(created) + ")");
    }

    const std::optional<WideString> outputName = Widen(options.outputPath);
    if (!outputName) {
        return Fail(ExitCode::Usage, options.outputPath + ": the output path is not valid text");
    }
    ComPtr<IFileSinkFilter> sink;
    HRESULT result = muxer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid());
    if (FAILED(result)) {
        return Fail(ExitCode::Failure, "the muxer has no IFileSinkFilter (" + Hex(result) + ")");
    }
    result = sink->SetFileName(outputName->c_str(), nullptr);
    if (result == E_INVALIDARG) {
        return Fail(ExitCode::Usage, options.outputPath + ": the muxer refuses this output path (longer than " +
                                         std::to_string(OutputPathMaxNameBytes) +
                                         " bytes in UTF-8, or not valid text)");
    }
    if (FAILED(result)) {
        return Fail(ExitCode::Failure,
                    options.outputPath + ": the muxer refuses the output path (" + Hex(result) + ")");
    }

    graph = OwnedObject<MuxGraph>(MuxGraph::Create());
    std::vector<SourceStream> sourceStreams;
    for (const JobStream& input : streams) {
        sourceStreams.push_back({input.pinName, input.stream});
    }
    result = E_OUTOFMEMORY;
    source = OwnedObject<SourceFilter>(SourceFilter::Create(sourceStreams, &result));
    if (!graph || !source) {
        return Fail(ExitCode::Failure, "out of memory (" + Hex(result) + ")");
    }
    // The sink joins first, so that the graph starts it before the source.
    result = graph->AddFilter(muxer.Get(), OLESTR("Orvelle MP4 Muxer"));
    if (SUCCEEDED(result)) {
        result = graph->AddFilter(source->BaseFilter(), OLESTR("mp4mux source"));
    }
    if (FAILED(result)) {
        return Fail(ExitCode::Failure, "the filters cannot join the graph (" + Hex(result) + ")");
    }
    return ExitCode::Success;
}

ExitCode MuxJob::ConnectStreams()
{
    ComPtr<IEnumPins> pins;
    HRESULT result = muxer->EnumPins(pins.Put());
    if (FAILED(result)) {
        return Fail(ExitCode::Failure, "the muxer's pins cannot be listed (" + Hex(result) + ")");
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        ComPtr<IPin> input;
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        while (direction != PINDIR_INPUT) {
            if (pins->Next(1, input.Put(), nullptr) != S_OK) {
                return Fail(ExitCode::Failure, "the muxer has no input pin for " + streams[i].path);
            }
            input->QueryDirection(&direction);
        }
        result = graph->ConnectDirect(source->Pin(static_cast<LONG>(i)).PinInterface(), input.Get(),
                                      &streams[i].stream->MediaType());
        if (FAILED(result)) {
            return Fail(ExitCode::Failure,
                        "the muxer refuses the stream of " + streams[i].path + " (" + Hex(result) + ")");
        }
    }
    return ExitCode::Success;
}

ExitCode MuxJob::Mux()
{
    const HRESULT result = graph->Run();
    if (FAILED(result)) {
        return Fail(ExitCode::Failure, "the muxer cannot start (" + Hex(result) + ")");
    }
    while (!graph->WaitForEnd(ProgressInterval)) {
        ShowProgress();
    }
    graph->Stop();
    if (console.ShowsProgress()) {
        console.EndProgress();
    }
    return ExitCode::Success;
}

void MuxJob::ShowProgress()
{
    if (!console.ShowsProgress()) {
        return;
    }
    uint64_t read = 0;
    uint64_t total = 0;
    for (LONG i = 0; i < source->CountPins(); ++i) {
        read += source->Pin(i).Progress().bytesRead.load();
        total += source->Pin(i).Stream().TotalBytes();
    }
    console.Progress(ProgressLine(read, total, SecondsSince(started)));
}

// Run after the graph has stopped: the muxer's worker has ended and posted
// whatever it had to, and the streaming threads are gone.
ExitCode MuxJob::Judge()
{
    const GraphEvents events = graph->Events();
    if (events.aborted) {
        // A file the muxer could not create is not ours to remove.
        if (events.abortResult != FileCreateError) {
            RemoveOutput();
        }
        return Fail(ExitCode::MuxerAbort, options.outputPath + ": " + DescribeAbort(events.abortResult) + " (" +
                                              Hex(events.abortResult) + ")");
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const DeliveryOutcome outcome = source->Pin(static_cast<LONG>(i)).Outcome();
        if (outcome.end == DeliveryEnd::InputFailed) {
            RemoveOutput();
            return Fail(ExitCode::BadInput, streams[i].stream->Error());
        }
        if (outcome.end != DeliveryEnd::Completed) {
            RemoveOutput();
            return Fail(ExitCode::Failure,
                        "the muxer refuses a sample of " + streams[i].path + " (" + Hex(outcome.result) + ")");
        }
    }
    if (!events.complete) {
        RemoveOutput();
        return Fail(ExitCode::Failure, "the muxer did not report the end of the recording");
    }
    Summarise();
    return ExitCode::Success;
}

void MuxJob::Summarise()
{
    if (options.quiet) {
        return;
    }
    JobSummary summary;
    summary.outputPath = options.outputPath;
    REFERENCE_TIME longest = 0;
    for (const JobStream& input : streams) {
        longest = std::max(longest, input.stream->Duration());
        summary.inputBytes += input.stream->BytesRead();
    }
    summary.durationSeconds = static_cast<double>(longest) / 1e7;
    if (inputs.video) {
        const VideoInput& video = *inputs.video;
        summary.video =
            VideoSummary{video.Sequence().width, video.Sequence().height, options.frameRate, video.UnitCount()};
    }
    if (inputs.audio) {
        const AudioInput& audio = *inputs.audio;
        summary.audio =
            AudioSummary{audio.Configuration().sampleRate, audio.Configuration().channels, audio.UnitCount()};
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(options.outputPath, error);
    summary.outputBytes = error ? 0 : size;
    summary.elapsedSeconds = SecondsSince(started);
    console.Summary(SummaryLine(summary));
}

void MuxJob::RemoveOutput()
{
    std::error_code error;
    std::filesystem::remove(options.outputPath, error);
}

} // namespace

ExitCode RunMuxJob(const CommandLine& options, FilterModule& module, JobConsole& console)
{
    MuxJob job(options, module, console);
    return job.Run();
}

std::string DescribeAbort(HRESULT code)
{
    switch (code) {
    case FileCreateError:
        return "the output file cannot be created";
    case FileWriteError:
        return "a track or sample cannot be written";
    default:
        return "the muxer stopped with an error";
    }
}

} // namespace orvelle
