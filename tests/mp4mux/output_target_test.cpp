// The destination named with -o, followed through links, and the partial
// file of mp4mux's own beside it: made new, then moved over the destination
// or removed.
#include "tools/mp4mux/output_target.h"

#include "tests/support/media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace orvelle::test {
namespace {

namespace fs = std::filesystem;

// Emptied before each use, since create_symlink throws when a link of that name is left from an
// earlier run. Each test passes a name of its own, so none clears another's files.
fs::path FreshFolder(const char* name)
{
    const fs::path folder = OutputDirectory("output_target") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Read in binary, so that no line ending is translated. A file that can't be opened reads as an
// empty string, the same as an empty file.
std::string Contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ResolveDestination, FollowsEachLinkFromWhereItLies)
{
    const fs::path folder = FreshFolder("links");
    fs::create_directory(folder / "sub");
    // A relative link counts from the folder that holds it: "../final.mp4" in sub leads to
    // final.mp4 in the test's folder, while counted from out.mp4's place it would leave that
    // folder. final.mp4 is never made, so a chain may end at a name that does not exist yet.
    fs::create_symlink("../final.mp4", folder / "sub" / "next");
    fs::create_symlink("sub/next", folder / "out.mp4");
    const OutputDestination resolved = ResolveDestination((folder / "out.mp4").string());
    EXPECT_EQ(resolved.problem, "");
    // Both sides are normalized by their text alone, as the resolved path may still hold a
    // "sub/.." step.
    EXPECT_EQ(fs::path(resolved.path).lexically_normal(), (folder / "final.mp4").lexically_normal());

    const OutputDestination plain = ResolveDestination((folder / "absent.mp4").string());
    EXPECT_EQ(plain.problem, "");
    EXPECT_EQ(plain.path, (folder / "absent.mp4").string());
}

TEST(ResolveDestination, RefusesALoopAndWhatIsNotARegularFile)
{
    const fs::path folder = FreshFolder("refused");
    // A link may be made before its target exists, which lets the two point at each other.
    fs::create_symlink("b", folder / "a");
    fs::create_symlink("a", folder / "b");
    EXPECT_EQ(ResolveDestination((folder / "a").string()).problem,
              (folder / "a").string() + ": too many levels of symbolic links");
    EXPECT_EQ(ResolveDestination(folder.string()).problem,
              folder.string() + ": is a folder, not a regular file; mp4mux writes only regular files");
}

struct PartialNameCase {
    const char* name;
    std::string destination;
    std::string partial; // empty: none fits
};

// GoogleTest finds this overload by the parameter's type and uses it to show the case by name in
// its output.
void PrintTo(const PartialNameCase& row, std::ostream* out)
{
    *out << row.name;
}

class PartialNames : public ::testing::TestWithParam<PartialNameCase> {};

// The partial file's name fits where the destination's does: shortened, at
// a character's end, to the 255 bytes a name takes and the 259 the muxer
// takes for the path, the 8 hex digits kept.
TEST_P(PartialNames, FitWhereTheDestinationsNameFits)
{
    // The number is fixed here so that the whole name can be compared; it appears as eight
    // lowercase hex digits.
    EXPECT_EQ(PartialFileName(GetParam().destination, 0x1234abcd), GetParam().partial);
}

// 17 bytes, which leaves 255 - 17 = 238 for the destination's own name.
const std::string Suffix = ".1234abcd.partial";

// "x" and then two-byte characters, `bytes` in all.
std::string TwoByteCharacters(std::size_t bytes)
{
    // The single byte in front makes each full length odd: 255 is 1 + 127 * 2. A cut at 238 would
    // then fall inside a character, so the name must end at 237, which is 1 + 118 * 2.
    std::string text = "x";
    while (text.size() + 2 <= bytes) {
        text += "\xC3\xA9";
    }
    return text;
}

// In the last case the folder takes 1 + 242 + 1 = 244 bytes, and with the suffix 261, over the 259
// before any byte of the name is kept.
INSTANTIATE_TEST_SUITE_P(
    Names, PartialNames,
    ::testing::Values(
        PartialNameCase{"Whole", "out.mp4", "out.mp4" + Suffix},
        PartialNameCase{"InAFolder", "/nowhere/out.mp4", "/nowhere/out.mp4" + Suffix},
        PartialNameCase{"LongestThatStaysWhole", std::string(238, 'n'), std::string(238, 'n') + Suffix},
        PartialNameCase{"LongestName", std::string(255, 'n'), std::string(238, 'n') + Suffix},
        PartialNameCase{"CutBeforeACharacterItWouldSplit", TwoByteCharacters(255), TwoByteCharacters(237) + Suffix},
        // 201 bytes of folder and 17 of suffix leave 41 of the 259.
        PartialNameCase{"ShortenedToThePathTheMuxerTakes", "/" + std::string(199, 'f') + "/" + std::string(100, 'n'),
                        "/" + std::string(199, 'f') + "/" + std::string(41, 'n') + Suffix},
        PartialNameCase{"AFolderThatLeavesNoRoom", "/" + std::string(242, 'f') + "/out.mp4", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PartialOutput, ReplacesTheDestinationOnlyWhenMovedAndIsGoneOtherwise)
{
    const fs::path folder = FreshFolder("partial");
    const std::string destination = (folder / "out.mp4").string();
    // The temporary stream closes at the end of the statement, so "old" is on disk before the
    // partial file is made.
    std::ofstream(destination) << "old";
    std::string problem;
    std::string moved;
    {
        // The inner scope matters: its end destroys the object, and the checks after it see what
        // the destructor left.
        PartialOutput partial;
        ASSERT_TRUE(partial.Create(destination, problem)) << problem;
        EXPECT_EQ(fs::path(partial.Path()).parent_path(), folder);
        EXPECT_EQ(partial.Path().size(), destination.size() + std::string(".01234567.partial").size());
        // rfind from position 0 can match only at the start, so this is a prefix check. The digits
        // differ from run to run, hence only the prefix and the length are compared.
        EXPECT_EQ(partial.Path().rfind(destination + ".", 0), 0u);
        EXPECT_TRUE(fs::is_regular_file(partial.Path()));
        std::ofstream(partial.Path()) << "new";
        EXPECT_EQ(Contents(destination), "old");
        ASSERT_TRUE(partial.MoveOverDestination(problem)) << problem;
        moved = partial.Path();
    }
    EXPECT_EQ(Contents(destination), "new");
    EXPECT_FALSE(fs::exists(moved));

    std::string removed;
    {
        PartialOutput partial;
        ASSERT_TRUE(partial.Create(destination, problem)) << problem;
        removed = partial.Path();
    }
    EXPECT_FALSE(fs::exists(removed)) << "a partial file not moved goes with its owner";
    EXPECT_EQ(Contents(destination), "new");

    std::string kept;
    {
        PartialOutput partial;
        ASSERT_TRUE(partial.Create(destination, problem)) << problem;
        // After Keep the destructor leaves the file in place, though it was never moved.
        partial.Keep();
        kept = partial.Path();
    }
    EXPECT_TRUE(fs::exists(kept));
}

TEST(PartialOutput, SaysWhyNoFileCanBeMade)
{
    PartialOutput partial;
    std::string problem;
    // Only "missing" is created, not "absent" inside it, so the partial file has no folder to be
    // made in.
    EXPECT_FALSE(partial.Create((FreshFolder("missing") / "absent" / "out.mp4").string(), problem));
    EXPECT_EQ(problem, "No such file or directory");
    EXPECT_EQ(partial.Path(), "");
}

} // namespace
} // namespace orvelle::test
