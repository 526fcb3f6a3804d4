/*
 * Carries one recording from its command line options to a finished MP4 file, in a fixed chain of
 * steps that ends at the first one to fail. The inputs are opened and read up to their first
 * units, then a source filter with one pin per input is connected to the muxer filter in a graph,
 * which runs until an event ends it. Once the graph has stopped, its events and the streams'
 * outcomes are judged together, and the muxer's partial file is removed or moved over the
 * destination. The stream list ties the steps together: an index in it is also the source pin's
 * index.
 */
#include "tools/mp4mux/mux_job.h"

#include "framework/owned_object.h"
#include "orvelle/abort_codes.h"
#include "orvelle/output_path_limit.h"
#include "tools/mp4mux/audio_input.h"
#include "tools/mp4mux/file_names.h"
#include "tools/mp4mux/input_file.h"
#include "tools/mp4mux/job_report.h"
#include "tools/mp4mux/job_verdict.h"
#include "tools/mp4mux/module_location.h"
#include "tools/mp4mux/mux_graph.h"
#include "tools/mp4mux/muxer_build.h"
#include "tools/mp4mux/output_target.h"
#include "tools/mp4mux/process_signals.h"
#include "tools/mp4mux/source_filter.h"
#include "tools/mp4mux/video_input.h"
#include "tools/mp4mux/wide_text.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

