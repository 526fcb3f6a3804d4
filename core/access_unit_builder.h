// The video converter: H.264 samples in, Annex B or length-prefixed, MP4
// access units out.
#pragma once

#include "core/byte_buffer.h"
#include "core/entry_producer.h"
#include "core/h264/nal_unit_type.h"
#include "core/in_band_parameter_sets.h"
#include "core/nal_unit_list.h"
#include "core/video_stream_format.h"
#include "platform/dshow_types.h"
#include "platform/hresult.h"

#include <span>

namespace orvelle {

// Turns samples of NAL units, behind start codes or behind lengths as the
// connection's packing says, into queued entries: once per file the first
// SPS and PPS become the video configuration entry (SPS bytes then PPS
// bytes, duration = SPS length); from then on the NAL units of each sample
// with a valid stop time, together with those of the samples before it that
// had none, become one access unit of 4-byte length-prefixed NAL units,
// stamped with that sample's start time and its length in 90 kHz ticks from
// start to stop. The units of the connection's sequence header count as if
// they came in front of the file's first sample. Pictures before the
// configuration are dropped, with the NAL units that came for them; the
// other NAL units of the sample that completes the configuration (an SEI or
// delimiter before its parameter sets) stay in the first access unit.
// Parameter sets after the configuration stay in the access unit when they
// change what a decoder has (see InBandParameterSets) and are dropped as
// repeats otherwise. A sample whose kept parameter sets, or units kept with
// the configuration, come without a picture joins the next sample's unit.
// Each sample's bytes are scanned once, whatever its packing: the units
// found are copied straight into the entry.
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

    // Takes one sample's bytes, packed as `format` says; false (and nothing
    // done) when `bytes` is null. A negative length counts as 0.
    bool TakeVideo(const BYTE* bytes, LONG length, const VideoStreamFormat& format = {});

    // Back to the state of a new file: nothing captured, pending or timed.
    void Reset();

    bool ConfigurationCaptured() const { return videoConfigCaptured; }
    REFERENCE_TIME CurrentStop() const { return currentStop; }
    std::uint32_t PendingByteCount() const { return pendingBytes.Size(); }

private:
    // False when the bytes are no access unit yet (parameter sets without
    // a picture) and are to be kept for the next sample's.
    bool Convert(std::span<const BYTE> stream, const VideoStreamFormat& format);
    template <typename Scanner>
    void HandleUnits(Scanner scanner);
    // The H.264 meaning of one NAL unit, whatever framed it.
    void HandleUnit(std::span<const BYTE> unit);
    void KeepBeforeConfiguration(NalUnitType type, std::span<const BYTE> unit);
    void KeepInBandIfChanged(std::span<const BYTE> unit);
    void AppendUnit(std::span<const BYTE> unit);
    void PushAccessUnit();

    EntryProducer& producer;
    bool videoConfigCaptured = false;
    bool sequenceHeaderTaken = false;
    REFERENCE_TIME currentStart = 0;
    REFERENCE_TIME currentStop = 0;
    ByteBuffer pendingBytes;
    // The access unit's NAL units, copied once into its entry when it is pushed.
    NalUnitList unitNals;
    // The latest SPS seen before the configuration was captured, kept across
    // samples so that a PPS arriving in a later sample still finds it.
    ByteBuffer latestSps;
    InBandParameterSets inBandSets;
    bool unitIsSync = false;
    bool unitLost = false;
    bool unitHasPicture = false;
    bool unitHasInBandSets = false;
    // Units other than pictures from before the configuration was captured.
    bool unitHasEarlyUnits = false;
};

} // namespace orvelle
