/*
 * Builds a per-track sample list for a fragmented MP4 by continuing the movie box's own sample
 * tables with the runs found in each moof. Defaults come from trex, may be overridden by a
 * fragment's tfhd, and give way to values stored per sample in trun. A running decode time per
 * track is carried from one fragment to the next and checked against tfdt where that box is
 * present. Fragments must therefore be read in file order. At the end every collected sample,
 * including those from the movie box, must lie within one mdat.
 */
#include "tests/support/fragment_index.h"

#include <stdexcept>

namespace orvelle::test {
namespace {

constexpr uint32_t BaseDataOffsetPresent = 0x000001;
constexpr uint32_t SampleDescriptionIndexPresent = 0x000002;
constexpr uint32_t DefaultDurationPresent = 0x000008;
constexpr uint32_t DefaultSizePresent = 0x000010;
constexpr uint32_t DefaultFlagsPresent = 0x000020;
// The bits from here to the composition offset belong to trun, whose flags are numbered separately
// from tfhd's; that is why 0x000001 appears twice.
constexpr uint32_t DataOffsetPresent = 0x000001;
constexpr uint32_t FirstSampleFlagsPresent = 0x000004;
constexpr uint32_t DurationPresent = 0x000100;
constexpr uint32_t SizePresent = 0x000200;
constexpr uint32_t FlagsPresent = 0x000400;
constexpr uint32_t CompositionOffsetPresent = 0x000800;
constexpr uint32_t NonSyncSample = 0x00010000;

struct Defaults {
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

// Returns a reference into the vector itself, so callers can subtract `tracks.data()` to get the
// index that `trex` and `decodeTimes` share. The vector must not grow while that reference is in
// use.
TrackIndex& TrackWithId(std::vector<TrackIndex>& tracks, uint32_t id)
{
    for (TrackIndex& track : tracks) {
        if (track.trackId == id) {
            return track;
        }
    }
    throw std::runtime_error("a traf for track " + std::to_string(id) + ", which the movie does not have");
}

void ReadTraf(const Box& traf, const Box& moof, std::vector<TrackIndex>& tracks, std::vector<uint64_t>& decodeTimes,
              const std::vector<Defaults>& trex)
{
    FieldReader tfhd(FindBox(traf, "tfhd"));
    const uint32_t tfhdFlags = tfhd.U32() & 0xFFFFFF;
    const uint32_t id = tfhd.U32();
    TrackIndex& track = TrackWithId(tracks, id);
    const size_t trackIndex = static_cast<size_t>(&track - tracks.data());
    // A copy, so the overrides read from this tfhd end with this traf and leave the trex values as
    // they were.
    Defaults defaults = trex.at(trackIndex);
    uint64_t base = moof.offset;
    if (tfhdFlags & BaseDataOffsetPresent) {
        base = tfhd.U64();
    }
    if (tfhdFlags & SampleDescriptionIndexPresent) {
        // Read only to step over it: the optional fields follow one another without tags, so
        // skipping this read would shift all later ones.
        tfhd.U32();
    }
    if (tfhdFlags & DefaultDurationPresent) {
        defaults.duration = tfhd.U32();
    }
    if (tfhdFlags & DefaultSizePresent) {
        defaults.size = tfhd.U32();
    }
    if (tfhdFlags & DefaultFlagsPresent) {
        defaults.flags = tfhd.U32();
    }
    if (HasBox(traf, "tfdt")) {
        FieldReader tfdt(FindBox(traf, "tfdt"));
        const bool version1 = tfdt.U8() == 1;
        tfdt.U24();
        const uint64_t decodeTime = version1 ? tfdt.U64() : tfdt.U32();
        // The expected time is the sum of all durations so far. After 50 samples of 512 ticks the
        // next fragment must start at 25600; a gap or an overlap throws.
        if (decodeTime != decodeTimes[trackIndex]) {
            throw std::runtime_error("track " + std::to_string(id) + " goes on at decode time " +
                                     std::to_string(decodeTime) + ", not " + std::to_string(decodeTimes[trackIndex]));
        }
    }
    for (const Box& trunBox : FindBoxes(traf, "trun")) {
        FieldReader trun(trunBox);
        const uint8_t version = trun.U8();
        const uint32_t flags = trun.U24();
        const uint32_t count = trun.U32();
        uint64_t offset = base;
        if (flags & DataOffsetPresent) {
            // The stored offset is signed and counts from the base. With a moof at 1000 and no
            // explicit base, a value of 600 puts the first sample at 1600.
            offset = base + static_cast<int64_t>(static_cast<int32_t>(trun.U32()));
        }
        const uint32_t firstFlags = (flags & FirstSampleFlagsPresent) ? trun.U32() : defaults.flags;
        for (uint32_t i = 0; i < count; ++i) {
            IndexedSample sample;
            sample.offset = offset;
            sample.duration = (flags & DurationPresent) ? trun.U32() : defaults.duration;
            sample.size = (flags & SizePresent) ? trun.U32() : defaults.size;
            // A sample's own flags come first, then the first-sample flags for sample 0, then the
            // default. A run can thus mark only its opening picture as sync.
            const uint32_t sampleFlags = (flags & FlagsPresent) ? trun.U32() : i == 0 ? firstFlags : defaults.flags;
            sample.sync = (sampleFlags & NonSyncSample) == 0;
            if (flags & CompositionOffsetPresent) {
                const uint32_t value = trun.U32();
                // Version 1 offsets are signed: 0xFFFFFFFF means -1 there, but 4294967295 in
                // version 0.
                sample.renderingOffset = version == 1 ? int64_t{static_cast<int32_t>(value)} : int64_t{value};
            }
            offset += sample.size;
            decodeTimes[trackIndex] += sample.duration;
            track.samples.push_back(sample);
        }
    }
}

bool InsideMediaData(const std::vector<Box>& boxes, const IndexedSample& sample)
{
    for (const Box& box : boxes) {
        // The payload starts after the header and its end is exclusive. An mdat at 1600 with an
        // 8-byte header and size 108 accepts a 100-byte sample at 1608, which ends exactly at
        // 1708.
        if (box.type == "mdat" && sample.offset >= box.offset + box.headerSize &&
            sample.offset + sample.size <= box.offset + box.size) {
            return true;
        }
    }
    return false;
}

} // namespace

FragmentedMovie ReadFragmentedMovie(const std::filesystem::path& path)
{
    const std::vector<Box> boxes = TopLevelBoxes(path, FileEnd::CutShort);
    const LoadedBox moov(path, "moov");
    if (!HasBox(*moov, "mvex")) {
        throw std::runtime_error("the movie box announces no fragments");
    }
    FragmentedMovie movie;
    movie.tracks = ReadTrackIndexes(*moov);
    std::vector<Defaults> trex(movie.tracks.size());
    for (const Box& box : FindBoxes(*moov, "mvex/trex")) {
        FieldReader reader(box);
        reader.U32();
        const uint32_t id = reader.U32();
        reader.U32();
        // Braces evaluate the reads from left to right, which matches the box's order of duration,
        // size and flags. Function-call parentheses would not guarantee that order.
        const Defaults defaults{reader.U32(), reader.U32(), reader.U32()};
        trex.at(static_cast<size_t>(&TrackWithId(movie.tracks, id) - movie.tracks.data())) = defaults;
    }
    // Fragments continue after any samples the movie box describes itself, so each track's clock
    // starts at the sum of their durations, or at 0 without any.
    std::vector<uint64_t> decodeTimes(movie.tracks.size(), 0);
    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        for (const IndexedSample& sample : movie.tracks[t].samples) {
            decodeTimes[t] += sample.duration;
        }
    }
    for (const Box& box : boxes) {
        if (box.type != "moof") {
            continue;
        }
        std::vector<uint8_t> storage;
        const Box moof = LoadTopLevelBoxAt(path, box.offset, storage);
        for (const Box& traf : FindBoxes(moof, "traf")) {
            ReadTraf(traf, moof, movie.tracks, decodeTimes, trex);
        }
        ++movie.fragments;
    }
    for (const TrackIndex& track : movie.tracks) {
        for (const IndexedSample& sample : track.samples) {
            if (!InsideMediaData(boxes, sample)) {
                throw std::runtime_error("a sample of track " + std::to_string(track.trackId) + " lies outside mdat");
            }
        }
    }
    return movie;
}

} // namespace orvelle::test