namespace orvelle {
namespace {

// How often the application thread looks for an interrupt, and shows
// progress, in milliseconds.
constexpr DWORD InterruptPollInterval = 50;
// Counted in whole polls: at 50 ms each, every fifth wait that times out redraws the line.
constexpr DWORD ProgressInterval = 250;

// The MP4 library writes in blocks of up to 1 MiB: with less room than that
// left, a failed write is the disk's being full.
constexpr std::uintmax_t NearlyFullBytes = std::uintmax_t{1} << 20;

// REFERENCE_TIME counts 100 ns.
constexpr REFERENCE_TIME UnitsPerMillisecond = 10'000;

using Clock = std::chrono::steady_clock;

// The steady clock keeps a change of the system time from bending the elapsed time.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool NoRoomBeside(const std::string& path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "out.mp4" has an empty parent path, which cannot be queried; the file
    // lies in the current folder.
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    // A query that fails answers false, so the disk is called full only on evidence. With
    // 1,048,575 bytes available the answer is true, with 1,048,576 it is false.
    return !error && space.available < NearlyFullBytes;
}

// Counted(1, "picture", "pictures") gives "1 picture"; 0 and counts from 2 up take the plural.
std::string Counted(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// One input as the job delivers it: through the source pin named `pinName`.
struct JobStream {
    // Borrowed from the optionals in Inputs: emplacing or resetting one of those would leave this
    // pointer, and the source pin that uses it, dangling.
    FramedInput* stream;
    std::string path;
    LPCWSTR pinName;
};

// The inputs, opened and read up to their first unit. Not movable: each
// reader holds on to its file.
struct Inputs {
    // The files stand before the readers because members are destroyed in reverse order: each
    // reader goes while its file still exists.
    InputFile videoFile;
    InputFile audioFile;
    // Stays empty when the command line names no such input, so later steps test it before use.
    std::optional<VideoInput> video;
    std::optional<AudioInput> audio;
};

// Reads one input up to its first unit on a thread of its own: two live
// inputs are both opened and read at once, whichever order their writers
// write in, and an interrupt can end the wait.
struct FirstUnitRead {
    FramedInput* input = nullptr;
    // Written by the thread and read by the job only after it has waited for that thread, so it
    // needs no lock.
    HRESULT result = E_FAIL;
    UniqueHandle thread;

    // `read` is the FirstUnitRead itself, which must stay at its address until the thread has
    // ended.
    static DWORD WINAPI Run(LPVOID read)
    {
        auto* self = static_cast<FirstUnitRead*>(read);
        try {
            self->result = self->input->Open();
        } catch (const std::bad_alloc&) {
            // An exception that left the thread function would end the process, so running out of
            // memory travels back as a result code.
            self->result = E_OUTOFMEMORY;
        }
        return 0;
    }
};

// The order of the members matters, as they are destroyed from the last to the first: the source
// and the graph let go of the filters, then the muxer goes, then the partial file, and the inputs
// that the source reads from go after all of these.
class MuxJob {
public:
    // Keeps references only: the options, the module and the console must outlive the job.
    MuxJob(const CommandLine& options, FilterModule& module, JobConsole& console)
        : options(options), module(module), console(console)
    {}

    ExitCode Run();

private:
    // Prints the message and hands the code back, so that a step can report and leave in one
    // statement. Whoever receives the code passes it on without a second message.
    ExitCode Fail(ExitCode code, const std::string& message)
    {
        console.Error(message);
        return code;
    }
    ExitCode CheckOutput();
    ExitCode OpenInputs();
    // `extra` goes to the input's constructor after the file, path and size: frame rate, start
    // time and codec for video, the start time alone for audio.
    template <typename Input, typename... Extra>
    ExitCode OpenInput(const std::string& path, InputFile& file, std::optional<Input>& input, LPCWSTR pinName,
                       Extra... extra);
    ExitCode ReadFirstUnits();
    void CancelReads();
    ExitCode Interrupted(const std::string& outcome);
    ExitCode BuildGraph();
    ExitCode NameOutput();
    ExitCode ConnectStreams();
    ExitCode Mux();
    ExitCode Finish();
    void ShowProgress();
    // What an interrupt left out of the file, to follow its message.
    std::string LeftOutByInterrupt() const;
    void WarnAboutInputs();
    void Summarise();

    const CommandLine& options;
    FilterModule& module;
    JobConsole& console;
    // Taken as the job is constructed, so the elapsed time includes opening the inputs and waiting
    // for their first units.
    Clock::time_point started = Clock::now();
    // Filled by CheckOutput. File operations use its path, while most messages name
    // options.outputPath, as the user gave it.
    OutputDestination destination;
    Inputs inputs;
    // In the order of the source's pins: video first.
    std::vector<JobStream> streams;
    // Goes after the filters, which have closed it by then.
    PartialOutput partial;
    ComPtr<IBaseFilter> muxer;
    OwnedObject<MuxGraph> graph;
    OwnedObject<SourceFilter> source;
};

// Each step relies on what the earlier ones left in the members, so their order is fixed. The
// output is created only after the inputs have been read up to their first units and the filters
// exist, so a bad input leaves no partial file. Cleaning up after a failed step is left to the
// destructors.
ExitCode MuxJob::Run()
{
    for (ExitCode (MuxJob::*step)() : {&MuxJob::CheckOutput, &MuxJob::OpenInputs, &MuxJob::BuildGraph,
                                       &MuxJob::NameOutput, &MuxJob::ConnectStreams, &MuxJob::Mux}) {
        const ExitCode code = (this->*step)();
        if (code != ExitCode::Success) {
            return code;
        }
    }
    return Finish();
}

// Before any input is read, so that an output the job must not write costs
// nothing and leaves everything as it was.
ExitCode MuxJob::CheckOutput()
{
    destination = ResolveDestination(options.outputPath);
    // Works on the resolved destination and reports through its `problem`, so the one test below
    // covers both calls.
    RefuseAnInput(destination, options.outputPath, {&options.videoPath, &options.audioPath});
    if (!destination.problem.empty()) {
        return Fail(ExitCode::Usage, destination.problem);
    }
    const std::optional<WideString> wide = Widen(destination.path);
    if (!wide || !Utf8Length(*wide)) {
        return Fail(ExitCode::Usage, options.outputPath + ": the output path is not valid text");
    }
    // A name the system would refuse is better refused before anything is read.
    const std::size_t nameStart = NameStart(destination.path);
    // Only the last part of the path is measured, against the limit of the folder in front of it:
    // "video/out.mp4" split at 6 compares "out.mp4" with what "video/" allows.
    if (NameLength(std::string_view(destination.path).substr(nameStart)) >
        LongestNameIn(destination.path.substr(0, nameStart))) {
        return Fail(ExitCode::Usage, options.outputPath + ": " + NameTooLongText());
    }
    // Only a test whether a partial name can be formed at all; NameOutput creates the file itself
    // later.
    if (PartialFileName(destination.path, 0).empty()) {
        return Fail(ExitCode::Usage, options.outputPath +
                                         ": the output's folder is too long a path: mp4mux writes the recording "
                                         "beside it first, and the muxer takes paths of " +
                                         std::to_string(OutputPathMaxNameBytes) + " bytes in UTF-8 at most");
    }
    return ExitCode::Success;
}

template <typename Input, typename... Extra>
ExitCode MuxJob::OpenInput(const std::string& path, InputFile& file, std::optional<Input>& input, LPCWSTR pinName,
                           Extra... extra)
{
    // An input that was not asked for is no failure: nothing is added to `streams`, which
    // therefore lists only the inputs in use.
    if (path.empty()) {
        return ExitCode::Success;
    }
    std::string problem;
    if (!file.Open(path, problem)) {
        return Fail(ExitCode::BadInput, path + ": cannot be opened: " + problem);
    }
    // The reader is built in place, since it cannot be moved, and its address inside the optional
    // stays good for the whole job.
    streams.push_back({&input.emplace(file, path, file.Size(), extra...), path, pinName});
    return ExitCode::Success;
}

ExitCode MuxJob::OpenInputs()
{
    // A codec that the muxer cannot record is refused before anything is
    // read when the command line names it, and once told otherwise.
    if (options.videoCodec == VideoCodec::H265 && !MuxerWritesHevc) {
        return Fail(ExitCode::Usage, options.videoPath + ": " + HevcNeedsTheBundledLibrary);
    }
    // As a capture graph stamps them: the stream that starts later starts
    // at the delay, the other at 0.
    const REFERENCE_TIME delay = REFERENCE_TIME{options.audioDelayMilliseconds} * UnitsPerMillisecond;
    // At most one of the two start times is above 0. A delay of 40 ms is 400,000 units: video
    // starts at 0 and audio at 400,000. With -40 ms video starts at 400,000 and audio at 0. Video
    // is opened first because the order of opening becomes the order of the pins.
    const ExitCode video = OpenInput(options.videoPath, inputs.videoFile, inputs.video, OLESTR("Video"),
                                     options.frameRate, std::max<REFERENCE_TIME>(-delay, 0), options.videoCodec);
    if (video != ExitCode::Success) {
        return video;
    }
    const ExitCode audio = OpenInput(options.audioPath, inputs.audioFile, inputs.audio, OLESTR("Audio"),
                                     std::max<REFERENCE_TIME>(delay, 0));
    // Nothing is read unless both files could be opened.
    const ExitCode read = audio != ExitCode::Success ? audio : ReadFirstUnits();
    // This looks at the codec found in the stream itself, so it has to wait for a successful read.
    if (read == ExitCode::Success && inputs.video && inputs.video->Facts().codec == VideoCodec::H265 &&
        !MuxerWritesHevc) {
        return Fail(ExitCode::Usage, options.videoPath + ": " + HevcNeedsTheBundledLibrary);
    }
    if (read == ExitCode::Success && inputs.video) {
        if (const std::optional<std::string> warning = FrameRateWarning(inputs.video->ChosenFrameRate())) {
            console.Warning(options.videoPath + ": " + *warning);
        }
    }
    return read;
}

// Starts one thread per stream, waits until all have ended, then checks the results in stream
// order: when both inputs are bad, the video's error is the one shown.
ExitCode MuxJob::ReadFirstUnits()
{
    // Sized once and never grown, because each thread holds a pointer to its element and a
    // reallocation would move it.
    std::vector<FirstUnitRead> reads(streams.size());
    std::vector<HANDLE> threads;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        reads[i].input = streams[i].stream;
        reads[i].thread.Reset(CreateThread(nullptr, 0, FirstUnitRead::Run, &reads[i], 0, nullptr));
        if (!reads[i].thread) {
            // The threads made already end once their inputs are cancelled.
            CancelReads();
            // Returning before these threads end would destroy the elements of `reads` that they
            // still write to.
            for (HANDLE made : threads) {
                WaitForSingleObject(made, INFINITE);
            }
            return Fail(ExitCode::Failure, "out of memory (no thread to read " + streams[i].path + ")");
        }
        // A borrowed handle for the wait below; the one in `reads` closes it.
        threads.push_back(reads[i].thread.Get());
    }
    // Waits for all the threads together, waking every 50 ms to look for an interrupt. After a
    // cancel the loop goes on until the threads have really ended.
    while (WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, InterruptPollInterval) ==
           WAIT_TIMEOUT) {
        if (InterruptExitCode() != 0) {
            CancelReads();
        }
    }
    // Comes before the results are looked at: a read that was cancelled may have failed, and must
    // not be reported as a bad input.
    if (InterruptExitCode() != 0) {
        return Interrupted("before the recording began: nothing was written");
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const FramedInput& input = *streams[i].stream;
        // Lack of memory is not the input's fault, so it is kept apart from BadInput. The plain
        // text serves when the input has recorded no such error itself, as when the thread caught
        // the exception.
        if (reads[i].result == E_OUTOFMEMORY) {
            return Fail(ExitCode::Failure, input.OutOfMemory() ? input.Error() : "out of memory");
        }
        if (FAILED(reads[i].result)) {
            return Fail(ExitCode::BadInput, input.Error());
        }
    }
    return ExitCode::Success;
}

