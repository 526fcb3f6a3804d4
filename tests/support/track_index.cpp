/*
 * Flattens the sample tables of a trak box into one record per sample. ReadTrackIndex first has
 * ReadTimes fill the track-level fields, then sizes the sample list from stsz, which fixes the
 * count every later table is held against. Run tables, sync numbers and chunk offsets are then
 * written into that list by sample position. ReadSampleBytes uses only the resulting offsets and
 * sizes to fetch the media itself.
 */
#include "tests/support/track_index.h"

#include <fstream>
#include <stdexcept>

namespace orvelle::test {
namespace {

// Skips a full box's version and flags, giving the version.
uint8_t Version(FieldReader& reader)
{
    const uint8_t version = reader.U8();
    reader.U24();
    return version;
}

// Fields are taken in file order, since each read moves the reader on. Reads whose result is
// dropped only step over unused fields.
void ReadTimes(TrackIndex& index, const Box& trak)
{
    FieldReader tkhd(FindBox(trak, "tkhd"));
    const bool tkhdV1 = Version(tkhd) == 1;
    // Creation and modification time come first, 8 bytes each in version 1 and 4 each otherwise.
    tkhd.Skip(tkhdV1 ? 16 : 8);
    index.trackId = tkhd.U32();
    tkhd.U32();
    index.movieDuration = tkhdV1 ? tkhd.U64() : tkhd.U32();

    if (HasBox(trak, "edts/elst")) {
        FieldReader elst(FindBox(trak, "edts/elst"));
        const bool elstV1 = Version(elst) == 1;
        for (uint32_t entries = elst.U32(); entries > 0; --entries) {
            IndexedEdit edit;
            edit.segmentDuration = elstV1 ? elst.U64() : elst.U32();
            // Version 0 must pass through int32_t to keep the sign: 0xFFFFFFFF becomes -1, an
            // empty edit, and not 4294967295.
            edit.mediaTime = elstV1 ? static_cast<int64_t>(elst.U64()) : static_cast<int32_t>(elst.U32());
            edit.rate = static_cast<int16_t>(elst.U16());
            elst.U16();
            index.edits.push_back(edit);
        }
    }

    FieldReader mdhd(FindBox(trak, "mdia/mdhd"));
    const bool mdhdV1 = Version(mdhd) == 1;
    mdhd.Skip(mdhdV1 ? 16 : 8);
    index.timeScale = mdhd.U32();
    index.duration = mdhdV1 ? mdhd.U64() : mdhd.U32();

    FieldReader hdlr(FindBox(trak, "mdia/hdlr"));
    Version(hdlr);
    hdlr.U32();
    index.handler = hdlr.FourCc();
}

// Calls store(sample, value, version) for every sample a run table covers.
template <typename Store>
void ForEachRun(const Box& box, Store store)
{
    FieldReader reader(box);
    const uint8_t version = Version(reader);
    const uint32_t entries = reader.U32();
    // Runs on across entries: (count 2, value 10), (count 1, value 20) gives samples 0 and 1 the
    // value 10 and sample 2 the value 20.
    size_t sample = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t count = reader.U32();
        const uint32_t value = reader.U32();
        for (uint32_t n = 0; n < count; ++n) {
            store(sample++, value, version);
        }
    }
}

} // namespace

