#include "core/nal/x86_start_code_search.h"

#if defined(__x86_64__)

#include "core/nal/start_code_search_variants.h"

#include <immintrin.h>

namespace orvelle {
namespace {

// Bit i set where 00 00 01 begins at bytes[i], for the 16 offsets from
// `bytes`; reads 18 bytes.
inline unsigned PrefixMask16(const std::uint8_t* bytes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 1));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2));
    const __m128i zeros = _mm_and_si128(_mm_cmpeq_epi8(first, zero), _mm_cmpeq_epi8(second, zero));
    const __m128i match = _mm_and_si128(zeros, _mm_cmpeq_epi8(third, _mm_set1_epi8(1)));
    return static_cast<unsigned>(_mm_movemask_epi8(match));
}

// The same for the 32 offsets from `bytes`; reads 34 bytes.
__attribute__((target("avx2"))) inline __m256i PrefixMatch32(const std::uint8_t* bytes)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 1));
    const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2));
    const __m256i zeros = _mm256_and_si256(_mm256_cmpeq_epi8(first, zero), _mm256_cmpeq_epi8(second, zero));
    return _mm256_and_si256(zeros, _mm256_cmpeq_epi8(third, _mm256_set1_epi8(1)));
}

__attribute__((target("avx2"))) inline unsigned MaskOf(__m256i match)
{
    return static_cast<unsigned>(_mm256_movemask_epi8(match));
}

} // namespace

bool ProcessorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

std::size_t FindStartCodePrefixSse2(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t offset = 0;
    for (; offset + 18 <= size; offset += 16) {
        if (const unsigned mask = PrefixMask16(bytes + offset); mask != 0) {
            return offset + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    // Fewer than 18 bytes left: no full step, so the rest byte by byte.
    return offset + FindStartCodePrefixPortable(bytes + offset, size - offset);
}

__attribute__((target("avx2"))) std::size_t FindStartCodePrefixAvx2(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t offset = 0;
    // Two steps of 32 per test: start codes are rare, and one branch per 64
    // bytes keeps the loop at the speed of the loads.
    for (; offset + 66 <= size; offset += 64) {
        const __m256i low = PrefixMatch32(bytes + offset);
        const __m256i high = PrefixMatch32(bytes + offset + 32);
        const __m256i either = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(either, either) == 0) {
            const unsigned lowMask = MaskOf(low);
            return lowMask != 0 ? offset + static_cast<std::size_t>(__builtin_ctz(lowMask))
                                : offset + 32 + static_cast<std::size_t>(__builtin_ctz(MaskOf(high)));
        }
    }
    return offset + FindStartCodePrefixSse2(bytes + offset, size - offset);
}

} // namespace orvelle

#endif
