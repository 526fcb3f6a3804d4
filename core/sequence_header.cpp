/*
 * Walks a sequence header unit by unit. The constructor picks the form once, and each Next then
 * goes to the Annex B scanner or to the length reader, which keeps its place in position.
 * IsReadableSequenceHeader has to drain the walk, because malformed is set only when the length
 * reader stops.
 */
#include "core/sequence_header.h"

#include <algorithm>

namespace orvelle {

namespace {

constexpr std::size_t LengthBytes = 2;

bool StartsAsAnnexB(std::span<const std::uint8_t> header)
{
    return header.size() >= 2 && header[0] == 0 && header[1] == 0;
}

} // namespace

SequenceHeaderUnits::SequenceHeaderUnits(std::span<const std::uint8_t> header)
    : header(header), annexB(StartsAsAnnexB(header)), annexBUnits(header)
{}

bool SequenceHeaderUnits::Next(std::span<const std::uint8_t>& unit)
{
    return annexB ? annexBUnits.Next(unit) : NextLengthPrefixed(unit);
}

bool SequenceHeaderUnits::NextLengthPrefixed(std::span<const std::uint8_t>& unit)
{
    const std::span<const std::uint8_t> rest = header.subspan(position);
    const std::size_t length = rest.size() >= LengthBytes ? std::size_t{rest[0]} << 8 | rest[1] : 0;
    // A remainder under two bytes gives length 0, so the subtraction cannot wrap. With 00 02 67 42
    // 00, the first call yields 67 42 and the second ends on the zero byte.
    if (length == 0 || length > rest.size() - LengthBytes) {
        // The end: nothing left, or padding, which must be zeros.
        malformed = length != 0 || std::ranges::any_of(rest, [](std::uint8_t byte) { return byte != 0; });
        position = header.size();
        return false;
    }
    unit = rest.subspan(LengthBytes, length);
    position += LengthBytes + length;
    return true;
}

bool IsReadableSequenceHeader(std::span<const std::uint8_t> header)
{
    SequenceHeaderUnits units(header);
    std::span<const std::uint8_t> unit;
    while (units.Next(unit)) {
    }
    return !units.Malformed();
}

} // namespace orvelle
