// mp4mux run as a user runs it, for the suites that build it
// (MP4MUX_PATH), and the check of a recording it recovered.
#pragma once

#include "tests/support/box_reader.h"
#include "tests/support/fragment_index.h"
#include "tests/support/process.h"
#include "tests/support/readers.h"
#include "tests/support/recording_checks.h"
#include "tests/support/track_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::test {

// Runs mp4mux with `arguments` (already quoted where needed), after
// `environment` settings when given.
inline CommandResult RunMp4mux(const std::string& arguments, const std::string& environment = "")
{
    return RunCommand(environment + " " + ShellQuote(MP4MUX_PATH) + " " + arguments);
}

// mp4mux --recover turns the partial file into `recovered`: a plain indexed
// file with every sample of its fragments, the partial file left as it was,
// the summary beginning "<recovered>: <summary>".
inline void ExpectRecoveredWhole(const std::filesystem::path& partial, const std::filesystem::path& recovered,
                                 std::string_view summary)
{
    const std::vector<uint8_t> before = ReadFileBytes(partial);
    const CommandResult run =
        RunMp4mux("--recover " + ShellQuote(partial.string()) + " -o " + ShellQuote(recovered.string()));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.rfind(recovered.string() + ": " + std::string(summary), 0), 0u) << run.output;
    EXPECT_EQ(ReadFileBytes(partial), before) << "the partial file was changed";
    std::vector<std::string> types;
    for (const Box& box : TopLevelBoxes(recovered)) {
        types.push_back(box.type);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    const LoadedBox moov(recovered, "moov");
    EXPECT_FALSE(HasBox(*moov, "mvex"));
    ExpectSameSamples(ReadFragmentedMovie(partial).tracks, before, ReadTrackIndexes(*moov), ReadFileBytes(recovered));
    EXPECT_EQ(DecodeErrors(recovered), "");
}

} // namespace orvelle::test
