// The library's own building blocks where a round trip through a file would
// not reach every case: descriptor sizes past one byte, and sample tables
// that give back their last samples.
#include "mp4/src/box_writer.h"
#include "mp4/src/sample_table.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvelle::mp4 {
namespace {

using test::Bytes;

// Copies the bytes out of the writer, so the result can be compared as a plain vector and stays as
// it was if the writer goes on.
Bytes Written(const BoxWriter& writer)
{
    return Bytes(writer.Written().begin(), writer.Written().end());
}

// The braces decide when each box ends: its size can only be known once its contents are in, so
// the comparison stands outside both scopes. The inner box is 8 bytes of size and type, 4 of
// version and flags and 2 of payload, 14 in all. The outer one is 8 + 4 for the placeholder + 14 =
// 26.
TEST(BoxWriter, PatchesNestedBoxSizesAndFillsPlaceholders)
{
    BoxWriter writer;
    {
        const auto outer = writer.Box("moov");
        const size_t count = writer.U32Placeholder();
        {
            const auto inner = writer.FullBox("mvhd", 1, 0x000203);
            writer.U16(0xBEEF);
        }
        // Filled after the inner box has been appended behind it, so the position in count has to
        // stay right while the output grows.
        writer.FillU32(count, 7);
    }
    EXPECT_EQ(Written(writer), (Bytes{0, 0, 0,  26,  'm', 'o', 'o', 'v', 0,    0,    0,    7,    0,
                                      0, 0, 14, 'm', 'v', 'h', 'd', 1,   0x00, 0x02, 0x03, 0xBE, 0xEF}));
}

struct DescriptorCase {
    size_t payload;
    Bytes size; // the four size bytes after the tag
};

class DescriptorSizes : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorSizes, UseSevenBitsPerByteInFourBytes)
{
    BoxWriter writer;
    {
        const auto descriptor = writer.Descriptor(0x05);
        writer.Zeros(GetParam().payload);
    }
    const Bytes written = Written(writer);
    // One tag byte and four size bytes come before the payload, even for an empty one.
    ASSERT_EQ(written.size(), 5 + GetParam().payload);
    EXPECT_EQ(written[0], 0x05);
    EXPECT_EQ(Bytes(written.begin() + 1, written.begin() + 5), GetParam().size);
}

// The payloads sit where another group of seven bits is needed: 127 fills one group, 128 carries
// into the second (1 << 7 | 0 gives 0x81, 0x00), and 16384 = 1 << 14 carries into the third. The
// high bit is set on the first three bytes and clear on the last, even where the leading groups
// are zero.
INSTANTIATE_TEST_SUITE_P(Lengths, DescriptorSizes,
                         ::testing::Values(DescriptorCase{0, {0x80, 0x80, 0x80, 0x00}},
                                           DescriptorCase{127, {0x80, 0x80, 0x80, 0x7F}},
                                           DescriptorCase{128, {0x80, 0x80, 0x81, 0x00}},
                                           DescriptorCase{16384, {0x80, 0x81, 0x80, 0x00}}));

struct Entry {
    uint32_t size;
    uint32_t duration;
    uint32_t offset;
    bool sync;
};

// Everything a table says, run lists expanded.
struct Snapshot {
    std::vector<uint32_t> sizes, durations, offsets, syncSamples;
    bool everySync = false;
    bool hasOffsets = false;
    uint64_t totalDuration = 0, totalBytes = 0;
    // Being defaulted, this also compares fields added later, but Snap has to fill them in.
    bool operator==(const Snapshot&) const = default;
};

// Turns {count 2, value 3000} into 3000, 3000, so that two tables compare by what they say of each
// sample and not by where their runs are split.
std::vector<uint32_t> Expand(const SegmentedArray<SampleRun>& runs)
{
    std::vector<uint32_t> values;
    for (size_t i = 0; i < runs.Size(); ++i) {
        values.insert(values.end(), runs[i].count, runs[i].value);
    }
    return values;
}

Snapshot Snap(const SampleTable& table)
{
    Snapshot snapshot;
    for (size_t i = 0; i < table.Count(); ++i) {
        snapshot.sizes.push_back(table.Sizes()[i]);
    }
    snapshot.durations = Expand(table.Durations());
    snapshot.offsets = Expand(table.RenderingOffsets());
    snapshot.everySync = table.EverySampleIsSync();
    // The list is read only when some sample is not sync; otherwise syncSamples stays empty and
    // everySync alone tells the story.
    if (!snapshot.everySync) {
        for (size_t i = 0; i < table.SyncSamples().Size(); ++i) {
            snapshot.syncSamples.push_back(table.SyncSamples()[i]);
        }
    }
    snapshot.hasOffsets = table.HasRenderingOffsets();
    snapshot.totalDuration = table.TotalDuration();
    snapshot.totalBytes = table.TotalBytes();
    return snapshot;
}

// A failed ASSERT returns from this helper, not from the test that called it.
void Fill(SampleTable& table, const std::vector<Entry>& entries, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(table.Append(entries[i].size, entries[i].duration, entries[i].offset, entries[i].sync));
    }
}

TEST(SampleTable, GivingBackTheLastSamplesLeavesWhatWritingFewerWouldHave)
{
    // Runs that end and start, offsets that come and go, sync gaps, and a
    // sample that is not sync coming first in its run.
    const std::vector<Entry> entries = {
        {10, 3000, 0, true}, {20, 3000, 0, false}, {30, 3000, 6000, false}, {40, 0, 6000, true},
        {50, 3000, 0, true}, {60, 6000, 0, false}, {70, 6000, 3000, true},  {80, 6000, 0, false},
        {90, 3000, 0, true}, {100, 3000, 0, true},
    };
    // Goes from 0 to all ten inclusive, so one round empties the table completely and one removes
    // nothing.
    for (size_t kept = 0; kept <= entries.size(); ++kept) {
        SampleTable givenBack;
        Fill(givenBack, entries, entries.size());
        for (size_t n = entries.size(); n > kept; --n) {
            EXPECT_EQ(givenBack.RemoveLast(), entries[n - 1].size);
        }
        SampleTable shorter;
        Fill(shorter, entries, kept);
        // Keeping one sample drops each one that is not sync, so the table must again look like
        // one that never held any.
        EXPECT_TRUE(Snap(givenBack) == Snap(shorter)) << "keeping " << kept << " samples";
    }
}

TEST(SampleTable, ListsEarlierSamplesAsSyncOnceOneIsNot)
{
    SampleTable table;
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(table.Append(1, 1, 0, true));
    }
    EXPECT_TRUE(table.EverySampleIsSync());
    EXPECT_EQ(table.SyncSamples().Size(), 0u); // nothing kept while all are sync
    ASSERT_TRUE(table.Append(1, 1, 0, false));
    ASSERT_TRUE(table.Append(1, 1, 0, true));
    EXPECT_FALSE(table.EverySampleIsSync());
    // Sample numbers start at 1: samples 1 to 5000 and 5002 are sync and 5001 is not, which makes
    // 5001 entries. Index 4999 therefore holds 5000, and index 5000 skips ahead to 5002.
    ASSERT_EQ(table.SyncSamples().Size(), 5001u);
    EXPECT_EQ(table.SyncSamples()[4999], 5000u);
    EXPECT_EQ(table.SyncSamples()[5000], 5002u);
}

} // namespace
} // namespace orvelle::mp4
