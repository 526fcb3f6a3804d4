#include "core/in_band_parameter_sets.h"

#include "core/h264/nal_unit_type.h"
#include "core/nal/bit_reader.h"

#include <algorithm>
#include <optional>

namespace orvelle {

namespace {

// seq_parameter_set_id after the profile, constraint and level bytes of an
// SPS; pic_parameter_set_id first in a PPS. None when it cannot be read or
// is beyond the ids there are.
template <std::size_t Ids>
std::optional<std::size_t> IdOf(std::span<const BYTE> set, bool sequence)
{
    BitReader reader(set.subspan(1), BitReader::Mode::NalUnit);
    if (sequence) {
        reader.Bits(24);
    }
    const std::uint32_t id = reader.UnsignedExpGolomb();
    if (reader.Exhausted() || id >= Ids) {
        return std::nullopt;
    }
    return id;
}

// Notes `set`, differing from the configuration's or not, in `changed`;
// true when it is to be kept. A set whose id cannot be read is its own
// repeat when it equals the configuration's.
template <std::size_t Ids>
bool Note(std::bitset<Ids>& changed, std::span<const BYTE> set, bool sequence, bool repeat)
{
    const std::optional<std::size_t> id = IdOf<Ids>(set, sequence);
    if (!id) {
        return !repeat;
    }
    const bool keep = !repeat || changed.test(*id);
    changed.set(*id, !repeat);
    return keep;
}

} // namespace

void InBandParameterSets::Configure(std::span<const BYTE> sps, std::span<const BYTE> pps)
{
    Reset();
    configured = configuredSequence.Assign(sps) && configuredPicture.Assign(pps);
}

bool InBandParameterSets::KeepInBand(std::span<const BYTE> set)
{
    if (!configured) {
        return true;
    }
    if (NalUnitTypeOf(set[0]) == NalUnitType::SequenceParameterSet) {
        const bool keep = Note(unit.sequences, set, true, std::ranges::equal(set, configuredSequence.View()));
        if (keep) {
            unit.pictures.set();
        }
        return keep;
    }
    return Note(unit.pictures, set, false, std::ranges::equal(set, configuredPicture.View()));
}

void InBandParameterSets::Reset()
{
    configuredSequence.Clear();
    configuredPicture.Clear();
    configured = false;
    committed = Changed{};
    unit = Changed{};
}

} // namespace orvelle