TrackIndex ReadTrackIndex(const Box& trak)
{
    TrackIndex index;
    ReadTimes(index, trak);
    const Box stbl = FindBox(trak, "mdia/minf/stbl");

    FieldReader stsz(FindBox(stbl, "stsz"));
    Version(stsz);
    const uint32_t commonSize = stsz.U32();
    index.samples.resize(stsz.U32());
    for (IndexedSample& sample : index.samples) {
        // A nonzero common size applies to every sample and no size table follows it, so nothing
        // more may be read then.
        sample.size = commonSize != 0 ? commonSize : stsz.U32();
    }

    // Bounds every table's sample number by the stsz count, so a table that runs too far throws
    // instead of writing outside the list.
    auto at = [&](size_t sample) -> IndexedSample& {
        if (sample >= index.samples.size()) {
            throw std::runtime_error("a time table lists more samples than stsz");
        }
        return index.samples[sample];
    };
    ForEachRun(FindBox(stbl, "stts"), [&](size_t sample, uint32_t value, uint8_t) { at(sample).duration = value; });
    if (HasBox(stbl, "ctts")) {
        ForEachRun(FindBox(stbl, "ctts"), [&](size_t sample, uint32_t value, uint8_t version) {
            at(sample).renderingOffset = version == 1 ? int64_t{static_cast<int32_t>(value)} : int64_t{value};
        });
    }
    if (HasBox(stbl, "stss")) {
        // Samples start out as sync, which holds for a track without stss. Once the box exists,
        // only the samples it lists are.
        for (IndexedSample& sample : index.samples) {
            sample.sync = false;
        }
        FieldReader stss(FindBox(stbl, "stss"));
        Version(stss);
        for (uint32_t entries = stss.U32(); entries > 0; --entries) {
            // Sample numbers in stss start at 1. A 0 wraps to 4294967295, which at() refuses for
            // any shorter list.
            at(stss.U32() - 1).sync = true;
        }
    }

    std::vector<uint64_t> chunkOffsets;
    const bool large = HasBox(stbl, "co64");
    FieldReader offsets(FindBox(stbl, large ? "co64" : "stco"));
    Version(offsets);
    for (uint32_t entries = offsets.U32(); entries > 0; --entries) {
        chunkOffsets.push_back(large ? offsets.U64() : offsets.U32());
    }

    FieldReader stsc(FindBox(stbl, "stsc"));
    Version(stsc);
    struct Entry {
        uint32_t firstChunk, samplesPerChunk;
    };
    std::vector<Entry> entries;
    for (uint32_t count = stsc.U32(); count > 0; --count) {
        const uint32_t firstChunk = stsc.U32();
        const uint32_t samplesPerChunk = stsc.U32();
        stsc.U32();
        entries.push_back({firstChunk, samplesPerChunk});
    }
    size_t sample = 0;
    size_t entry = 0;
    uint32_t perChunk = 0;
    for (size_t chunk = 0; chunk < chunkOffsets.size(); ++chunk) {
        // An entry holds from its firstChunk, counted from 1, until the next entry's. With entries
        // (1, 3) and (3, 2) and four chunks, the chunks hold 3, 3, 2 and 2 samples.
        while (entry < entries.size() && entries[entry].firstChunk <= chunk + 1) {
            perChunk = entries[entry++].samplesPerChunk;
        }
        uint64_t offset = chunkOffsets[chunk];
        for (uint32_t n = 0; n < perChunk; ++n) {
            at(sample).offset = offset;
            // Samples lie back to back in a chunk, so each starts where the one before it ends.
            offset += at(sample).size;
            ++sample;
        }
    }
    // Too many samples already threw in at(), so this catches chunks that hold too few.
    if (sample != index.samples.size()) {
        throw std::runtime_error("the chunks hold " + std::to_string(sample) + " samples, stsz lists " +
                                 std::to_string(index.samples.size()));
    }
    return index;
}

std::vector<TrackIndex> ReadTrackIndexes(const Box& moov)
{
    std::vector<TrackIndex> tracks;
    for (const Box& trak : FindBoxes(moov, "trak")) {
        tracks.push_back(ReadTrackIndex(trak));
    }
    return tracks;
}

std::vector<std::vector<uint8_t>> ReadSampleBytes(const std::filesystem::path& path, const TrackIndex& track)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::vector<uint8_t>> samples;
    for (const IndexedSample& sample : track.samples) {
        std::vector<uint8_t> bytes(sample.size);
        file.seekg(static_cast<std::streamoff>(sample.offset));
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A file that did not open also ends up here at the first sample, as its stream stays
        // failed.
        if (!file) {
            throw std::runtime_error(path.string() + ": a sample lies past the end of the file");
        }
        samples.push_back(std::move(bytes));
    }
    return samples;
}

} // namespace orvelle::test
