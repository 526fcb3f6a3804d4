// H.264 NAL units with distinct contents, free of start-code patterns, and
// Annex B streams made of them: the small inline fixtures of the core's and
// the filter's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orvelle::test {

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector SpsUnit()
{
    return {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
} // profile 0x42, compat 0xC0, level 0x1E
inline ByteVector OtherSpsUnit()
{
    return {0x67, 0x64, 0x00, 0x28, 0xAC};
} // profile 0x64, level 0x28
inline ByteVector PpsUnit()
{
    return {0x68, 0xCE, 0x38, 0x80};
}
inline ByteVector IdrUnit(std::uint8_t tag = 0x88)
{
    return {0x65, tag, 0x84, 0x21, 0x7F};
}
inline ByteVector SliceUnit(std::uint8_t tag = 0x9A)
{
    return {0x41, tag, 0x02, 0x2F};
}

// The units behind start codes of `startCodeLength` bytes (3 or 4). Byte by
// byte: inlined with vector::insert, the cross compiler's -O3 warns of an
// overflow that cannot happen.
inline ByteVector AnnexB(std::initializer_list<ByteVector> units, std::size_t startCodeLength = 4)
{
    ByteVector stream;
    for (const ByteVector& unit : units) {
        for (std::size_t zero = 1; zero < startCodeLength; ++zero) {
            stream.push_back(0x00);
        }
        stream.push_back(0x01);
        for (const std::uint8_t byte : unit) {
            stream.push_back(byte);
        }
    }
    return stream;
}

} // namespace orvelle::test
