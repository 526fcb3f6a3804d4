// How a run is judged from what each stream's delivery did. The race between
// the streams only decides the order in which they end, so every order is
// driven here: a stream stopped because the other failed never takes the
// blame, whichever of the two it is.
#include "tools/mp4mux/job_verdict.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvelle::test {
namespace {

// Makes the report that a stream's delivery would leave. The video flag follows the file's
// extension, and the verdicts about a missing track depend on it. For InputFailed the error
// already begins with the path, so the rows expect it word for word as the run's message.
StreamReport Ended(const char* path, DeliveryEnd end, HRESULT result = S_OK)
{
    StreamReport report;
    report.path = path;
    report.video = std::string(path).ends_with(".h264");
    report.outcome = {end, result};
    if (end == DeliveryEnd::InputFailed) {
        report.error = std::string(path) + ": truncated frame at byte 4881";
    }
    return report;
}

GraphEvents Complete()
{
    GraphEvents events;
    events.complete = true;
    return events;
}

GraphEvents StreamStopped()
{
    GraphEvents events;
    events.streamStopped = true;
    return events;
}

// The code given here must come back in hexadecimal at the end of the expected message, which is
// how a row tells one abort from another.
GraphEvents Aborted(HRESULT code)
{
    GraphEvents events;
    events.aborted = true;
    events.abortResult = code;
    return events;
}

// One situation and its verdict. The streams may stand in either order, and the disk's state is
// passed in as a flag, so that no row needs a full disk.
struct Judged {
    const char* name;
    GraphEvents events;
    std::vector<StreamReport> streams;
    bool diskFull;
    ExitCode code;
    const char* message;
};

void PrintTo(const Judged& row, std::ostream* out)
{
    *out << row.name;
}

class Judgement : public ::testing::TestWithParam<Judged> {};

TEST_P(Judgement, NamesTheEndingThatExplainsTheOthers)
{
    const Judged& c = GetParam();
    // The output's path shows up just in the messages that blame the output; the others begin with
    // an input's path or with the muxer.
    const RunVerdict verdict = JudgeRun(c.events, c.streams, "out.mp4", c.diskFull);
    EXPECT_EQ(verdict.code, c.code);
    EXPECT_EQ(verdict.message, c.message);
}

// The literal is larger than a signed 32-bit number holds, hence the cast to HRESULT.
constexpr HRESULT WriteFailed = static_cast<HRESULT>(0x80040302);

// Together the rows fix an order of precedence: an abort by the muxer comes first, then an input
// that failed, then a refused sample, and a mere stop explains nothing. The two aborts about a
// missing track blame an input rather than the output, and pick it by its kind, not by its place:
// in the video row a.aac stands first, yet v.h264 is named. A full disk adds its reason to the
// abort's message and leaves the exit code alone. With no event at all, even a completed delivery
// counts as a failure.
INSTANTIATE_TEST_SUITE_P(
    Orders, Judgement,
    ::testing::Values(
        Judged{"Completed",
               Complete(),
               {Ended("v.h264", DeliveryEnd::Completed), Ended("a.aac", DeliveryEnd::Completed)},
               false,
               ExitCode::Success,
               ""},
        Judged{"AudioFailsWhileTheVideoIsStillDelivering",
               StreamStopped(),
               {Ended("v.h264", DeliveryEnd::Stopped), Ended("a.aac", DeliveryEnd::InputFailed)},
               false,
               ExitCode::BadInput,
               "a.aac: truncated frame at byte 4881"},
        Judged{"AudioFailsOnceTheVideoHasEnded",
               StreamStopped(),
               {Ended("v.h264", DeliveryEnd::Completed), Ended("a.aac", DeliveryEnd::InputFailed)},
               false,
               ExitCode::BadInput,
               "a.aac: truncated frame at byte 4881"},
        Judged{"VideoFailsWhileTheAudioIsStillDelivering",
               StreamStopped(),
               {Ended("v.h264", DeliveryEnd::InputFailed), Ended("a.aac", DeliveryEnd::Stopped)},
               false,
               ExitCode::BadInput,
               "v.h264: truncated frame at byte 4881"},
        Judged{"AFailedInputOutranksASampleRefusedOnTheWayDown",
               StreamStopped(),
               {Ended("v.h264", DeliveryEnd::Refused, VFW_E_WRONG_STATE), Ended("a.aac", DeliveryEnd::InputFailed)},
               false,
               ExitCode::BadInput,
               "a.aac: truncated frame at byte 4881"},
        Judged{"ARefusedSampleOutranksAStop",
               StreamStopped(),
               {Ended("v.h264", DeliveryEnd::Stopped), Ended("a.aac", DeliveryEnd::Refused, E_FAIL)},
               false,
               ExitCode::Failure,
               "the muxer refuses a sample of a.aac (0x80004005)"},
        Judged{"TheMuxersAbortOutranksEverything",
               Aborted(WriteFailed),
               {Ended("v.h264", DeliveryEnd::Refused, E_FAIL), Ended("a.aac", DeliveryEnd::InputFailed)},
               false,
               ExitCode::OutputFailed,
               "out.mp4: a track or sample cannot be written (0x80040302)"},
        Judged{"AVideoStreamWithoutATrackBlamesTheVideoInput",
               Aborted(static_cast<HRESULT>(0x80040303)),
               {Ended("a.aac", DeliveryEnd::Completed), Ended("v.h264", DeliveryEnd::Completed)},
               false,
               ExitCode::BadInput,
               "v.h264: the muxer made no track of this stream: no parameter sets (an SPS and a PPS, for HEVC a VPS "
               "too) reached it (0x80040303)"},
        Judged{"AnAudioStreamWithoutATrackBlamesTheAudioInput",
               Aborted(static_cast<HRESULT>(0x80040304)),
               {Ended("v.h264", DeliveryEnd::Completed), Ended("a.aac", DeliveryEnd::Completed)},
               false,
               ExitCode::BadInput,
               "a.aac: the muxer made no track of this stream: no decoder configuration reached it "
               "(0x80040304)"},
        Judged{"AFullDiskIsNamed",
               Aborted(WriteFailed),
               {Ended("v.h264", DeliveryEnd::Stopped)},
               true,
               ExitCode::OutputFailed,
               "out.mp4: a track or sample cannot be written (0x80040302): no space left on device"},
        Judged{"AnEndNeverReported",
               GraphEvents{},
               {Ended("v.h264", DeliveryEnd::Completed)},
               false,
               ExitCode::Failure,
               "the muxer did not report the end of the recording"}),
    [](const auto& info) { return std::string(info.param.name); });

// The end is InputFailed as for a damaged file, so the outOfMemory flag alone turns BadInput into
// Failure. The message stays the stream's own error.
TEST(Judgement, AnInputThatRanOutOfMemoryIsAFailureOfTheRunNotOfTheInput)
{
    StreamReport report = Ended("v.h264", DeliveryEnd::InputFailed);
    // Replaces the truncation error that Ended fills in for InputFailed.
    report.error = "v.h264: out of memory reading the access unit at byte 0";
    report.outOfMemory = true;
    const RunVerdict verdict = JudgeRun(StreamStopped(), std::vector<StreamReport>{report}, "out.mp4", false);
    EXPECT_EQ(verdict.code, ExitCode::Failure);
    EXPECT_EQ(verdict.message, report.error);
}

} // namespace
} // namespace orvelle::test
