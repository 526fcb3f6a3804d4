/*
 * Decides whether a media type may connect, and whether a connected one may change to another.
 * Both checks look types up in the stream type table, then hand the format block to the video or
 * audio reader according to the codec's kind.
 */
#include "filter/connection_check.h"

#include "core/audio_stream_format.h"
#include "core/stream_types.h"
#include "core/video_stream_format.h"

#include <algorithm>

namespace orvelle {

namespace {

FormatBlock BlockOf(const AM_MEDIA_TYPE& type)
{
    // The sequence header read from this block points into pbFormat, so the media type must
    // outlive that reading.
    return {type.formattype, type.cbFormat, type.pbFormat};
}

} // namespace

HRESULT CheckConnectionType(const AM_MEDIA_TYPE& type)
{
    const StreamType* row = FindStreamType(type.majortype, type.subtype);
    if (row == nullptr) {
        return E_INVALIDARG;
    }
    if (KindOf(row->codec) == EntryKind::Video) {
        const VideoFormatProblem problem = CheckVideoStreamFormat(row->packing, ReadVideoFormat(BlockOf(type)));
        return problem == VideoFormatProblem::None ? S_OK : E_INVALIDARG;
    }
    const AudioStreamReading reading = ReadAudioStreamFormat(row->packing, BlockOf(type));
    return reading.problem == AudioFormatProblem::None ? S_OK : E_INVALIDARG;
}

bool KeepsTheStream(const AM_MEDIA_TYPE& connected, const AM_MEDIA_TYPE& changed)
{
    const StreamType* was = FindStreamType(connected.majortype, connected.subtype);
    const StreamType* is = FindStreamType(changed.majortype, changed.subtype);
    if (was == nullptr || is == nullptr || was->codec != is->codec) {
        return false;
    }
    if (KindOf(was->codec) == EntryKind::Video) {
        // Only the packing has to match; the sequence header may differ, and its units are not
        // walked here. AVC1 with dwFlags 4 may change to avc1 with dwFlags 0, since both read as
        // 4-byte lengths.
        const VideoStreamReading before = ReadVideoStreamFormat(was->packing, ReadVideoFormat(BlockOf(connected)));
        const VideoStreamReading after = ReadVideoStreamFormat(is->packing, ReadVideoFormat(BlockOf(changed)));
        return after.problem == VideoFormatProblem::None && before.format.packing == after.format.packing;
    }
    const AudioStreamReading before = ReadAudioStreamFormat(was->packing, BlockOf(connected));
    const AudioStreamReading after = ReadAudioStreamFormat(is->packing, BlockOf(changed));
    // Audio is held tighter than video: its configuration bytes must be equal too, not just the
    // framing.
    return after.problem == AudioFormatProblem::None && before.format.framing == after.format.framing &&
           std::ranges::equal(before.format.Configuration(), after.format.Configuration());
}

} // namespace orvelle