// Called on the application thread while other threads may be reading: those of ReadFirstUnits
// before the run, the source's streaming threads during it. It does not wait for them; the callers
// do.
void MuxJob::CancelReads()
{
    for (const JobStream& stream : streams) {
        stream.stream->CancelReads();
    }
}

// `outcome` continues the sentence after the interrupt's name, so it starts in lower case and
// without a space.
ExitCode MuxJob::Interrupted(const std::string& outcome)
{
    console.Error("interrupted by " + InterruptName() + " " + outcome);
    return ExitCode::Interrupted;
}

ExitCode MuxJob::BuildGraph()
{
    // The module belongs to the caller, and one that is loaded already is used as it is.
    if (!module.IsLoaded()) {
        const std::optional<WideString> path = MuxerModulePath();
        if (!path) {
            return Fail(ExitCode::Failure, "cannot tell where the muxer module is");
        }
        const HRESULT loaded = module.Load(*path);
        if (FAILED(loaded)) {
            return Fail(ExitCode::Failure, Narrow(*path) + ": cannot load the muxer module (" + HexCode(loaded) +
                                               "); name another with " + ModuleVariable);
        }
    }
    const HRESULT created = module.CreateFilter(MuxerClassId, muxer);
    if (FAILED(created)) {
        return Fail(ExitCode::Failure, "the muxer module cannot create the muxer (" + HexCode(created) + ")");
    }

    // Create returns null on failure; this is tested below together with the source.
    graph = OwnedObject<MuxGraph>(MuxGraph::Create());
    std::vector<SourceStream> sourceStreams;
    for (const JobStream& input : streams) {
        // Pins are made in the order of `streams`, which lets later steps use one index for both.
        sourceStreams.push_back({input.pinName, input.stream});
    }
    HRESULT result = E_OUTOFMEMORY;
    source = OwnedObject<SourceFilter>(SourceFilter::Create(sourceStreams, &result));
    if (!graph || !source) {
        return Fail(ExitCode::Failure, "out of memory (" + HexCode(result) + ")");
    }
    // The sink joins first, so that the graph starts it before the source.
    result = graph->AddFilter(muxer.Get(), OLESTR("Orvelle MP4 Muxer"));
    // Each call is made only if the one before succeeded, so `result` keeps the first failure.
    if (SUCCEEDED(result)) {
        result = graph->AddFilter(source->BaseFilter(), OLESTR("mp4mux source"));
    }
    if (FAILED(result)) {
        return Fail(ExitCode::Failure, "the filters cannot join the graph (" + HexCode(result) + ")");
    }
    return ExitCode::Success;
}

