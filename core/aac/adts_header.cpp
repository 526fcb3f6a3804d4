/*
 * Reads the fixed seven bytes of an ADTS header into plain fields and judges them in a separate
 * step. ParseAdtsHeader checks only the length and the sync pattern, so a caller has to ask
 * ProblemOf before it relies on the frame length or the sample rate. The header can then be
 * compared with a later one or turned into the two-byte decoder configuration.
 */
#include "core/aac/adts_header.h"

#include "core/aac/sampling_frequencies.h"
#include "core/nal/bit_reader.h"

namespace orvelle {

std::uint32_t AdtsHeader::SampleRate() const
{
    return samplingFrequencyIndex < AacSamplingFrequencies.size() ? AacSamplingFrequencies[samplingFrequencyIndex] : 0;
}

bool AdtsHeader::SameConfiguration(const AdtsHeader& other) const
{
    return objectType == other.objectType && samplingFrequencyIndex == other.samplingFrequencyIndex &&
           channelConfiguration == other.channelConfiguration;
}

std::array<std::uint8_t, 2> AdtsHeader::AudioSpecificConfig() const
{
    // AAC LC (2) at index 4 in stereo gives 2 << 3 | 4 >> 1 = 0x12 and 0 << 7 | 2 << 3 = 0x10.
    return {static_cast<std::uint8_t>((objectType << 3) | (samplingFrequencyIndex >> 1)),
            static_cast<std::uint8_t>(((samplingFrequencyIndex & 1) << 7) | (channelConfiguration << 3))};
}

bool StartsWithAdtsSync(std::span<const std::uint8_t> bytes)
{
    // The mask leaves out the ID and protection_absent bits, so 0xF1 and 0xF9 both pass. A lone
    // 0xFF passes too, as the next byte may complete the sync word.
    return !bytes.empty() && bytes[0] == 0xFF && (bytes.size() < 2 || (bytes[1] & 0xF6) == 0xF0);
}

std::optional<AdtsHeader> ParseAdtsHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < AdtsHeaderBytes || !StartsWithAdtsSync(bytes)) {
        return std::nullopt;
    }
    BitReader reader(bytes.first(AdtsHeaderBytes));
    reader.Bits(12); // syncword
    reader.Bits(1);  // ID: MPEG-4 or MPEG-2, the same frames either way
    reader.Bits(2);  // layer
    AdtsHeader header;
    header.crcPresent = !reader.Flag(); // protection_absent
    header.objectType = static_cast<std::uint8_t>(reader.Bits(2) + 1);
    header.samplingFrequencyIndex = static_cast<std::uint8_t>(reader.Bits(4));
    reader.Bits(1); // private_bit
    header.channelConfiguration = static_cast<std::uint8_t>(reader.Bits(3));
    reader.Bits(4); // original_copy, home, copyright identification bit and start
    header.frameLength = reader.Bits(13);
    reader.Bits(11); // adts_buffer_fullness
    header.rawDataBlocks = reader.Bits(2) + 1;
    return header;
}

AdtsHeaderProblem ProblemOf(const AdtsHeader& header)
{
    // The first problem found is the one reported. Indices 13 to 15 have no rate and end here.
    if (header.SampleRate() == 0) {
        return AdtsHeaderProblem::ReservedSamplingFrequency;
    }
    if (header.channelConfiguration == 0) {
        return AdtsHeaderProblem::ChannelsInStream;
    }
    if (header.rawDataBlocks > 1) {
        return AdtsHeaderProblem::SeveralRawDataBlocks;
    }
    // Equality fails as well, so a header that passes has at least one payload byte and the
    // payload length cannot wrap below zero.
    if (header.frameLength <= header.HeaderLength()) {
        return AdtsHeaderProblem::FrameNoLongerThanHeader;
    }
    return AdtsHeaderProblem::None;
}

} // namespace orvelle
