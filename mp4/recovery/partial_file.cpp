/*
 * Walks the top-level boxes of a possibly truncated MP4 file from offset 0 and gathers in a
 * RecordedMovie the samples whose bytes are in the file. ReadPartialFile goes from box to box with
 * ReadTopBox, loads movie and fragment boxes into one reused buffer and steps over the rest by
 * size alone. A moof passes through ReadFragment, ReadTraf and ReadTrun, which fill TrackRun
 * values on the side and touch the tracks once the whole fragment has read. A movie box has to
 * come before the fragments, since they look up their tracks and defaults in it.
 */
#include "mp4/recovery/partial_file.h"

#include "mp4/fragment_flags.h"
#include "mp4/recovery/box_fields.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace orvelle::mp4 {
namespace {

// A movie or fragment box larger than this is not one a recording writes.
constexpr uint64_t LargestBoxRead = uint64_t{1} << 30;

// `size` counts the header too, so the payload starts at `offset + headerSize` and is `size -
// headerSize` bytes long.
struct TopBox {
    std::array<char, 4> type{};
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t headerSize = 8;
    bool toTheEnd = false; // size 0: the box reaches the end of the file

    bool Is(const char (&code)[5]) const { return std::equal(type.begin(), type.end(), code); }
    bool Printable() const
    {
        return std::all_of(type.begin(), type.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    }
};

// The header of the top-level box at `offset`; none when it is not whole.
std::optional<TopBox> ReadTopBox(SourceFile& file, uint64_t offset)
{
    // Sixteen bytes hold the longest header: 32-bit size, type, 64-bit size. Near the end of the
    // file fewer may arrive, and the reader is given just those, so an 8-byte box at the very end
    // still parses.
    std::array<uint8_t, 16> bytes{};
    const size_t read = file.ReadAt(offset, bytes);
    FieldReader header(std::span<const uint8_t>(bytes.data(), read));
    TopBox box;
    box.offset = offset;
    box.size = header.U32();
    const uint32_t type = header.U32();
    for (size_t i = 0; i < box.type.size(); ++i) {
        // Takes the type from its highest byte down, with shifts of 24, 16, 8 and 0: 0x6D6F6F76
        // becomes 'm', 'o', 'o', 'v'.
        box.type[i] = static_cast<char>(type >> (24 - 8 * i));
    }
    // A size of 1 says that the real size follows the type as 64 bits, which makes the header 16
    // bytes long.
    if (box.size == 1) {
        box.size = header.U64();
        box.headerSize = 16;
    } else if (box.size == 0) {
        // Needs `offset` within the file, or the subtraction wraps; the loop condition in
        // ReadPartialFile sees to that.
        box.size = file.Size() - offset;
        box.toTheEnd = true;
    }
    // A size smaller than its own header, such as 4, or 12 in the 64-bit form, is refused. That
    // keeps the subtraction in Load from wrapping and moves the caller's walk on by at least 8
    // bytes a box.
    if (header.Failed() || box.size < box.headerSize) {
        return std::nullopt;
    }
    return box;
}

// Replaces what `payload` held; false when the payload is over the limit or comes up short. The
// caller reuses one buffer, so a span into it lasts until the next Load.
bool Load(SourceFile& file, const TopBox& box, std::vector<uint8_t>& payload)
{
    const uint64_t size = box.size - box.headerSize;
    if (size > LargestBoxRead) {
        return false;
    }
    payload.resize(static_cast<size_t>(size));
    return file.ReadAt(box.offset + box.headerSize, payload) == payload.size();
}

// The samples one traf adds to its track.
struct TrackRun {
    // Points into RecordedMovie::tracks, so that vector must not grow while a run is pending.
    RecordedTrack* track = nullptr;
    std::optional<uint64_t> baseDecodeTime;
    std::vector<RecordedSample> samples;
    // ReadFragment hands this on as the implicit base of the next traf.
    uint64_t dataEnd = 0;
};

// Appends one trun's samples to `run`, each directly behind the one before. `position` goes in and
// out: ReadTraf passes the same variable for each trun, so one without a data offset goes on where
// the last stopped. On false, `run` may hold some of the samples and is dropped by the callers.
bool ReadTrun(std::span<const uint8_t> trun, const SampleDefaults& defaults, uint64_t& position, uint64_t fileSize,
              TrackRun& run)
{
    FieldReader reader(trun);
    const uint8_t version = reader.U8();
    const uint32_t flags = reader.U24();
    const uint32_t count = reader.U32();
    if ((flags & DataOffsetPresent) != 0) {
        const auto dataOffset = static_cast<int32_t>(reader.U32());
        position = static_cast<uint64_t>(static_cast<int64_t>(position) + dataOffset);
    }
    const uint32_t firstFlags = (flags & FirstSampleFlagsPresent) != 0 ? reader.U32() : defaults.flags;
    // More samples than the file has bytes (of entries that say nothing
    // each) make no recording.
    if (count > fileSize) {
        return false;
    }
    for (uint32_t i = 0; i < count && !reader.Failed(); ++i) {
        RecordedSample sample;
        // The fields of an entry have a fixed order: duration, size, flags, composition offset.
        // Each read moves the reader on, so swapping two would give them each other's values.
        sample.duration = (flags & DurationPresent) != 0 ? reader.U32() : defaults.duration;
        sample.size = (flags & SizePresent) != 0 ? reader.U32() : defaults.size;
        const uint32_t sampleFlags = (flags & FlagsPresent) != 0 ? reader.U32() : i == 0 ? firstFlags : defaults.flags;
        if ((flags & CompositionOffsetPresent) != 0) {
            const uint32_t offset = reader.U32();
            // Version 1 offsets are signed, the others unsigned: 0xFFFFFC18 is -1000 in version 1
            // and 4294966296 in version 0.
            sample.compositionOffset = version == 1 ? int64_t{static_cast<int32_t>(offset)} : int64_t{offset};
        }
        // A reader takes a first sample given its own flags as a sync sample.
        sample.sync = (sampleFlags & NonSyncSample) == 0 || (i == 0 && (flags & FirstSampleFlagsPresent) != 0);
        sample.offset = position;
        // The position is tested first so that the subtraction cannot wrap. In a file of 5000
        // bytes, a sample at 4800 may have 200 bytes but not 201.
        if (position > fileSize || sample.size > fileSize - position) {
            return false; // its bytes are not all in the file
        }
        position += sample.size;
        run.samples.push_back(sample);
    }
    run.dataEnd = position;
    // The loop also ends when the entries run out of the box early, so that failure has to be
    // asked for here.
    return !reader.Failed();
}

// Reads one traf into `run` and leaves the movie's samples alone. The track's trex defaults are
// copied and then overridden by tfhd, so an override lasts for this traf only.
bool ReadTraf(std::span<const uint8_t> traf, uint64_t moofOffset, uint64_t implicitBase, uint64_t fileSize,
              RecordedMovie& movie, TrackRun& run)
{
    const std::optional<BoxView> tfhd = FindBox(traf, "tfhd");
    if (!tfhd) {
        return false;
    }
    FieldReader header(tfhd->payload);
    header.Skip(1);
    const uint32_t flags = header.U24();
    run.track = movie.TrackById(header.U32());
    if (run.track == nullptr) {
        return false;
    }
    SampleDefaults defaults = run.track->defaults;
    // An explicit offset in tfhd wins, then the moof's start when the flag asks for it, then
    // `implicitBase`: the moof's start for the first traf, the end of the previous traf's data for
    // later ones.
    uint64_t base = (flags & DefaultBaseIsMoof) != 0 ? moofOffset : implicitBase;
    if ((flags & BaseDataOffsetPresent) != 0) {
        base = header.U64();
    }
    if ((flags & DescriptionIndexPresent) != 0) {
        defaults.descriptionIndex = header.U32();
    }
    if ((flags & DefaultDurationPresent) != 0) {
        defaults.duration = header.U32();
    }
    if ((flags & DefaultSizePresent) != 0) {
        defaults.size = header.U32();
    }
    if ((flags & DefaultFlagsPresent) != 0) {
        defaults.flags = header.U32();
    }
    // RecordedTrack has room for one configuration, so samples that use another description cannot
    // be represented.
    if (header.Failed() || defaults.descriptionIndex != 1) {
        return false;
    }
    if (const std::optional<BoxView> tfdt = FindBox(traf, "tfdt")) {
        FieldReader time(tfdt->payload);
        const bool wide = time.U8() == 1;
        time.Skip(3);
        run.baseDecodeTime = time.Sized(wide);
        if (time.Failed()) {
            return false;
        }
    }
    uint64_t position = base;
    // A traf without a trun passes its base on unchanged.
    run.dataEnd = base;
    for (const BoxView& box : ChildBoxes(traf)) {
        if (box.type == "trun" && !ReadTrun(box.payload, defaults, position, fileSize, run)) {
            return false;
        }
    }
    return true;
}

// Adds a fragment's samples to their tracks, all of them or, when any part
// of the fragment does not read or lies past the file's end, none.
bool ReadFragment(std::span<const uint8_t> moof, uint64_t moofOffset, uint64_t fileSize, RecordedMovie& movie)
{
    // Runs are held back until the last traf has read; otherwise a failure in the second would
    // leave the samples of the first in the movie.
    std::vector<TrackRun> runs;
    uint64_t implicitBase = moofOffset;
    for (const BoxView& box : ChildBoxes(moof)) {
        if (box.type != "traf") {
            continue;
        }
        TrackRun run;
        if (!ReadTraf(box.payload, moofOffset, implicitBase, fileSize, movie, run)) {
            return false;
        }
        implicitBase = run.dataEnd;
        runs.push_back(std::move(run));
    }
    for (TrackRun& run : runs) {
        RecordedTrack& track = *run.track;
        // A fragment that starts later than the samples before it end
        // lengthens the last of them, so that every sample keeps its time.
        if (run.baseDecodeTime && *run.baseDecodeTime > track.decodeEnd && !track.samples.empty()) {
            // With decodeEnd 3000, a base time of 3600 and a last duration of 1000, the gap is
            // 600: the last sample now lasts 1600 and decodeEnd is 3600.
            const uint64_t gap = *run.baseDecodeTime - track.decodeEnd;
            RecordedSample& last = track.samples.back();
            if (gap <= UINT32_MAX - last.duration) {
                last.duration += static_cast<uint32_t>(gap);
                track.decodeEnd += gap;
            }
        }
        for (const RecordedSample& sample : run.samples) {
            track.samples.push_back(sample);
            track.decodeEnd += sample.duration;
        }
    }
    return true;
}

// The furthest end over all tracks, as the last sample of one track may lie before those of
// another; 0 without samples.
uint64_t LastSampleEnd(const RecordedMovie& movie)
{
    uint64_t end = 0;
    for (const RecordedTrack& track : movie.tracks) {
        for (const RecordedSample& sample : track.samples) {
            end = std::max(end, sample.offset + sample.size);
        }
    }
    return end;
}

// Keeps, of each track, the samples before the first whose bytes are not
// all in the file; whether any were left out.
bool KeepSamplesInTheFile(RecordedMovie& movie, uint64_t fileSize)
{
    bool cut = false;
    for (RecordedTrack& track : movie.tracks) {
        // Decode times are sums of durations, so taking a sample out of the middle would shift
        // those behind it. Hence the rest of the track goes too.
        const auto outside = std::find_if(track.samples.begin(), track.samples.end(), [fileSize](const auto& sample) {
            return sample.offset > fileSize || sample.size > fileSize - sample.offset;
        });
        cut = cut || outside != track.samples.end();
        track.samples.erase(outside, track.samples.end());
        // Summed afresh, because the old value still counts the erased samples.
        track.decodeEnd = 0;
        for (const RecordedSample& sample : track.samples) {
            track.decodeEnd += sample.duration;
        }
    }
    return cut;
}

size_t SampleCount(const RecordedMovie& movie)
{
    size_t count = 0;
    for (const RecordedTrack& track : movie.tracks) {
        count += track.samples.size();
    }
    return count;
}

} // namespace

// Expects a fresh `partial`, since samples are appended to it. On a result other than Read it may
// be half filled.
PartialFileRead ReadPartialFile(SourceFile& file, PartialFile& partial, std::string& reason)
{
    const uint64_t fileSize = file.Size();
    bool movieRead = false;
    bool stoppedEarly = false;
    std::optional<RecordedMovie> index;
    std::vector<uint8_t> payload;
    uint64_t offset = 0;
    while (offset < fileSize) {
        const std::optional<TopBox> box = ReadTopBox(file, offset);
        // Compared with the bytes that remain, so a huge 64-bit size cannot overflow a sum;
        // `offset += box->size` below relies on this as well.
        const bool whole = box && box->size <= fileSize - offset;
        if (offset == 0 && (!whole || !box->Printable())) {
            reason = "is not an MP4 file: it does not begin with a box";
            return PartialFileRead::NotRecoverable;
        }
        if (!whole) {
            stoppedEarly = true; // a box the file ends inside of
            break;
        }
        if (box->Is("moov")) {
            if (!Load(file, *box, payload)) {
                // `reason` is left as it was; the caller has its own text for this result.
                return PartialFileRead::Unreadable;
            }
            RecordedMovie movie;
            std::string indexProblem;
            if (!movieRead) {
                if (!ReadMovie(payload, fileSize, partial.movie, reason)) {
                    reason = "cannot be recovered: " + reason;
                    return PartialFileRead::NotRecoverable;
                }
                // From here on a further movie box is read into a separate object. If that fails,
                // its problem is ignored and the first movie stands.
                movieRead = true;
            } else if (ReadMovie(payload, fileSize, movie, indexProblem) && !movie.fragmented) {
                index = std::move(movie);
            }
        } else if (box->Is("moof")) {
            if (!movieRead || !partial.movie.fragmented) {
                reason = "cannot be recovered: it has a fragment before a movie box that announces fragments";
                return PartialFileRead::NotRecoverable;
            }
            if (!Load(file, *box, payload)) {
                return PartialFileRead::Unreadable;
            }
            if (!ReadFragment(payload, box->offset, fileSize, partial.movie)) {
                // Fragments added before this one stay.
                stoppedEarly = true;
                break;
            }
            ++partial.fragments;
        }
        if (box->toTheEnd) {
            // Media data to the end: what follows it is not shown to readers.
            stoppedEarly = stoppedEarly || LastSampleEnd(partial.movie) < fileSize;
            break;
        }
        // Media data is passed over here unread; whether samples have their bytes was checked
        // against the file size in ReadTrun.
        offset += box->size;
    }
    if (!movieRead) {
        reason = "holds no movie box: it was cut before its first fragment was complete";
        return PartialFileRead::NotRecoverable;
    }
    if (index) {
        const bool indexCut = KeepSamplesInTheFile(*index, fileSize);
        // At equal counts the index wins. `cutShort` then speaks of the index alone, and
        // `stoppedEarly` no longer counts.
        if (SampleCount(*index) >= SampleCount(partial.movie)) {
            partial.movie = std::move(*index);
            partial.fromIndex = true;
            partial.cutShort = indexCut;
            return PartialFileRead::Read;
        }
    }
    // Without mvex no fragment was accepted, so the samples are those of the movie box's tables.
    // For a fragmented movie, further down, KeepSamplesInTheFile has to stay left of the `||`: on
    // the right, a set `stoppedEarly` would skip the trimming.
    if (!partial.movie.fragmented) {
        partial.fromIndex = true;
        partial.cutShort = KeepSamplesInTheFile(partial.movie, fileSize);
        return PartialFileRead::Read;
    }
    // Samples of the movie box's own tables may point anywhere.
    partial.cutShort = KeepSamplesInTheFile(partial.movie, fileSize) || stoppedEarly;
    return PartialFileRead::Read;
}

} // namespace orvelle::mp4