// The muxer writes the partial file; only a finished recording takes the
// destination's place.
ExitCode MuxJob::NameOutput()
{
    std::string problem;
    if (!partial.Create(destination.path, problem)) {
        return Fail(ExitCode::OutputFailed, options.outputPath + ": the output file cannot be created: " + problem);
    }
    ComPtr<IFileSinkFilter> sink;
    HRESULT result = muxer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid());
    if (FAILED(result)) {
        return Fail(ExitCode::Failure, "the muxer has no IFileSinkFilter (" + HexCode(result) + ")");
    }
    const std::optional<WideString> partialName = Widen(partial.Path());
    // A path that cannot be widened counts as one the muxer refuses, and shares its message.
    result = partialName ? sink->SetFileName(partialName->c_str(), nullptr) : E_INVALIDARG;
    if (FAILED(result)) {
        return Fail(ExitCode::Failure,
                    partial.Path() + ": the muxer refuses the output path (" + HexCode(result) + ")");
    }
    return ExitCode::Success;
}

// One enumerator serves all the streams: the search for each goes on where the last one stopped,
// so a pin that was just connected is not offered again.
ExitCode MuxJob::ConnectStreams()
{
    ComPtr<IEnumPins> pins;
    HRESULT result = muxer->EnumPins(pins.Put());
    if (FAILED(result)) {
        return Fail(ExitCode::Failure, "the muxer's pins cannot be listed (" + HexCode(result) + ")");
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        ComPtr<IPin> input;
        // Starts as an output so that the loop fetches at least one pin; output pins are passed
        // over.
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        while (direction != PINDIR_INPUT) {
            // The end of the list (S_FALSE) and a failure both mean that no pin is left for this
            // stream.
            if (pins->Next(1, input.Put(), nullptr) != S_OK) {
                return Fail(ExitCode::Failure, "the muxer has no input pin for " + streams[i].path);
            }
            input->QueryDirection(&direction);
        }
        // A direct connection puts no converting filter in between, so a refusal ends the job.
        result = graph->ConnectDirect(source->Pin(static_cast<LONG>(i)).PinInterface(), input.Get(),
                                      &streams[i].stream->MediaType());
        if (FAILED(result)) {
            return Fail(ExitCode::Failure,
                        "the muxer refuses the stream of " + streams[i].path + " (" + HexCode(result) + ")");
        }
    }
    return ExitCode::Success;
}

