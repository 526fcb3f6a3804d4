// The sample table boxes: descriptions of the coded streams and the index
// from sample numbers to times, sizes and file offsets.
#include "mp4/src/boxes.h"
#include "mp4/src/sample_entries.h"
#include "mp4/src/sequence_parameter_set.h"

#include <algorithm>

namespace orvelle::mp4 {

void WriteSampleEntryStart(BoxWriter& writer)
{
    writer.Zeros(6);                // reserved
    writer.U16(DataReferenceIndex); // data_reference_index
}

void WriteVisualSampleEntryFields(BoxWriter& writer, const Track& track)
{
    WriteSampleEntryStart(writer);
    writer.U16(0);            // pre_defined
    writer.U16(0);            // reserved
    writer.Zeros(3 * 4);      // pre_defined
    writer.U16(track.width);  // width
    writer.U16(track.height); // height
    writer.U32(0x00480000);   // horizresolution: 72 dpi
    writer.U32(0x00480000);   // vertresolution: 72 dpi
    writer.U32(0);            // reserved
    writer.U16(1);            // frame_count
    writer.Zeros(32);         // compressorname: empty
    writer.U16(0x0018);       // depth: colour without alpha
    writer.U16(0xFFFF);       // pre_defined: -1
}

void WriteParameterSets(BoxWriter& writer, const std::vector<std::vector<uint8_t>>& sets)
{
    for (const std::vector<uint8_t>& set : sets) {
        writer.U16(static_cast<uint16_t>(set.size())); // parameter set length
        writer.Bytes(set);                             // parameter set NAL unit
    }
}

namespace {

struct Bitrates {
    uint32_t average = 0;
    uint32_t maximum = 0; // the most bits in any one second of decoding time
};

Bitrates ComputeBitrates(const Track& track)
{
    const SampleTable& samples = track.samples;
    Bitrates rates;
    if (samples.TotalDuration() == 0) {
        return rates;
    }
    const double average = static_cast<double>(samples.TotalBytes()) * 8.0 * track.timeScale /
                           static_cast<double>(samples.TotalDuration());
    rates.average = static_cast<uint32_t>(std::min(average, static_cast<double>(UINT32_MAX)));

    uint64_t second = 0;
    uint64_t bitsThisSecond = 0;
    uint64_t mostBits = 0;
    uint64_t time = 0;
    size_t sample = 0;
    for (size_t run = 0; run < samples.Durations().Size(); ++run) {
        const SampleRun durations = samples.Durations()[run];
        for (uint32_t n = 0; n < durations.count; ++n, ++sample) {
            if (time / track.timeScale != second) {
                mostBits = std::max(mostBits, bitsThisSecond);
                second = time / track.timeScale;
                bitsThisSecond = 0;
            }
            bitsThisSecond += uint64_t{samples.Sizes()[sample]} * 8;
            time += durations.value;
        }
    }
    mostBits = std::max(mostBits, bitsThisSecond);
    rates.maximum = static_cast<uint32_t>(std::min<uint64_t>(mostBits, UINT32_MAX));
    return rates;
}

// The profiles for which avcC goes on after the picture parameter sets.
bool HasHighProfileFields(uint8_t profile)
{
    return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

void WriteHighProfileFields(BoxWriter& writer, const AvcConfiguration& avc)
{
    const ChromaFormat format = avc.sequenceParameterSets.empty()
                                    ? ChromaFormat{}
                                    : ReadChromaFormat(avc.sequenceParameterSets.front()).value_or(ChromaFormat{});
    writer.U8(0xFC | format.chromaFormat);         // reserved bits, chroma_format
    writer.U8(0xF8 | format.bitDepthLumaMinus8);   // reserved bits, bit_depth_luma_minus8
    writer.U8(0xF8 | format.bitDepthChromaMinus8); // reserved bits, bit_depth_chroma_minus8
    writer.U8(0);                                  // numOfSequenceParameterSetExt
}

void WriteAvcC(BoxWriter& writer, const AvcConfiguration& avc)
{
    const auto box = writer.Box("avcC");
    writer.U8(1);                                                             // configurationVersion
    writer.U8(avc.profile);                                                   // AVCProfileIndication
    writer.U8(avc.compatibility);                                             // profile_compatibility
    writer.U8(avc.level);                                                     // AVCLevelIndication
    writer.U8(0xFC | avc.lengthSizeMinusOne);                                 // reserved bits, lengthSizeMinusOne
    writer.U8(static_cast<uint8_t>(0xE0 | avc.sequenceParameterSets.size())); // reserved bits, SPS count
    WriteParameterSets(writer, avc.sequenceParameterSets);
    writer.U8(static_cast<uint8_t>(avc.pictureParameterSets.size())); // PPS count
    WriteParameterSets(writer, avc.pictureParameterSets);
    if (HasHighProfileFields(avc.profile)) {
        WriteHighProfileFields(writer, avc);
    }
}

void WriteAvc1(BoxWriter& writer, const Track& track)
{
    const auto box = writer.Box("avc1");
    WriteVisualSampleEntryFields(writer, track);
    WriteAvcC(writer, track.avc);
}

// The buffer size and bit rates follow from the samples: unknown (0) while
// they are being recorded, so that the description does not change with
// every fragment.
void WriteEsds(BoxWriter& writer, const Track& track, MovieBoxKind kind)
{
    constexpr uint8_t AudioStream = 0x05;
    const bool known = kind == MovieBoxKind::Index;
    const Bitrates rates = known ? ComputeBitrates(track) : Bitrates{};
    const uint32_t bufferSize = known ? std::min<uint32_t>(track.samples.LargestSize(), 0xFFFFFF) : 0;
    const auto box = writer.FullBox("esds", 0, 0);
    const auto elementaryStream = writer.Descriptor(0x03);
    writer.U16(0); // ES_ID: tracks are found by track id
    writer.U8(0);  // no dependence, URL or OCR stream; priority 0
    {
        const auto decoderConfig = writer.Descriptor(0x04);
        writer.U8(track.audio.objectType); // objectTypeIndication
        writer.U8(AudioStream << 2 | 1);   // streamType, upStream 0, reserved 1
        writer.U24(bufferSize);            // bufferSizeDB
        writer.U32(rates.maximum);         // maxBitrate
        writer.U32(rates.average);         // avgBitrate
        if (!track.audio.decoderSpecificInfo.empty()) {
            const auto specificInfo = writer.Descriptor(0x05);
            writer.Bytes(track.audio.decoderSpecificInfo); // decoder specific info
        }
    }
    const auto syncLayer = writer.Descriptor(0x06);
    writer.U8(2); // predefined: reserved for MP4 files
}

void WriteMp4a(BoxWriter& writer, const Track& track, MovieBoxKind kind)
{
    const auto box = writer.Box("mp4a");
    WriteSampleEntryStart(writer);
    writer.Zeros(2 * 4); // reserved
    writer.U16(2);       // channelcount: the decoder configuration tells the real layout
    writer.U16(16);      // samplesize
    writer.U16(0);       // pre_defined
    writer.U16(0);       // reserved
    writer.U32(track.timeScale <= 0xFFFF ? track.timeScale << 16 : 0); // samplerate, 16.16
    WriteEsds(writer, track, kind);
}

void WriteStsd(BoxWriter& writer, const Track& track, MovieBoxKind kind)
{
    const auto box = writer.FullBox("stsd", 0, 0);
    writer.U32(1); // entry_count
    if (track.kind == TrackKind::Video && track.coding == VideoCoding::Hevc) {
        WriteHvc1(writer, track);
    } else if (track.kind == TrackKind::Video) {
        WriteAvc1(writer, track);
    } else {
        WriteMp4a(writer, track, kind);
    }
}

void WriteRuns(BoxWriter& writer, const SegmentedArray<SampleRun>& runs)
{
    writer.U32(static_cast<uint32_t>(runs.Size())); // entry_count
    for (size_t i = 0; i < runs.Size(); ++i) {
        writer.U32(runs[i].count); // sample_count
        writer.U32(runs[i].value); // sample_delta or sample_offset
    }
}

void WriteStts(BoxWriter& writer, const SampleTable& samples)
{
    const auto box = writer.FullBox("stts", 0, 0);
    WriteRuns(writer, samples.Durations());
}

void WriteCtts(BoxWriter& writer, const SampleTable& samples)
{
    // Version 1 reads the offsets as signed.
    const auto box = writer.FullBox("ctts", samples.RenderingOffsetsAreSigned() ? 1 : 0, 0);
    WriteRuns(writer, samples.RenderingOffsets());
}

void WriteStss(BoxWriter& writer, const SampleTable& samples)
{
    const auto box = writer.FullBox("stss", 0, 0);
    const SegmentedArray<uint32_t>& syncSamples = samples.SyncSamples();
    writer.U32(static_cast<uint32_t>(syncSamples.Size())); // entry_count
    for (size_t i = 0; i < syncSamples.Size(); ++i) {
        writer.U32(syncSamples[i]); // sample_number
    }
}

void WriteStsz(BoxWriter& writer, const SampleTable& samples)
{
    const auto box = writer.FullBox("stsz", 0, 0);
    writer.U32(0);                                      // sample_size: each sample has its own
    writer.U32(static_cast<uint32_t>(samples.Count())); // sample_count
    for (size_t i = 0; i < samples.Count(); ++i) {
        writer.U32(samples.Sizes()[i]); // entry_size
    }
}

void WriteStsc(BoxWriter& writer, const SegmentedArray<Chunk>& chunks)
{
    const auto box = writer.FullBox("stsc", 0, 0);
    const size_t entryCount = writer.U32Placeholder(); // entry_count
    uint32_t entries = 0;
    uint32_t previousSamples = 0;
    for (size_t i = 0; i < chunks.Size(); ++i) {
        if (chunks[i].samples != previousSamples) {
            writer.U32(static_cast<uint32_t>(i + 1)); // first_chunk
            writer.U32(chunks[i].samples);            // samples_per_chunk
            writer.U32(DataReferenceIndex);           // sample_description_index
            previousSamples = chunks[i].samples;
            ++entries;
        }
    }
    writer.FillU32(entryCount, entries);
}

void WriteChunkOffsets(BoxWriter& writer, const Movie& movie, const SegmentedArray<Chunk>& chunks)
{
    const bool largeOffsets = movie.largeOffsets || (!chunks.Empty() && chunks.Back().offset > UINT32_MAX);
    const auto box = largeOffsets ? writer.FullBox("co64", 0, 0) : writer.FullBox("stco", 0, 0);
    writer.U32(static_cast<uint32_t>(chunks.Size())); // entry_count
    for (size_t i = 0; i < chunks.Size(); ++i) {
        if (largeOffsets) {
            writer.U64(chunks[i].offset); // chunk_offset
        } else {
            writer.U32(static_cast<uint32_t>(chunks[i].offset)); // chunk_offset
        }
    }
}

// A table with no entries.
void WriteEmptyTable(BoxWriter& writer, const char (&type)[5])
{
    const auto box = writer.FullBox(type, 0, 0);
    writer.U32(0); // entry_count
}

// The tables of a track whose samples are all still to come, in fragments.
void WriteEmptyTables(BoxWriter& writer)
{
    WriteEmptyTable(writer, "stts");
    {
        const auto box = writer.FullBox("stsz", 0, 0);
        writer.U32(0); // sample_size
        writer.U32(0); // sample_count
    }
    WriteEmptyTable(writer, "stsc");
    WriteEmptyTable(writer, "stco");
}

} // namespace

void WriteStbl(BoxWriter& writer, const Movie& movie, size_t trackIndex, MovieBoxKind kind)
{
    const Track& track = *movie.tracks[trackIndex];
    const auto box = writer.Box("stbl");
    WriteStsd(writer, track, kind);
    if (kind == MovieBoxKind::Description) {
        WriteEmptyTables(writer);
        return;
    }
    WriteStts(writer, track.samples);
    if (track.samples.HasRenderingOffsets()) {
        WriteCtts(writer, track.samples);
    }
    if (!track.samples.EverySampleIsSync()) {
        WriteStss(writer, track.samples);
    }
    WriteStsz(writer, track.samples);
    WriteStsc(writer, track.chunks);
    WriteChunkOffsets(writer, movie, track.chunks);
}

} // namespace orvelle::mp4
