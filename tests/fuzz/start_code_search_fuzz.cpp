// Arbitrary bytes through every start-code search this processor runs, at
// every alignment modulo 64: each must find exactly the start codes that the
// byte-by-byte reference finds, and read nothing past the end (each copy
// ends where its heap block ends, so the address sanitizer sees an overrun).
#include "core/nal/start_code_search_variants.h"

#include "tests/core/nal/annexb_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t alignment = 0; alignment < 64; ++alignment) {
        const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[alignment + size]);
        std::uint8_t* placed = block.get() + alignment;
        std::copy(data, data + size, placed);
        const std::vector<std::size_t> expected =
            orvelle::test::AllStartCodePrefixes(placed, size, &orvelle::test::ReferenceStartCodePrefix);
        for (const orvelle::StartCodeSearchVariant& variant : orvelle::StartCodeSearchVariants()) {
            Require(orvelle::test::AllStartCodePrefixes(placed, size, variant.search) == expected);
        }
    }
    return 0;
}