// An interrupt ends the inputs where reading has got to: the streams end,
// and the muxer finishes the file with what was read.
ExitCode MuxJob::Mux()
{
    const HRESULT result = graph->Run();
    if (FAILED(result)) {
        return Fail(ExitCode::Failure, "the muxer cannot start (" + HexCode(result) + ")");
    }
    bool cancelled = false;
    DWORD sinceProgress = 0;
    while (!graph->WaitForEnd(InterruptPollInterval)) {
        // Cancels once, then keeps waiting: the run is over only when the graph receives an event
        // that ends it.
        if (!cancelled && InterruptExitCode() != 0) {
            CancelReads();
            cancelled = true;
        }
        // Nominal time: each round counts as 50 ms however long it really took, which is enough
        // for pacing a display.
        sinceProgress += InterruptPollInterval;
        if (sinceProgress >= ProgressInterval) {
            ShowProgress();
            sinceProgress = 0;
        }
    }
    // Finish depends on this having happened. The result is not looked at, since the verdict comes
    // from the graph's events and the streams' outcomes.
    graph->Stop();
    if (console.ShowsProgress()) {
        console.EndProgress();
    }
    // Says only that the run is over. A run ended by an error event gets here too, and Finish
    // tells the difference.
    return ExitCode::Success;
}

