// The movie box of a partial file: the tracks, how their samples are coded,
// their edits and, in a file already indexed, the sample tables.
#include "mp4/recovery/box_fields.h"
#include "mp4/recovery/hevc_track.h"
#include "mp4/recovery/hvcc_reader.h"
#include "mp4/recovery/recorded_movie.h"

#include <algorithm>
#include <optional>
#include <string>

namespace orvelle::mp4 {
namespace {

constexpr uint8_t InitialObjectDescriptorTag = 0x10;
constexpr uint8_t ElementaryStreamTag = 0x03;
constexpr uint8_t DecoderConfigTag = 0x04;
constexpr uint8_t DecoderSpecificInfoTag = 0x05;
constexpr uint8_t Mpeg4Audio = 0x40;
constexpr uint32_t SelfContained = 0x000001;

// Codes come straight from the file, so bytes outside printable ASCII become '?' to keep the
// reason readable.
std::string Quoted(std::string_view code)
{
    std::string text = "'";
    for (const char c : code) {
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text + "'";
}

// An object descriptor's tag and payload: the size in 7-bit groups, high
// bit set on all but the last.
bool ReadDescriptor(FieldReader& reader, uint8_t& tag, std::span<const uint8_t>& payload)
{
    tag = reader.U8();
    uint32_t size = 0;
    // Four size bytes at most are taken, which caps the size at 28 bits. For example 0x81 0x00
    // gives 1 << 7 | 0 = 128, and the padded form 0x80 0x80 0x80 0x22 gives 34.
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = reader.U8();
        size = size << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    payload = reader.Bytes(size);
    return !reader.Failed();
}

// The payload of the descriptor of `tag` that a full box (iods, esds) holds.
std::optional<std::span<const uint8_t>> BoxDescriptor(std::span<const uint8_t> box, uint8_t tag)
{
    FieldReader reader(box);
    reader.Skip(4); // version and flags
    uint8_t found = 0;
    std::span<const uint8_t> payload;
    // A descriptor of another tag counts as missing; the search does not go on to a following one.
    if (!ReadDescriptor(reader, found, payload) || found != tag) {
        return std::nullopt;
    }
    return payload;
}

// Reads the version, flags, creation and modification times that mvhd,
// tkhd and mdhd begin with, leaving `reader` after them.
void SkipTimes(FieldReader& reader)
{
    // Version 1 boxes store both times in 64 bits, so skipping the wrong width would shift the
    // time scale or track id that the callers read next.
    const bool wide = reader.U8() == 1;
    reader.Skip(3);     // flags
    reader.Sized(wide); // creation time
    reader.Sized(wide); // modification time
}

// The profile levels of the initial object descriptor; left as they are
// when it says none or does not read.
void ReadIods(std::span<const uint8_t> iods, RecordedMovie& movie)
{
    const std::optional<std::span<const uint8_t>> payload = BoxDescriptor(iods, InitialObjectDescriptorTag);
    if (!payload) {
        return;
    }
    FieldReader fields(*payload);
    const uint16_t idAndFlags = fields.U16();
    if ((idAndFlags & 0x20) != 0) {
        return; // a URL, no profile levels
    }
    fields.Skip(2); // OD and scene profile levels
    const uint8_t audio = fields.U8();
    const uint8_t visual = fields.U8();
    // Both levels are stored together or not at all, so a payload that ends after the audio byte
    // changes neither.
    if (!fields.Failed()) {
        movie.audioProfileLevel = audio;
        movie.visualProfileLevel = visual;
    }
}

bool ReadMvhd(std::span<const uint8_t> mvhd, RecordedMovie& movie)
{
    FieldReader reader(mvhd);
    SkipTimes(reader);
    movie.timeScale = reader.U32();
    // Edit durations are counted in this time scale, so 0 would leave them without a length in
    // seconds.
    return !reader.Failed() && movie.timeScale != 0;
}

bool ReadElst(std::span<const uint8_t> elst, RecordedTrack& track)
{
    FieldReader reader(elst);
    const bool wide = reader.U8() == 1;
    reader.Skip(3); // flags
    const uint32_t count = reader.U32();
    // The count comes from the file and is not used to reserve memory; the loop stops at the first
    // entry that runs out of bytes. That entry is still appended with zeros, but the false result
    // makes ReadTrak drop the track.
    for (uint32_t i = 0; i < count && !reader.Failed(); ++i) {
        RecordedEdit edit;
        edit.segmentDuration = reader.Sized(wide);
        // The 32-bit form has to be sign-extended: 0xFFFFFFFF must become -1, the mark of an empty
        // edit, and not 4294967295.
        edit.mediaTime = wide ? static_cast<int64_t>(reader.U64()) : int64_t{static_cast<int32_t>(reader.U32())};
        const uint16_t rate = reader.U16();
        reader.Skip(2); // media_rate_fraction
        // An integer rate of 0 holds one picture for the whole edit; other rates are all taken as
        // normal play.
        edit.dwell = rate == 0;
        track.edits.push_back(edit);
    }
    return !reader.Failed();
}

bool ReadAvcC(std::span<const uint8_t> avcC, RecordedTrack& track)
{
    FieldReader reader(avcC);
    reader.Skip(1); // configurationVersion
    track.profile = reader.U8();
    track.compatibility = reader.U8();
    track.level = reader.U8();
    // The low two bits hold the size of the NAL length prefix minus one, so 0xFF gives 3, a 4-byte
    // prefix. The value 2 is refused at the end because MP4AddH264VideoTrack takes 0, 1 or 3.
    track.lengthSizeMinusOne = reader.U8() & 0x03;
    const uint8_t sequenceSets = reader.U8() & 0x1F;
    for (uint8_t i = 0; i < sequenceSets; ++i) {
        // The argument is evaluated first, so the 16-bit length is consumed before the set's
        // bytes. After a failure the remaining rounds add empty sets, at most 31 here and 255
        // below, and the result is false.
        const std::span<const uint8_t> set = reader.Bytes(reader.U16());
        track.sequenceParameterSets.emplace_back(set.begin(), set.end());
    }
    const uint8_t pictureSets = reader.U8();
    for (uint8_t i = 0; i < pictureSets; ++i) {
        const std::span<const uint8_t> set = reader.Bytes(reader.U16());
        track.pictureParameterSets.emplace_back(set.begin(), set.end());
    }
    return !reader.Failed() && !track.sequenceParameterSets.empty() && track.lengthSizeMinusOne != 2;
}

// A visual sample entry's picture size into `track`, and the box of type
// `configurationType` after its own fields; none when either is not there.
std::optional<BoxView> ReadVisualEntry(const BoxView& entry, std::string_view configurationType, RecordedTrack& track)
{
    FieldReader visual(entry.payload);
    // These 24 bytes put the reader on the width; the height follows it directly.
    visual.Skip(6 + 2 + 16); // reserved, data_reference_index, pre_defined and reserved
    track.width = visual.U16();
    track.height = visual.U16();
    constexpr size_t VisualEntryBytes = 78;
    // An entry of exactly 78 bytes has its fixed fields but no room for a configuration box, so it
    // is refused as well.
    if (visual.Failed() || entry.payload.size() <= VisualEntryBytes) {
        return std::nullopt;
    }
    return FindBox(entry.payload.subspan(VisualEntryBytes), configurationType);
}

bool ReadEsds(std::span<const uint8_t> esds, RecordedTrack& track)
{
    const std::optional<std::span<const uint8_t>> stream = BoxDescriptor(esds, ElementaryStreamTag);
    if (!stream) {
        return false;
    }
    FieldReader streamFields(*stream);
    streamFields.Skip(2); // ES_ID
    const uint8_t flags = streamFields.U8();
    // Three flag bits each announce an optional field ahead of the decoder configuration. They
    // must be skipped in this order, or the next descriptor's tag would be read from the middle of
    // one of them.
    if ((flags & 0x80) != 0) {
        streamFields.Skip(2); // dependsOn_ES_ID
    }
    if ((flags & 0x40) != 0) {
        // The URL is preceded by its length in one byte, which the inner call reads before the
        // skip.
        streamFields.Skip(streamFields.U8()); // URL
    }
    if ((flags & 0x20) != 0) {
        streamFields.Skip(2); // OCR_ES_Id
    }
    uint8_t tag = 0;
    std::span<const uint8_t> config;
    if (!ReadDescriptor(streamFields, tag, config) || tag != DecoderConfigTag) {
        return false;
    }
    FieldReader configFields(config);
    track.objectType = configFields.U8();
    configFields.Skip(1 + 3 + 4 + 4); // streamType, bufferSizeDB, maxBitrate, avgBitrate
    std::span<const uint8_t> specific;
    // The decoder specific info is optional: without it, or with a descriptor of another tag here,
    // the track keeps its empty configuration and the result is still true. One that is cut off
    // sets the reader's failure and gives false.
    if (configFields.Remaining() > 0 && ReadDescriptor(configFields, tag, specific) && tag == DecoderSpecificInfoTag) {
        track.decoderSpecificInfo.assign(specific.begin(), specific.end());
    }
    return !configFields.Failed();
}

// The one sample description: H.264, HEVC or AAC, or why not.
bool ReadStsd(std::span<const uint8_t> stsd, RecordedTrack& track, std::string& reason)
{
    FieldReader reader(stsd);
    reader.Skip(4); // version and flags
    const uint32_t count = reader.U32();
    if (reader.Failed() || count != 1) {
        reason = "has " + std::to_string(count) + " sample descriptions, where one is recovered";
        return false;
    }
    // The two reads above succeeded, so there are at least 8 bytes and the subspan stays in range.
    const std::vector<BoxView> entries = ChildBoxes(stsd.subspan(8));
    if (entries.empty()) {
        reason = "has a sample description that does not read";
        return false;
    }
    const BoxView& entry = entries.front();
    if (entry.type == "avc1" || entry.type == "avc3") {
        const std::optional<BoxView> avcC = ReadVisualEntry(entry, "avcC", track);
        track.coding = RecordedCoding::H264;
        if (!avcC || !ReadAvcC(avcC->payload, track)) {
            reason = "has an H.264 description without a configuration that reads";
            return false;
        }
        return true;
    }
    if (entry.type == "hvc1" || entry.type == "hev1") {
        // Asked before the configuration is parsed, so the reason names the library and not some
        // fault in the record.
        if (!HevcTracksRecovered()) {
            reason = "holds HEVC samples, which only the MP4 library bundled with the muxer writes";
            return false;
        }
        const std::optional<BoxView> hvcC = ReadVisualEntry(entry, "hvcC", track);
        track.coding = RecordedCoding::H265;
        // An hev1 entry allows parameter sets among the samples, and AddRecordedHevcTrack asks for
        // the same kind of entry when this is set.
        track.hevc.setsInBand = entry.type == "hev1";
        if (!hvcC || !ReadHvcC(hvcC->payload, track)) {
            reason = "has an HEVC description without a configuration that reads";
            return false;
        }
        return true;
    }
    if (entry.type == "mp4a") {
        constexpr size_t AudioEntryBytes = 28;
        // The esds box is looked for after the entry's 28 bytes of fixed fields; an entry with
        // nothing beyond them yields none.
        const std::optional<BoxView> esds = entry.payload.size() > AudioEntryBytes
                                                ? FindBox(entry.payload.subspan(AudioEntryBytes), "esds")
                                                : std::nullopt;
        track.coding = RecordedCoding::Aac;
        // The mp4a entry type is shared by several codecs; the object type from the esds tells
        // MPEG-4 audio from the others.
        if (!esds || !ReadEsds(esds->payload, track) || track.objectType != Mpeg4Audio) {
            reason = "has MPEG-4 audio that is not AAC with its configuration";
            return false;
        }
        return true;
    }
    // Encrypted entries get a reason of their own, since their type hides the codec and quoting it
    // would say little.
    reason = entry.type == "encv" || entry.type == "enca"
                 ? "is encrypted"
                 : "holds " + Quoted(entry.type) + " samples; H.264, HEVC and AAC are recovered";
    return false;
}

bool SelfContainedData(std::span<const uint8_t> minf)
{
    const std::optional<BoxView> dref = FindBox(minf, "dinf/dref");
    if (!dref || dref->payload.size() < 8) {
        return false;
    }
    // The first 8 bytes are version, flags and the entry count. The count is not consulted; the
    // boxes that follow are counted instead.
    const std::vector<BoxView> entries = ChildBoxes(dref->payload.subspan(8));
    if (entries.size() != 1) {
        return false;
    }
    FieldReader flags(entries.front().payload);
    // The 32 bits are one version byte and 24 flag bits, and the mask picks the lowest flag: the
    // media is in this same file.
    return (flags.U32() & SelfContained) != 0 && !flags.Failed();
}

// Run-length entries of stts or ctts, one value per sample.
template <typename Value>
bool ExpandRuns(std::span<const uint8_t> box, size_t samples, bool signedValues, std::vector<Value>& values)
{
    FieldReader reader(box);
    reader.Skip(4); // version and flags
    const uint32_t runs = reader.U32();
    for (uint32_t run = 0; run < runs && !reader.Failed(); ++run) {
        const uint32_t count = reader.U32();
        const uint32_t value = reader.U32();
        // Checked before inserting, so a huge run count cannot make the vector grow past the
        // sample count. With 100 samples and 90 values so far, a run of 20 exceeds the 10 left and
        // is refused. The min keeps the subtraction from wrapping.
        if (count > samples - std::min(samples, values.size())) {
            return false;
        }
        // The same bits differ by sign: 0xFFFFFFF6 becomes -10 as a signed offset and 4294967286
        // as an unsigned one.
        values.insert(values.end(), count,
                      signedValues ? static_cast<Value>(static_cast<int32_t>(value)) : static_cast<Value>(value));
    }
    // Too few values are refused as well, because ReadSampleTables indexes the result by sample
    // number.
    return !reader.Failed() && values.size() == samples;
}

// The samples of a file already indexed, from its sample tables.
bool ReadSampleTables(std::span<const uint8_t> stbl, uint64_t fileSize, RecordedTrack& track)
{
    const std::optional<BoxView> stsz = FindBox(stbl, "stsz");
    const std::optional<BoxView> stts = FindBox(stbl, "stts");
    const std::optional<BoxView> stsc = FindBox(stbl, "stsc");
    std::optional<BoxView> offsets = FindBox(stbl, "co64");
    const bool wideOffsets = offsets.has_value();
    // When a table holds both kinds of chunk offsets, the 64-bit one is used.
    offsets = wideOffsets ? offsets : FindBox(stbl, "stco");
    if (!stsz || !stts || !stsc || !offsets) {
        return false;
    }
    FieldReader sizes(stsz->payload);
    sizes.Skip(4);
    // A size other than 0 applies to all samples and no list follows; 0 means that a 32-bit size
    // per sample comes after the count. The check below divides the remaining bytes by 4 rather
    // than multiplying the count.
    const uint32_t fixedSize = sizes.U32();
    const uint32_t count = sizes.U32();
    // More samples than the file has bytes make a broken table.
    if (sizes.Failed() || count > fileSize || (fixedSize == 0 && sizes.Remaining() / 4 < count)) {
        return false;
    }
    // Empty tables are valid: the movie box of a fragmented file describes the track while its
    // samples are in the fragments. The four boxes looked up above must still be present.
    if (count == 0) {
        return true;
    }
    std::vector<uint32_t> durations;
    std::vector<int64_t> compositionOffsets;
    if (!ExpandRuns(stts->payload, count, false, durations)) {
        return false;
    }
    if (const std::optional<BoxView> ctts = FindBox(stbl, "ctts")) {
        // Version 1 of ctts stores signed offsets, version 0 unsigned ones.
        const bool signedOffsets = !ctts->payload.empty() && ctts->payload[0] == 1;
        if (!ExpandRuns(ctts->payload, count, signedOffsets, compositionOffsets)) {
            return false;
        }
    } else {
        compositionOffsets.assign(count, 0);
    }
    // Without an stss box all samples are sync samples. Once the box exists, even with no entries,
    // just the samples it lists are.
    std::vector<bool> sync(count, true);
    if (const std::optional<BoxView> stss = FindBox(stbl, "stss")) {
        sync.assign(count, false);
        FieldReader reader(stss->payload);
        reader.Skip(4);
        const uint32_t entries = reader.U32();
        for (uint32_t i = 0; i < entries && !reader.Failed(); ++i) {
            const uint32_t number = reader.U32();
            // Sample numbers start at 1, so number 1 marks index 0. Numbers outside the track are
            // ignored and do not refuse the file.
            if (number >= 1 && number <= count) {
                sync[number - 1] = true;
            }
        }
        if (reader.Failed()) {
            return false;
        }
    }
    // Chunk offsets, and the samples in each chunk from stsc.
    FieldReader chunkReader(offsets->payload);
    chunkReader.Skip(4);
    const uint32_t chunks = chunkReader.U32();
    // This shows that all the offsets are there, which is why the loop below reads them without
    // asking chunkReader for failure.
    if (chunkReader.Failed() || chunkReader.Remaining() / (wideOffsets ? 8 : 4) < chunks) {
        return false;
    }
    FieldReader runs(stsc->payload);
    runs.Skip(4);
    const uint32_t runCount = runs.U32();
    struct ChunkRun {
        uint32_t firstChunk;
        uint32_t samplesPerChunk;
    };
    std::vector<ChunkRun> chunkRuns;
    // Grows with the entries actually read, not with the count claimed, so a false count costs no
    // memory.
    for (uint32_t i = 0; i < runCount && !runs.Failed(); ++i) {
        const uint32_t first = runs.U32();
        const uint32_t perChunk = runs.U32();
        runs.Skip(4); // sample_description_index
        chunkRuns.push_back({first, perChunk});
    }
    if (runs.Failed() || chunkRuns.empty()) {
        return false;
    }
    track.samples.reserve(count);
    size_t run = 0;
    for (uint32_t chunk = 1; chunk <= chunks && track.samples.size() < count; ++chunk) {
        // A run holds from its first chunk until the next run's first chunk. With runs {1, 3} and
        // {3, 2}, chunks 1 and 2 have 3 samples and chunk 3 onwards has 2, so 8 samples fill three
        // chunks.
        while (run + 1 < chunkRuns.size() && chunkRuns[run + 1].firstChunk <= chunk) {
            ++run;
        }
        // Samples lie back to back in a chunk: at offset 1000 with sizes 50 and 70 they start at
        // 1000 and 1050. The next chunk starts again from its own offset.
        uint64_t offset = chunkReader.Sized(wideOffsets);
        for (uint32_t i = 0; i < chunkRuns[run].samplesPerChunk && track.samples.size() < count; ++i) {
            const size_t n = track.samples.size();
            const uint32_t size = fixedSize != 0 ? fixedSize : sizes.U32();
            track.samples.push_back({offset, size, durations[n], compositionOffsets[n], sync[n]});
            // The sum of the durations is the decoding time at which the last sample ends, in the
            // track's time scale.
            track.decodeEnd += durations[n];
            offset += size;
        }
    }
    // Chunks that hold fewer samples than stsz counts make the tables inconsistent, and the track
    // is refused.
    return track.samples.size() == count && !sizes.Failed();
}

bool ReadTrak(std::span<const uint8_t> trak, uint64_t fileSize, RecordedMovie& movie, std::string& reason)
{
    // Filled locally and moved into the movie as the last step, so a track that fails on the way
    // leaves no half-read entry there.
    RecordedTrack track;
    const std::optional<BoxView> tkhd = FindBox(trak, "tkhd");
    const std::optional<BoxView> mdhd = FindBox(trak, "mdia/mdhd");
    const std::optional<BoxView> hdlr = FindBox(trak, "mdia/hdlr");
    const std::optional<BoxView> minf = FindBox(trak, "mdia/minf");
    const std::optional<BoxView> stbl = minf ? FindBox(minf->payload, "stbl") : std::nullopt;
    const std::optional<BoxView> stsd = stbl ? FindBox(stbl->payload, "stsd") : std::nullopt;
    // An stsd that was found implies an stbl, so the later use of stbl needs no check of its own.
    if (!tkhd || !mdhd || !hdlr || !minf || !stsd) {
        reason = "has a track without the boxes that describe it";
        return false;
    }
    FieldReader header(tkhd->payload);
    SkipTimes(header);
    track.id = header.U32();
    FieldReader media(mdhd->payload);
    SkipTimes(media);
    track.timeScale = media.U32();
    // Track id 0 is not valid in MP4, and a time scale of 0 would give the sample durations no
    // meaning.
    if (header.Failed() || media.Failed() || track.id == 0 || track.timeScale == 0) {
        reason = "has a track whose header does not read";
        return false;
    }
    FieldReader handler(hdlr->payload);
    handler.Skip(8); // version, flags, pre_defined
    const std::span<const uint8_t> type = handler.Bytes(4);
    // When the box is too short the view is empty, matches neither handler below and is refused
    // there.
    const std::string_view handlerType(reinterpret_cast<const char*>(type.data()), type.size());
    std::string problem;
    const std::string named = "track " + std::to_string(track.id);
    if (handlerType != "vide" && handlerType != "soun") {
        reason = named + " is a " + Quoted(handlerType) + " track; video and audio are recovered";
        return false;
    }
    if (!ReadStsd(stsd->payload, track, problem)) {
        reason = named + " " + problem;
        return false;
    }
    // Both sides say whether the track is video, one by its coding and one by its handler. AAC
    // under "vide" gives false and true, which differ, so the track is refused.
    if ((track.coding != RecordedCoding::Aac) != (handlerType == "vide")) {
        reason = named + " holds samples of another kind than its handler says";
        return false;
    }
    if (!SelfContainedData(minf->payload)) {
        reason = named + " has its media in another file";
        return false;
    }
    // A track without an edit list is accepted with no edits; one whose list is cut off is
    // refused.
    if (const std::optional<BoxView> elst = FindBox(trak, "edts/elst"); elst && !ReadElst(elst->payload, track)) {
        reason = named + " has an edit list that does not read";
        return false;
    }
    if (!ReadSampleTables(stbl->payload, fileSize, track)) {
        reason = named + " has sample tables that do not read";
        return false;
    }
    movie.tracks.push_back(std::move(track));
    return true;
}

void ReadMvex(std::span<const uint8_t> mvex, RecordedMovie& movie)
{
    // The presence of the box marks the movie as fragmented, even if it holds no trex.
    movie.fragmented = true;
    for (const BoxView& box : ChildBoxes(mvex)) {
        if (box.type != "trex") {
            continue;
        }
        FieldReader reader(box.payload);
        reader.Skip(4);
        const uint32_t id = reader.U32();
        SampleDefaults defaults;
        defaults.descriptionIndex = reader.U32();
        defaults.duration = reader.U32();
        defaults.size = reader.U32();
        defaults.flags = reader.U32();
        // The lookup needs the tracks to be in the movie already, so this runs after the trak
        // boxes. Defaults for an unknown id, or cut short, are ignored; of two boxes for one track
        // the later wins.
        if (RecordedTrack* track = movie.TrackById(id); track && !reader.Failed()) {
            track->defaults = defaults;
        }
    }
}

} // namespace

// Gives the first track with the id, or null. The pointer leads into the track list itself, so do
// not keep it while tracks are being added.
RecordedTrack* RecordedMovie::TrackById(uint32_t id)
{
    const auto found =
        std::find_if(tracks.begin(), tracks.end(), [id](const RecordedTrack& track) { return track.id == id; });
    return found == tracks.end() ? nullptr : &*found;
}

// Reads the movie header, then the tracks, then the fragment defaults, which are attached to
// tracks by id. One track that cannot be recovered refuses the whole movie, with the reason set by
// ReadTrak; tracks read before it remain in `movie`, so its contents count only when the result is
// true.
bool ReadMovie(std::span<const uint8_t> moov, uint64_t fileSize, RecordedMovie& movie, std::string& reason)
{
    const std::optional<BoxView> mvhd = FindBox(moov, "mvhd");
    if (!mvhd || !ReadMvhd(mvhd->payload, movie)) {
        reason = "its movie header does not read";
        return false;
    }
    // The profile levels are optional, so a missing or unreadable iods does not refuse the file.
    if (const std::optional<BoxView> iods = FindBox(moov, "iods")) {
        ReadIods(iods->payload, movie);
    }
    for (const BoxView& box : ChildBoxes(moov)) {
        if (box.type == "trak" && !ReadTrak(box.payload, fileSize, movie, reason)) {
            return false;
        }
    }
    if (movie.tracks.empty()) {
        reason = "its movie has no tracks";
        return false;
    }
    if (const std::optional<BoxView> mvex = FindBox(moov, "mvex")) {
        ReadMvex(mvex->payload, movie);
    }
    return true;
}

} // namespace orvelle::mp4
