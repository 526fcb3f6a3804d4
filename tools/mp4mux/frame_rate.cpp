/*
 * Reads a frame rate from text and works out frame times from it in 100 ns units. ParseFrameRate
 * brings an integer, a decimal or N/D to one fraction of 64-bit numbers, reduces it, and returns
 * it only if both parts fit 32 bits and TrackClockHolds accepts it. The time functions divide by
 * the numerator without a check, so they need a rate whose numerator is not 0, as each
 * successfully parsed one is.
 */
#include "tools/mp4mux/frame_rate.h"

#include <cstdio>
#include <limits>
#include <numeric>

namespace orvelle {
namespace {

constexpr uint64_t kUnitsPerSecond = 10'000'000;
constexpr const char* kNotARate = "is not a frame rate: give an integer, a decimal or N/D such as 30000/1001";
constexpr const char* OutOfRange =
    "is out of range: the video track's 90 kHz clock holds rates from 1/90 to 89285.7 frames a second";
// Ties this message to the header's wording of the limits, so that changing one alone stops the
// build.
static_assert(std::string_view(OutOfRange).ends_with(HeldRatesText));

// Digits only; false when empty or above `limit`.
bool ParseDigits(std::string_view text, uint64_t limit, uint64_t& value)
{
    if (text.empty()) {
        return false;
    }
    value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(digit - '0');
        if (value > limit) {
            return false;
        }
    }
    return true;
}

// Up to 9 decimal places, the fraction over a power of ten.
bool ParseDecimal(std::string_view text, uint64_t& numerator, uint64_t& denominator)
{
    const size_t point = text.find('.');
    if (point == std::string_view::npos) {
        denominator = 1;
        return ParseDigits(text, std::numeric_limits<uint32_t>::max(), numerator);
    }
    const std::string_view fraction = text.substr(point + 1);
    // Nine places keep the sum below within 64 bits: a whole part under 2^32 times 10^9 is about
    // 4.3 * 10^18. An empty fraction or whole part fails in ParseDigits, so "30." and ".5" are
    // refused.
    if (fraction.size() > 9) {
        return false;
    }
    uint64_t whole = 0;
    uint64_t part = 0;
    if (!ParseDigits(text.substr(0, point), std::numeric_limits<uint32_t>::max(), whole) ||
        !ParseDigits(fraction, std::numeric_limits<uint64_t>::max() / 10, part)) {
        return false;
    }
    denominator = 1;
    for (size_t i = 0; i < fraction.size(); ++i) {
        denominator *= 10;
    }
    // "23.976" gives 23 * 1000 + 976 = 23976 over 1000, which ParseFrameRate reduces to 2997/125.
    numerator = whole * denominator + part;
    return true;
}

} // namespace

bool TrackClockHolds(FrameRate rate)
{
    // A frame lasts 10^7 * d / n units: at least the shortest, at most the longest.
    const uint64_t units = kUnitsPerSecond * rate.denominator;
    // Multiplying instead of dividing keeps both limits exact: 89285/1 passes with 112 * 89285 =
    // 9,999,920, while 89286/1 needs 10,000,032 units and fails.
    return rate.numerator != 0 && units >= ShortestFrameUnits * rate.numerator &&
           rate.denominator <= LongestFrameSeconds * rate.numerator;
}

FrameRateParse ParseFrameRate(std::string_view text)
{
    if (!text.empty() && text.front() == '-') {
        return {{}, "must be greater than 0"};
    }
    uint64_t numerator = 0;
    uint64_t denominator = 0;
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        if (!ParseDecimal(text, numerator, denominator)) {
            return {{}, kNotARate};
        }
    } else if (!ParseDigits(text.substr(0, slash), std::numeric_limits<uint32_t>::max(), numerator) ||
               !ParseDigits(text.substr(slash + 1), std::numeric_limits<uint32_t>::max(), denominator)) {
        return {{}, kNotARate};
    }
    // Both zero checks come before the reduction, because the gcd of 0 and 0 is 0 and would then
    // be divided by. "0/0" is reported for its denominator.
    if (denominator == 0) {
        return {{}, "has a denominator of 0"};
    }
    if (numerator == 0) {
        return {{}, "must be greater than 0"};
    }
    const uint64_t divisor = std::gcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
    // Checked after reducing, since a long decimal may shrink: "30.000000000" starts as
    // 30000000000 / 10^9 and ends as 30/1, but "10.000000001" has no common divisor and is
    // refused.
    if (numerator > std::numeric_limits<uint32_t>::max() || denominator > std::numeric_limits<uint32_t>::max()) {
        return {{}, "has too many digits"};
    }
    const FrameRate rate{static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)};
    if (!TrackClockHolds(rate)) {
        return {{}, OutOfRange};
    }
    return {rate, nullptr};
}

std::string FramesPerSecondText(FrameRate rate)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(rate.numerator) / rate.denominator);
    std::string trimmed = text;
    // The decimal point stops the loop, so "100.000" becomes "100." and then "100", keeping the
    // zeros of its whole part.
    while (trimmed.back() == '0') {
        trimmed.pop_back();
    }
    if (trimmed.back() == '.') {
        trimmed.pop_back();
    }
    return trimmed;
}

int64_t AverageTimePerFrame(FrameRate rate)
{
    return FrameStartTime(rate, 1);
}

int64_t FrameStartTime(FrameRate rate, uint64_t index)
{
    // index * 10^7 * d / n, rounded half up, without overflowing: split the
    // frame duration into whole units and a remainder below n.
    const uint64_t perFrame = kUnitsPerSecond * rate.denominator;
    const uint64_t whole = perFrame / rate.numerator;
    const uint64_t remainder = perFrame % rate.numerator;
    const uint64_t indexHigh = index / rate.numerator;
    const uint64_t indexLow = index % rate.numerator;
    // index * remainder / n = indexHigh * remainder + indexLow * remainder / n
    const uint64_t fraction = indexLow * remainder;
    // Both factors of `fraction` are below the 32-bit numerator, so their product fits 64 bits.
    // For 30/1 and index 2, whole is 333333 and remainder 10; (20 + 15) / 30 adds 1, giving
    // 666667.
    const uint64_t rounded = (fraction + rate.numerator / 2) / rate.numerator;
    return static_cast<int64_t>(index * whole + indexHigh * remainder + rounded);
}

} // namespace orvelle