void MuxJob::ShowProgress()
{
    if (!console.ShowsProgress()) {
        return;
    }
    // Summed over the pins so that one line covers the whole job: 30 of 100 bytes of video and 5
    // of 10 of audio show as 35 of 110. The streaming threads are still counting while this reads.
    uint64_t read = 0;
    uint64_t total = 0;
    for (LONG i = 0; i < source->CountPins(); ++i) {
        read += source->Pin(i).Progress().bytesRead.load();
        total += source->Pin(i).Stream().TotalBytes();
    }
    console.Progress(ProgressLine(read, total, SecondsSince(started)));
}

// Run after the graph has stopped: the muxer's worker has ended and posted
// whatever it had to, the file is closed, and the streaming threads are gone.
ExitCode MuxJob::Finish()
{
    const GraphEvents events = graph->Events();
    std::vector<StreamReport> reports;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const FramedInput& stream = *streams[i].stream;
        // The video stream is recognised by its address; the test in front keeps an empty optional
        // from being dereferenced.
        const bool video = inputs.video && streams[i].stream == &*inputs.video;
        reports.push_back({streams[i].path, video, source->Pin(static_cast<LONG>(i)).Outcome(), stream.Error(),
                           stream.OutOfMemory()});
    }
    // Asked while the partial file still takes its room.
    const bool diskFull = events.aborted && events.abortResult == FileWriteError && NoRoomBeside(partial.Path());
    const RunVerdict verdict = JudgeRun(events, reports, options.outputPath, diskFull);
    if (verdict.code != ExitCode::Success) {
        // The destination has not been touched so far, so a failed run leaves there whatever was
        // there before.
        partial.Remove();
        return Fail(verdict.code, verdict.message);
    }
    std::string problem;
    if (!partial.MoveOverDestination(problem)) {
        // The recording is finished: it stays where it is rather than being lost.
        partial.Keep();
        return Fail(ExitCode::OutputFailed, options.outputPath + ": the finished file cannot take its place (" +
                                                problem + "); it is kept as " + partial.Path());
    }
    // Asked only once the file has taken its place, because the message speaks of a finished
    // recording.
    const bool interrupted = InterruptExitCode() != 0;
    if (interrupted) {
        // The returned code is dropped here, as the warnings and the summary still have to follow;
        // the last line returns it instead.
        Interrupted("and finished with what was read until then" + LeftOutByInterrupt());
    }
    WarnAboutInputs();
    Summarise();
    return interrupted ? ExitCode::Interrupted : ExitCode::Success;
}

// With both cut short this gives ", leaving out the picture and the audio frame it cut short",
// with audio alone ", leaving out the audio frame it cut short". When neither was, the empty text
// lets the message end where it is.
std::string MuxJob::LeftOutByInterrupt() const
{
    const bool picture = inputs.video && inputs.video->Reader().LeftOutUnfinishedUnit();
    const bool frame = inputs.audio && inputs.audio->Reader().LeftOutUnfinishedFrame();
    if (!picture && !frame) {
        return "";
    }
    return std::string(", leaving out the ") + (picture ? "picture" : "") + (picture && frame ? " and the " : "") +
           (frame ? "audio frame" : "") + " it cut short";
}

