/*
 * Builds the format blocks and length-prefixed samples the core's tests feed in, and runs the rig
 * that takes them. The rig wraps caller bytes in an intake sample together with its current
 * subtype and format block, so a test that changes those members changes what the next sample is
 * declared as. What then reaches the queue is read back as plain copies under the queue lock,
 * while writer events collect in a vector.
 */
#include "tests/core/core_fixtures.h"

#include "tests/core/format_headers.h"

namespace orvelle::test {

Bytes LengthPrefixed(std::initializer_list<Bytes> units)
{
    Bytes sample;
    for (const Bytes& unit : units) {
        const auto length = static_cast<std::uint32_t>(unit.size());
        // Most significant byte first, each cast keeping the low 8 bits: a unit of 300 bytes
        // (0x12C) gets 00 00 01 2C.
        sample.push_back(static_cast<std::uint8_t>(length >> 24));
        sample.push_back(static_cast<std::uint8_t>(length >> 16));
        sample.push_back(static_cast<std::uint8_t>(length >> 8));
        sample.push_back(static_cast<std::uint8_t>(length));
        sample.insert(sample.end(), unit.begin(), unit.end());
    }
    return sample;
}

FormatFixture VideoInfoFormat(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame)
{
    return {FORMAT_VideoInfo, BytesOf(VideoHeader<VIDEOINFOHEADER>(width, height, avgTimePerFrame))};
}

FormatFixture VideoInfo2Format(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame)
{
    return {FORMAT_VideoInfo2, BytesOf(VideoHeader<VIDEOINFOHEADER2>(width, height, avgTimePerFrame))};
}

FormatFixture Mpeg2VideoFormat(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame)
{
    // Zeroed first, so everything outside hdr stays 0, including the sequence header and its
    // length.
    MPEG2VIDEOINFO info{};
    info.hdr = VideoHeader<VIDEOINFOHEADER2>(width, height, avgTimePerFrame);
    return {FORMAT_MPEG2Video, BytesOf(info)};
}

FormatFixture WaveFormat(DWORD samplesPerSecond, const Bytes& extraBytes)
{
    WAVEFORMATEX header{};
    header.wFormatTag = WAVE_FORMAT_RAW_AAC1;
    header.nChannels = 2;
    header.nSamplesPerSec = samplesPerSecond;
    // cbSize counts only the bytes appended behind the structure, and as a WORD it holds at most
    // 65535.
    header.cbSize = static_cast<WORD>(extraBytes.size());
    Bytes bytes = BytesOf(header);
    bytes.insert(bytes.end(), extraBytes.begin(), extraBytes.end());
    return {FORMAT_WaveFormatEx, bytes};
}

CoreRig::CoreRig()
    : intake(filterLock.Native(), queue, queueLock.Native()),
      writer(filterLock.Native(), queue, queueLock.Native(), intake, *this)
{}

void CoreRig::PostWriterEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    events.push_back({code, param1, param2});
}

HRESULT CoreRig::Video(const Bytes& bytes, REFERENCE_TIME stop, REFERENCE_TIME start, HRESULT timeResult)
{
    // The sample points into the caller's bytes without copying them, and its start comes before
    // its stop, the reverse of this method's parameters.
    IntakeSample sample{bytes.data(), static_cast<LONG>(bytes.size()), timeResult, start, stop};
    return intake.TakeSample({videoSubtype, videoFormat.Block()}, sample);
}

HRESULT CoreRig::Audio(const Bytes& bytes, REFERENCE_TIME start)
{
    // Start and stop are equal, so the sample's times give it no length.
    IntakeSample sample{bytes.data(), static_cast<LONG>(bytes.size()), S_OK, start, start};
    return intake.TakeSample({audioSubtype, audioFormat.Block()}, sample);
}

void CoreRig::ResetForRun(const char* name, ConnectedTracks tracks)
{
    writer.ResetForRun(name, tracks);
}

std::vector<TakenEntry> CoreRig::TakeQueued()
{
    std::vector<TakenEntry> taken;
    for (;;) {
        // Declared outside the lock's scope, so the copying below and the freeing of the block at
        // the end of each pass happen with the queue unlocked.
        MuxEntry entry;
        {
            ScopedLock lock(queueLock);
            if (queue.IsEmpty()) {
                return taken;
            }
            entry = queue.PopFront();
        }
        TakenEntry copy;
        copy.kind = entry.kind;
        copy.hasData = entry.data != nullptr;
        copy.bytes.assign(entry.Bytes().begin(), entry.Bytes().end());
        copy.start = entry.start;
        copy.duration = entry.duration;
        copy.codec = entry.codec;
        copy.sync = entry.sync;
        copy.carriesParameterSets = entry.carriesParameterSets;
        taken.push_back(copy);
    }
}

std::size_t CoreRig::QueuedCount()
{
    ScopedLock lock(queueLock);
    return queue.Count();
}

} // namespace orvelle::test
