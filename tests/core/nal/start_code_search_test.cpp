// Every implementation of the start-code search this processor runs, held to
// the byte-by-byte reference on buffers made to trip a vector search: runs of
// zeros, start codes at every offset and alignment, across the 16-, 32- and
// 64-byte steps, and cut off at the buffer's end.
#include "core/nal/start_code_search.h"
#include "core/nal/start_code_search_variants.h"

#include "tests/core/nal/annexb_reference.h"
#include "tests/core/nal/bit_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

namespace orvelle {

// GoogleTest finds this by argument-dependent lookup, which is why it stands in orvelle and not in
// the test namespace. Failure messages then show the variant's name in place of the struct's raw
// bytes.
void PrintTo(const StartCodeSearchVariant& variant, std::ostream* out)
{
    *out << variant.name;
}

} // namespace orvelle

namespace orvelle::test {
namespace {

// Runs each test once per variant; GetParam().search is the function under test.
class StartCodeSearch : public testing::TestWithParam<StartCodeSearchVariant> {
protected:
    // The variant agrees with the reference on `bytes` placed at every
    // alignment of a 64-byte block, searched from every offset.
    void ExpectAgreement(const Bytes& bytes, const std::string& what) const
    {
        // The 64 spare bytes leave room for the largest shift, 63. The vector's own alignment
        // doesn't matter, as 64 consecutive start addresses cover every remainder modulo 64.
        std::vector<std::uint8_t> block(bytes.size() + 64);
        for (std::size_t alignment = 0; alignment < 64; ++alignment) {
            std::uint8_t* placed = block.data() + alignment;
            std::copy(bytes.begin(), bytes.end(), placed);
            // `from` runs up to the size itself, so an empty search is compared as well; both
            // sides must then give 0.
            for (std::size_t from = 0; from <= bytes.size(); ++from) {
                const std::size_t size = bytes.size() - from;
                // ASSERT_EQ needs a void function and leaves only this helper, so the calling test
                // goes on with its next buffer after a failure.
                ASSERT_EQ(GetParam().search(placed + from, size), ReferenceStartCodePrefix(placed + from, size))
                    << what << ", aligned +" << alignment << ", from " << from;
            }
        }
    }
};

TEST_P(StartCodeSearch, FindsAPrefixAtEveryOffsetOfABuffer)
{
    // A buffer of n bytes has n - 2 places for a prefix: 18, 34, 66 and 130 bytes give 16, 32, 64
    // and 128 of them, and 17, 33 and 65 one fewer than a full step.
    for (const std::size_t size : {3u, 17u, 18u, 33u, 34u, 65u, 66u, 130u}) {
        for (std::size_t at = 0; at + 3 <= size; ++at) {
            Bytes bytes(size, 0xFF);
            bytes[at] = 0;
            bytes[at + 1] = 0;
            bytes[at + 2] = 1;
            const std::uint8_t* data = bytes.data();
            ASSERT_EQ(GetParam().search(data, size), at) << "size " << size << ", prefix at " << at;
        }
    }
}

TEST_P(StartCodeSearch, RunsOfZerosEndingInOneAtEveryLength)
{
    // From two zeros on, the prefix lies at zeros - 2: five zeros and 01 give 3, not 0. A search
    // begun later in the run must still find that place, until only one zero is left ahead of the
    // 01.
    for (std::size_t zeros = 0; zeros <= 80; ++zeros) {
        Bytes bytes(zeros, 0x00);
        bytes.push_back(0x01);
        bytes.push_back(0x65);
        ExpectAgreement(bytes, std::to_string(zeros) + " zeros then 01");
        // Cuts off the 01 and the 65, so the same run now has to come back as not found.
        bytes.resize(zeros);
        ExpectAgreement(bytes, std::to_string(zeros) + " zeros alone");
    }
}

TEST_P(StartCodeSearch, PrefixesCutOffAtTheEndAreNotFound)
{
    // The filler 0x7F keeps 00 01 one zero short of a prefix. Not found is reported as the size,
    // here `before` plus the tail's length.
    for (const Bytes& tail : {Bytes{0x00}, Bytes{0x00, 0x00}, Bytes{0x00, 0x01}, Bytes{0x00, 0x00, 0x00}}) {
        for (std::size_t before = 0; before <= 70; ++before) {
            Bytes bytes(before, 0x7F);
            bytes.insert(bytes.end(), tail.begin(), tail.end());
            EXPECT_EQ(GetParam().search(bytes.data(), bytes.size()), bytes.size()) << before << " bytes before";
        }
    }
    // An empty buffer may come with a null pointer; its size, 0, is again the answer.
    EXPECT_EQ(GetParam().search(nullptr, 0), 0u);
}

TEST_P(StartCodeSearch, NearMissesAreNoStartCodes)
{
    // Emulation prevention and the other patterns next to a start code.
    const Bytes patterns[] = {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x02}, {0x00, 0x01, 0x00, 0x01},
                              {0x01, 0x00, 0x00, 0x02}, {0x00, 0x10, 0x01}, {0x00, 0x00, 0x00, 0x02}};
    // No pattern forms 00 00 01 where one copy meets the next either, so the whole buffer of 120
    // or 160 bytes has no prefix.
    for (const Bytes& pattern : patterns) {
        Bytes bytes;
        for (int repeat = 0; repeat < 40; ++repeat) {
            bytes.insert(bytes.end(), pattern.begin(), pattern.end());
        }
        ExpectAgreement(bytes, "repeated near miss");
        // States the result outright, beside the comparison with the reference.
        EXPECT_EQ(GetParam().search(bytes.data(), bytes.size()), bytes.size());
    }
}

TEST_P(StartCodeSearch, AgreesWithTheReferenceOnDenseRandomBuffers)
{
    std::mt19937 random(0x5EA4C4);
    const std::uint8_t alphabet[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0xFF};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<std::size_t> length(0, 100);
    for (int round = 0; round < 100; ++round) {
        Bytes bytes(length(random));
        for (std::uint8_t& byte : bytes) {
            byte = alphabet[pick(random)];
        }
        // One buffer of 100 bytes already means 64 * 101 = 6464 searches, for every alignment and
        // offset.
        ExpectAgreement(bytes, "round " + std::to_string(round));
    }
}

TEST_P(StartCodeSearch, FindsEveryStartCodeOfAStream)
{
    // The third and fourth units end in 00, which puts four zeros before the next 01. The prefixes
    // lie at 1, 9, 17, 25 and 32, each one past the first byte of its 4-byte start code.
    const Bytes stream = AnnexB({{0x67, 0x42, 0xC0, 0x1E},
                                 {0x68, 0xCE, 0x3C, 0x80},
                                 {0x65, 0x88, 0x84, 0x00},
                                 {0x41, 0x9A, 0x00},
                                 {0x41, 0x33}},
                                4);
    const auto search = [](const std::uint8_t* bytes, std::size_t size) { return GetParam().search(bytes, size); };
    EXPECT_EQ(AllStartCodePrefixes(stream.data(), stream.size(), search),
              AllStartCodePrefixes(stream.data(), stream.size(), &ReferenceStartCodePrefix));
    EXPECT_EQ(AllStartCodePrefixes(stream.data(), stream.size(), search).size(), 5u);
}

// begin() and end() come from two separate calls, so StartCodeSearchVariants must give the same
// sequence each time. The names become part of the test names and so have to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, StartCodeSearch,
                         testing::ValuesIn(StartCodeSearchVariants().begin(), StartCodeSearchVariants().end()),
                         [](const testing::TestParamInfo<StartCodeSearchVariant>& info) {
                             return std::string(info.param.name);
                         });

TEST(StartCodeSearchChoice, SearchesASpanAsTheVariantsDo)
{
    const Bytes slice = {0x02, 0x01, 0xD0, 0x9A};
    const Bytes bytes = AnnexB({slice, {0x02, 0x01, 0x44}}, 3);
    EXPECT_EQ(FindStartCodePrefix(bytes), 0u);
    // Offsets count from the start of the span: the second start code is at 3 + 4 = 7 in the
    // stream, and so at 6 once the first byte is left out.
    EXPECT_EQ(FindStartCodePrefix(std::span(bytes).subspan(1)), slice.size() + 2);
    EXPECT_EQ(FindStartCodePrefix(std::span(bytes).last(2)), 2u);
}

} // namespace
} // namespace orvelle::test