// Reached only when the file is in place. These warnings tell what the recording lacks or how it
// may play, and do not change the exit code.
void MuxJob::WarnAboutInputs()
{
    if (inputs.audio) {
        if (const std::optional<CutAacFrame>& cut = inputs.audio->Reader().CutLastFrame()) {
            // A length of 0 stands for a header that is itself cut, so the frame's size is
            // unknown: "5 bytes, its header cut short". Otherwise the text is like "120 of its 371
            // bytes".
            const std::string there =
                cut->length == 0
                    ? Counted(cut->bytesThere, "byte", "bytes") + ", its header cut short"
                    : std::to_string(cut->bytesThere) + " of its " + std::to_string(cut->length) + " bytes";
            console.Warning(options.audioPath + ": the stream ends inside its last frame at byte " +
                            std::to_string(cut->offset) + " (" + there + "), which is left out");
        }
    }
    if (!inputs.video) {
        return;
    }
    const AnnexBReader& reader = inputs.video->Reader();
    const bool hevc = reader.Codec() == VideoCodec::H265;
    if (reader.SkippedUnits() > 0) {
        console.Warning(options.videoPath + ": " + Counted(reader.SkippedUnits(), "picture", "pictures") +
                        " before the first parameter sets (" + (hevc ? "VPS, SPS and PPS" : "SPS and PPS") +
                        ") dropped: they cannot be decoded");
    }
    if (reader.UndecodableUnits() > 0) {
        console.Warning(options.videoPath + ": " +
                        Counted(reader.UndecodableUnits(), "leading picture", "leading pictures") +
                        " (RASL) of the picture that the stream starts at dropped: they refer to pictures before it, "
                        "which the stream does not have");
    }
    if (reader.LastUnitIncomplete()) {
        console.Warning(options.videoPath + ": the stream ends inside its last picture, which is kept incomplete");
    }
    if (reader.TrailingUnits() > 0) {
        // Only the verb and pronoun depend on this; Counted chooses the noun's form by itself.
        const bool one = reader.TrailingUnits() == 1;
        console.Warning(options.videoPath + ": the stream ends with " +
                        Counted(reader.TrailingUnits(), "NAL unit", "NAL units") + " after its last picture, which " +
                        (one ? "belongs to no picture and is" : "belong to no picture and are") + " left out");
    }
    // The track is described by the first SPS, by whose size players open it.
    const VideoInput& video = *inputs.video;
    for (const PictureSizeChange& change : video.SizeChanges()) {
        console.Warning(options.videoPath + ": the picture size changes at frame " + std::to_string(change.frame) +
                        ", from " + std::to_string(change.fromWidth) + "x" + std::to_string(change.fromHeight) +
                        " to " + std::to_string(change.toWidth) + "x" + std::to_string(change.toHeight) +
                        " (players size the track from its first picture)");
    }
    // The list can hold fewer changes than were counted: 12 counted and 10 listed give "and 2 more
    // size changes". The comparison also keeps the unsigned subtraction from wrapping.
    if (video.SizeChangeCount() > video.SizeChanges().size()) {
        console.Warning(
            options.videoPath + ": and " +
            Counted(video.SizeChangeCount() - video.SizeChanges().size(), "more size change", "more size changes") +
            " after those");
    }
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
        // The tracks play side by side, so the longest gives the duration, while the bytes read
        // add up.
        longest = std::max(longest, input.stream->Duration());
        summary.inputBytes += input.stream->BytesRead();
    }
    // Units of 100 ns, 10,000,000 to the second: 95,000,000 becomes 9.5.
    summary.durationSeconds = static_cast<double>(longest) / 1e7;
    if (inputs.video) {
        const VideoInput& video = *inputs.video;
        const VideoFrameRate& rate = video.ChosenFrameRate();
        const VideoStreamFacts& facts = video.Facts();
        // Filled by position, so the values must follow the order of VideoSummary's fields. The
        // last one marks a frame rate that was assumed.
        summary.video = VideoSummary{
            CodecName(facts.codec), facts.profile, facts.bitDepth,    facts.width,
            facts.height,           rate.rate,     video.UnitCount(), rate.source == FrameRateSource::Assumed};
    }
    if (inputs.audio) {
        const AudioInput& audio = *inputs.audio;
        summary.audio =
            AudioSummary{audio.Configuration().sampleRate, audio.Configuration().channels, audio.UnitCount()};
    }
    std::error_code error;
    // The partial file has moved to this path by now. On failure file_size returns the largest
    // value of its type, so 0 is reported instead.
    const std::uintmax_t size = std::filesystem::file_size(destination.path, error);
    summary.outputBytes = error ? 0 : size;
    summary.elapsedSeconds = SecondsSince(started);
    console.Summary(SummaryLine(summary));
}

} // namespace

// The job is a local, so its inputs and its hold on the filters are gone when this returns; the
// module stays loaded for the caller to unload. A std::bad_alloc thrown on this thread passes
// through to the caller.
ExitCode RunMuxJob(const CommandLine& options, FilterModule& module, JobConsole& console)
{
    MuxJob job(options, module, console);
    return job.Run();
}

} // namespace orvelle
