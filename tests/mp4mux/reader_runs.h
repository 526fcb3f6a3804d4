// A reader run to its end: every unit it gave and what it said when it
// stopped. Each run also checks that the reader stays where it ended.
// Shared by the reader tests and the tests on real encoder output.
#pragma once

#include "tools/mp4mux/adts_reader.h"
#include "tools/mp4mux/annexb_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvelle::test {

struct AccessUnitRun {
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint64_t> offsets;
    std::vector<bool> idr;
    std::vector<uint8_t> leadingSets; // given with the first unit
    ReadStatus last = ReadStatus::Ready;
    std::string error;
    uint64_t skipped = 0;
    uint64_t trailing = 0;
    bool leftOut = false; // a cancel cut a unit short, and it was not given
    VideoStreamFacts facts;
};

// Bytes in memory, given in pieces of `chunkBytes`, that end as an interrupt
// ends a live input: the source is cancelled once all of them are read.
class CancelledAtTheEnd final : public ByteSource {
public:
    explicit CancelledAtTheEnd(std::span<const uint8_t> bytes, size_t chunkBytes = SIZE_MAX) : memory(bytes, chunkBytes)
    {}
    std::optional<size_t> Read(std::span<uint8_t> destination) override
    {
        const std::optional<size_t> count = memory.Read(destination);
        if (count == 0u) {
            Cancel();
        }
        return count;
    }

private:
    MemoryByteSource memory;
};

// The H.264 picture of a unit of an H.264 stream.
inline const H264Picture& H264Of(const VideoAccessUnit& unit)
{
    return std::get<H264Picture>(unit.picture);
}

inline AccessUnitRun ReadAccessUnits(ByteSource& source, WindowLimits limits = {}, const char* name = "in.h264")
{
    AnnexBReader reader(source, name, limits);
    AccessUnitRun result;
    VideoAccessUnit unit;
    while ((result.last = reader.ReadAccessUnit(unit)) == ReadStatus::Ready) {
        if (result.units.empty()) {
            result.leadingSets.assign(unit.leadingSets.begin(), unit.leadingSets.end());
        } else {
            EXPECT_TRUE(unit.leadingSets.empty()) << "only the first unit has leading sets";
        }
        result.units.emplace_back(unit.bytes.begin(), unit.bytes.end());
        result.offsets.push_back(unit.offset);
        result.idr.push_back(unit.sync);
        result.facts = reader.StreamFacts();
    }
    result.error = reader.Error();
    result.skipped = reader.SkippedUnits();
    result.trailing = reader.TrailingUnits();
    result.leftOut = reader.LeftOutUnfinishedUnit();
    EXPECT_EQ(reader.ReadAccessUnit(unit), result.last == ReadStatus::End ? ReadStatus::End : ReadStatus::Failed)
        << "the reader stays where it ended";
    return result;
}

struct AdtsFrameRun {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint64_t> offsets;
    ReadStatus last = ReadStatus::Ready;
    std::string error;
    AacConfiguration configuration;
    std::optional<CutAacFrame> cut;
    bool leftOut = false;
};

inline AdtsFrameRun ReadAdtsFrames(ByteSource& source, WindowLimits limits = kAdtsWindowLimits,
                                   const char* name = "in.aac")
{
    AdtsReader reader(source, name, limits);
    AdtsFrameRun result;
    AacFrame frame;
    while ((result.last = reader.ReadFrame(frame)) == ReadStatus::Ready) {
        result.frames.emplace_back(frame.bytes.begin(), frame.bytes.end());
        result.offsets.push_back(frame.offset);
        result.configuration = reader.Configuration();
    }
    result.error = reader.Error();
    result.cut = reader.CutLastFrame();
    result.leftOut = reader.LeftOutUnfinishedFrame();
    EXPECT_EQ(reader.ReadFrame(frame), result.last) << "the reader stays where it ended";
    return result;
}

} // namespace orvelle::test
