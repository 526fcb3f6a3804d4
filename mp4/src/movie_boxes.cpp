// The boxes that describe the movie and its tracks (sample tables apart).
#include "mp4/src/boxes.h"

#include <algorithm>

namespace orvelle::mp4 {
namespace {

constexpr uint32_t FixedOne = 0x00010000;  // 1.0 as 16.16
constexpr uint16_t FullVolume = 0x0100;    // 1.0 as 8.8
constexpr uint32_t DataReferenceIndex = 1; // the one entry of dref
constexpr uint16_t UndeterminedLanguage = ('u' - 0x60) << 10 | ('n' - 0x60) << 5 | ('d' - 0x60);

bool NeedsVersion1(uint64_t time, uint64_t duration)
{
    // 0xFFFFFFFF as a 32-bit duration would read as "unknown".
    return time > UINT32_MAX || duration >= UINT32_MAX;
}

// `value` ticks of `from` per second, in ticks of `to`, rounded down.
uint64_t Rescale(uint64_t value, uint32_t from, uint32_t to)
{
    return value / from * to + value % from * to / from;
}

// The track's length on the movie's timeline: its edits' when it has any,
// its media's otherwise; unknown (0) while it is being recorded.
uint64_t TrackDurationInMovieScale(const Movie& movie, const Track& track, MovieBoxKind kind)
{
    if (kind == MovieBoxKind::Description) {
        return 0;
    }
    if (track.edits.empty()) {
        return Rescale(track.samples.TotalDuration(), track.timeScale, movie.timeScale);
    }
    uint64_t duration = 0;
    for (const Edit& edit : track.edits) {
        duration = edit.segmentDuration > UINT64_MAX - duration ? UINT64_MAX : duration + edit.segmentDuration;
    }
    return duration;
}

void WriteMatrix(BoxWriter& writer)
{
    const uint32_t identity[9] = {FixedOne, 0, 0, 0, FixedOne, 0, 0, 0, 0x40000000};
    for (const uint32_t value : identity) {
        writer.U32(value); // matrix
    }
}

void WriteTimes(BoxWriter& writer, bool version1, uint64_t creationTime)
{
    if (version1) {
        writer.U64(creationTime); // creation time
        writer.U64(creationTime); // modification time
    } else {
        writer.U32(static_cast<uint32_t>(creationTime)); // creation time
        writer.U32(static_cast<uint32_t>(creationTime)); // modification time
    }
}

void WriteDuration(BoxWriter& writer, bool version1, uint64_t duration)
{
    if (version1) {
        writer.U64(duration); // duration
    } else {
        writer.U32(static_cast<uint32_t>(duration)); // duration
    }
}

void WriteMvhd(BoxWriter& writer, const Movie& movie, MovieBoxKind kind)
{
    uint64_t duration = 0;
    uint32_t nextTrackId = 1;
    for (const auto& track : movie.tracks) {
        duration = std::max(duration, TrackDurationInMovieScale(movie, *track, kind));
        nextTrackId = std::max(nextTrackId, track->id + 1);
    }
    const bool version1 = NeedsVersion1(movie.creationTime, duration);
    const auto box = writer.FullBox("mvhd", version1 ? 1 : 0, 0);
    WriteTimes(writer, version1, movie.creationTime);
    writer.U32(movie.timeScale); // timescale
    WriteDuration(writer, version1, duration);
    writer.U32(FixedOne);   // rate
    writer.U16(FullVolume); // volume
    writer.Zeros(2 + 8);    // reserved
    WriteMatrix(writer);
    writer.Zeros(6 * 4);     // pre_defined
    writer.U32(nextTrackId); // next_track_ID
}

void WriteIods(BoxWriter& writer, const Movie& movie)
{
    const auto box = writer.FullBox("iods", 0, 0);
    const auto descriptor = writer.Descriptor(0x10); // initial object descriptor
    writer.U16(1 << 6 | 0x0F);                       // descriptor id 1, no URL, no inline profiles, reserved bits
    writer.U8(0xFF);                                 // OD profile level: none required
    writer.U8(0xFF);                                 // scene profile level: none required
    writer.U8(movie.audioProfileLevel);              // audio profile level
    writer.U8(movie.visualProfileLevel);             // visual profile level
    writer.U8(0xFF);                                 // graphics profile level: none required
    for (const auto& track : movie.tracks) {
        const auto include = writer.Descriptor(0x0E); // ES_ID_Inc
        writer.U32(track->id);                        // track id
    }
}

void WriteTkhd(BoxWriter& writer, const Movie& movie, const Track& track, MovieBoxKind kind)
{
    constexpr uint32_t EnabledInMovie = 0x000003;
    const uint64_t duration = TrackDurationInMovieScale(movie, track, kind);
    const bool version1 = NeedsVersion1(movie.creationTime, duration);
    const auto box = writer.FullBox("tkhd", version1 ? 1 : 0, EnabledInMovie);
    WriteTimes(writer, version1, movie.creationTime);
    writer.U32(track.id); // track_ID
    writer.U32(0);        // reserved
    WriteDuration(writer, version1, duration);
    writer.Zeros(8);                                             // reserved
    writer.U16(0);                                               // layer
    writer.U16(0);                                               // alternate_group
    writer.U16(track.kind == TrackKind::Audio ? FullVolume : 0); // volume
    writer.U16(0);                                               // reserved
    WriteMatrix(writer);
    writer.U32(static_cast<uint32_t>(track.width) << 16);  // width, 16.16
    writer.U32(static_cast<uint32_t>(track.height) << 16); // height, 16.16
}

// While recording, the last edit that shows media lasts as long as the media
// then turns out to (a duration of 0), since its end is not known yet.
uint64_t SegmentDuration(const Track& track, size_t index, MovieBoxKind kind)
{
    const Edit& edit = track.edits[index];
    const bool open =
        kind == MovieBoxKind::Description && index + 1 == track.edits.size() && edit.mediaTime != Edit::Empty;
    return open ? 0 : edit.segmentDuration;
}

void WriteElst(BoxWriter& writer, const Track& track, MovieBoxKind kind)
{
    constexpr int16_t PlayingRate = 1;
    constexpr int16_t DwellingRate = 0;
    const bool version1 = std::any_of(track.edits.begin(), track.edits.end(), [](const Edit& edit) {
        return edit.segmentDuration > UINT32_MAX || (edit.mediaTime != Edit::Empty && edit.mediaTime > INT32_MAX);
    });
    const auto box = writer.FullBox("elst", version1 ? 1 : 0, 0);
    writer.U32(static_cast<uint32_t>(track.edits.size())); // entry_count
    for (size_t i = 0; i < track.edits.size(); ++i) {
        const Edit& edit = track.edits[i];
        const uint64_t segmentDuration = SegmentDuration(track, i, kind);
        // An empty edit's media time is -1, whose two's complement is all ones in either width.
        if (version1) {
            writer.U64(segmentDuration); // segment_duration
            writer.U64(edit.mediaTime);  // media_time
        } else {
            writer.U32(static_cast<uint32_t>(segmentDuration)); // segment_duration
            writer.U32(static_cast<uint32_t>(edit.mediaTime));  // media_time
        }
        writer.U16(static_cast<uint16_t>(edit.dwell ? DwellingRate : PlayingRate)); // media_rate_integer
        writer.U16(0);                                                              // media_rate_fraction
    }
}

void WriteEdts(BoxWriter& writer, const Track& track, MovieBoxKind kind)
{
    const auto box = writer.Box("edts");
    WriteElst(writer, track, kind);
}

void WriteMdhd(BoxWriter& writer, const Movie& movie, const Track& track, MovieBoxKind kind)
{
    const uint64_t duration = kind == MovieBoxKind::Index ? track.samples.TotalDuration() : 0;
    const bool version1 = NeedsVersion1(movie.creationTime, duration);
    const auto box = writer.FullBox("mdhd", version1 ? 1 : 0, 0);
    WriteTimes(writer, version1, movie.creationTime);
    writer.U32(track.timeScale); // timescale
    WriteDuration(writer, version1, duration);
    writer.U16(UndeterminedLanguage); // pad bit and language
    writer.U16(0);                    // pre_defined
}

void WriteHdlr(BoxWriter& writer, const Track& track)
{
    const bool video = track.kind == TrackKind::Video;
    const auto box = writer.FullBox("hdlr", 0, 0);
    writer.U32(0);                                        // pre_defined
    writer.FourCc(video ? "vide" : "soun");               // handler_type
    writer.Zeros(3 * 4);                                  // reserved
    writer.Text(video ? "VideoHandler" : "SoundHandler"); // name
}

void WriteVmhd(BoxWriter& writer)
{
    const auto box = writer.FullBox("vmhd", 0, 1);
    writer.U16(0);       // graphicsmode: copy
    writer.Zeros(3 * 2); // opcolor
}

void WriteSmhd(BoxWriter& writer)
{
    const auto box = writer.FullBox("smhd", 0, 0);
    writer.U16(0); // balance: centre
    writer.U16(0); // reserved
}

void WriteDref(BoxWriter& writer)
{
    constexpr uint32_t SelfContained = 0x000001;
    const auto box = writer.FullBox("dref", 0, 0);
    writer.U32(1); // entry_count
    const auto entry = writer.FullBox("url ", 0, SelfContained);
}

void WriteDinf(BoxWriter& writer)
{
    const auto box = writer.Box("dinf");
    WriteDref(writer);
}

void WriteMinf(BoxWriter& writer, const Movie& movie, size_t trackIndex, MovieBoxKind kind)
{
    const auto box = writer.Box("minf");
    if (movie.tracks[trackIndex]->kind == TrackKind::Video) {
        WriteVmhd(writer);
    } else {
        WriteSmhd(writer);
    }
    WriteDinf(writer);
    WriteStbl(writer, movie, trackIndex, kind);
}

void WriteMdia(BoxWriter& writer, const Movie& movie, size_t trackIndex, MovieBoxKind kind)
{
    const Track& track = *movie.tracks[trackIndex];
    const auto box = writer.Box("mdia");
    WriteMdhd(writer, movie, track, kind);
    WriteHdlr(writer, track);
    WriteMinf(writer, movie, trackIndex, kind);
}

void WriteTrak(BoxWriter& writer, const Movie& movie, size_t trackIndex, MovieBoxKind kind)
{
    const auto box = writer.Box("trak");
    const Track& track = *movie.tracks[trackIndex];
    WriteTkhd(writer, movie, track, kind);
    if (!track.edits.empty()) {
        WriteEdts(writer, track, kind);
    }
    WriteMdia(writer, movie, trackIndex, kind);
}

void WriteTrex(BoxWriter& writer, const Track& track)
{
    const auto box = writer.FullBox("trex", 0, 0);
    writer.U32(track.id);           // track_ID
    writer.U32(DataReferenceIndex); // default_sample_description_index
    writer.U32(0);                  // default_sample_duration: each trun gives its own
    writer.U32(0);                  // default_sample_size
    writer.U32(0);                  // default_sample_flags
}

void WriteMvex(BoxWriter& writer, const Movie& movie)
{
    const auto box = writer.Box("mvex");
    for (const auto& track : movie.tracks) {
        WriteTrex(writer, *track);
    }
}

} // namespace

void WriteFtyp(BoxWriter& writer)
{
    const auto box = writer.Box("ftyp");
    writer.FourCc("mp42"); // major_brand
    writer.U32(0);         // minor_version
    writer.FourCc("mp42"); // compatible_brands
    writer.FourCc("isom"); // compatible_brands
}

void WriteMdatHeader(BoxWriter& writer, uint64_t dataBytes, bool largeSize)
{
    if (largeSize || 8 + dataBytes > UINT32_MAX) {
        writer.U32(1);              // size: see largesize
        writer.FourCc("mdat");      // type
        writer.U64(16 + dataBytes); // largesize
    } else {
        writer.U32(8);                                    // size
        writer.FourCc("free");                            // type
        writer.U32(static_cast<uint32_t>(8 + dataBytes)); // size
        writer.FourCc("mdat");                            // type
    }
}

void WriteMoov(BoxWriter& writer, const Movie& movie, MovieBoxKind kind)
{
    const auto box = writer.Box("moov");
    WriteMvhd(writer, movie, kind);
    WriteIods(writer, movie);
    for (size_t i = 0; i < movie.tracks.size(); ++i) {
        WriteTrak(writer, movie, i, kind);
    }
    if (kind == MovieBoxKind::Description) {
        WriteMvex(writer, movie);
    }
}

} // namespace orvelle::mp4
