#include "core/nal/start_code_search.h"

#include "core/nal/start_code_search_variants.h"
#include "core/nal/x86_start_code_search.h"

#include <array>

namespace orvelle {
namespace {

constexpr std::size_t MostVariants = 3;

struct VariantTable {
    std::array<StartCodeSearchVariant, MostVariants> entries{};
    std::size_t count = 0;

    void Add(const char* name, StartCodeSearch search) { entries[count++] = {name, search}; }
};

VariantTable FindVariants()
{
    VariantTable table;
    table.Add("portable", &FindStartCodePrefixPortable);
#if defined(__x86_64__)
    table.Add("sse2", &FindStartCodePrefixSse2);
    if (ProcessorHasAvx2()) {
        table.Add("avx2", &FindStartCodePrefixAvx2);
    }
#endif
    return table;
}

} // namespace

std::size_t FindStartCodePrefixPortable(const std::uint8_t* bytes, std::size_t size)
{
    // `end` is where the 01 of a prefix would be. A byte above 1 there can be
    // none of the prefix's three bytes, so no prefix overlaps it and the next
    // candidate is three bytes on; a 01 that is not behind two zeros rules out
    // the same; a zero leaves the next byte as the candidate.
    std::size_t end = 2;
    while (end < size) {
        const std::uint8_t byte = bytes[end];
        if (byte > 1) {
            end += 3;
        } else if (byte == 0) {
            end += 1;
        } else if (bytes[end - 1] == 0 && bytes[end - 2] == 0) {
            return end - 2;
        } else {
            end += 3;
        }
    }
    return size;
}

std::span<const StartCodeSearchVariant> StartCodeSearchVariants()
{
    static const VariantTable table = FindVariants();
    return std::span(table.entries).first(table.count);
}

std::size_t FindStartCodePrefix(std::span<const std::uint8_t> bytes)
{
    static const StartCodeSearch fastest = StartCodeSearchVariants().back().search;
    return fastest(bytes.data(), bytes.size());
}

} // namespace orvelle
