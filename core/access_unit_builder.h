// The video converter: H.264 or HEVC samples in, Annex B or length-prefixed,
// MP4 access units out.
#pragma once

#include "core/byte_buffer.h"
#include "core/entry_producer.h"
#include "core/h264_nal_rules.h"
#include "core/h265_nal_rules.h"
#include "core/in_band_parameter_sets.h"
#include "core/nal_unit_list.h"
#include "core/video_stream_format.h"
#include "platform/dshow_types.h"
#include "platform/hresult.h"

#include <array>
#include <cstdint>
#include <span>

namespace orvelle {

// Turns samples of NAL units, behind start codes or behind lengths as the
// connection's packing says, into queued entries: once per file the first
// parameter sets that make a configuration (an SPS and PPS for H.264, a
// VPS, SPS and PPS for HEVC; see NalRules) become the video configuration
// entry, the sets in the order of their kinds, each behind a 4-byte length,
// with the codec; from then on the NAL units of each sample with a valid
// stop time, together with those of the samples before it that had none,
// become one access unit of 4-byte length-prefixed NAL units, stamped with
// that sample's start time and its length in 90 kHz ticks from start to
// stop. The units of the connection's sequence header count as if they came
// in front of the file's first sample. Pictures before the
// configuration are dropped, with the NAL units that came for them; the
// other NAL units of the sample that completes the configuration (an SEI or
// delimiter before its parameter sets) stay in the first access unit.
// Parameter sets after the configuration stay in the access unit when they
// change what a decoder has (see InBandParameterSets), the entry saying so,
// and are dropped as repeats otherwise. A sample whose kept parameter sets,
// or units kept with the configuration, come without a picture joins the
// next sample's unit. A sample whose picture cannot be decoded (the RASL
// pictures of the HEVC picture that the stream starts at) is dropped, and
// counted. Each sample's bytes are scanned once, whatever its packing: the
// units found are copied straight into the entry.
//
// Thread rules: used by the sample intake under the filter lock only.
class AccessUnitBuilder {
public:
    explicit AccessUnitBuilder(EntryProducer& producer) : producer(producer) {}
    AccessUnitBuilder(const AccessUnitBuilder&) = delete;
    AccessUnitBuilder& operator=(const AccessUnitBuilder&) = delete;

    // Takes the next sample's times: a stop time is valid when the time result
    // is not VFW_S_NO_STOP_TIME and stop > start. A stop time of 0 counts as
    // none.
    void SetSampleTimes(HRESULT timeResult, REFERENCE_TIME start, REFERENCE_TIME stop);

    // The coding of the samples that follow; H.264 until said otherwise.
    // The coding of a file's stream is that of its first sample.
    void SetCodec(VideoCodec codec);

    // Takes one sample's bytes, packed as `format` says; false (and nothing
    // done) when `bytes` is null. A negative length counts as 0.
    bool TakeVideo(const BYTE* bytes, LONG length, const VideoStreamFormat& format = {});

    // Back to the state of a new file: nothing captured, pending or timed.
    void Reset();

    bool ConfigurationCaptured() const { return videoConfigCaptured; }
    REFERENCE_TIME CurrentStop() const { return currentStop; }
    std::uint32_t PendingByteCount() const { return pendingBytes.Size(); }
    // Samples dropped since the reset because their picture cannot be decoded.
    std::uint64_t UndecodablePictureCount() const { return undecodablePictures; }

private:
    // False when the bytes are no access unit yet (parameter sets without
    // a picture) and are to be kept for the next sample's.
    bool Convert(std::span<const BYTE> stream, const VideoStreamFormat& format);
    template <typename Scanner>
    void HandleUnits(Scanner scanner);
    // The codec's meaning of one NAL unit, whatever framed it.
    void HandleUnit(std::span<const BYTE> unit);
    // Keeps a set that comes before the configuration, and captures the
    // configuration once the sets it needs have come.
    void TakeSetBeforeCapture(ParameterSetKind kind, std::span<const BYTE> set);
    void KeepBeforeConfiguration(const NalUnitFacts& facts, std::span<const BYTE> unit);
    void KeepInBandIfChanged(ParameterSetKind kind, std::span<const BYTE> set);
    void AppendUnit(std::span<const BYTE> unit);
    void PushAccessUnit();

    EntryProducer& producer;
    H264NalRules h264Rules;
    H265NalRules h265Rules;
    NalRules* rules = &h264Rules;
    bool videoConfigCaptured = false;
    bool sequenceHeaderTaken = false;
    REFERENCE_TIME currentStart = 0;
    REFERENCE_TIME currentStop = 0;
    ByteBuffer pendingBytes;
    // The access unit's NAL units, copied once into its entry when it is pushed.
    NalUnitList unitNals;
    // The latest set of each kind seen before the configuration was
    // captured, kept across samples so that a set arriving in a later sample
    // still finds the others.
    std::array<ByteBuffer, ParameterSetKindCount> latestSets;
    InBandParameterSets inBandSets;
    bool unitIsSync = false;
    bool unitLost = false;
    bool unitHasPicture = false;
    bool unitHasInBandSets = false;
    bool unitHasUndecodablePicture = false;
    std::uint64_t undecodablePictures = 0;
    // Units other than pictures from before the configuration was captured.
    bool unitHasEarlyUnits = false;
};

} // namespace orvelle
