/*
 * Measures, compares and copies UTF-16 strings and converts between UTF-8 and UTF-16 with
 * Win32-style answers. Both conversions check their arguments, then share one loop that decodes a
 * code point and encodes it into a sink. The sink counts all units but stores just those that fit,
 * so a single pass serves a size query, a full conversion and a buffer that is too small. The
 * final count then decides the return value; a failed conversion returns 0 with the thread's last
 * error set.
 */
#include "platform/strings.h"

#include "platform/hresult.h"
#include "platform/threads.h"

#include <climits>
#include <string>

namespace {

// Decodes one code point of UTF-16 at text[*index]; false for a lone surrogate.
bool DecodeUtf16(LPCWSTR text, int length, int* index, char32_t* codePoint)
{
    const char16_t unit = text[*index];
    // Stepping on before judging the unit means a lone surrogate is used up, so the loop in
    // Transcode advances even on bad input.
    ++*index;
    if (unit < 0xD800 || unit > 0xDFFF) {
        *codePoint = unit;
        return true;
    }
    if (unit <= 0xDBFF && *index < length) {
        const char16_t low = text[*index];
        // For D83D DE00 the halves give 3D and 200, so 10000 + F400 + 200 = 1F600 (hex). A second
        // unit that is not a low surrogate is not consumed and gets decoded on its own next.
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++*index;
            *codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
            return true;
        }
    }
    return false;
}

// Decodes one code point of UTF-8 at text[*index]; false for a malformed sequence.
bool DecodeUtf8(LPCSTR text, int length, int* index, char32_t* codePoint)
{
    const auto lead = static_cast<unsigned char>(text[*index]);
    ++*index;
    int continuation = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        continuation = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        continuation = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        continuation = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    for (int i = 0; i < continuation; ++i) {
        if (*index >= length) {
            return false;
        }
        const auto next = static_cast<unsigned char>(text[*index]);
        // The offending byte is left unread: in E2 41 the E2 fails alone and 41 is then decoded as
        // A.
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        ++*index;
        value = (value << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and encoded surrogates: C0 80 yields
    // 0, below the two-byte minimum of 80, and ED A0 80 yields D800. The whole sequence has been
    // consumed by then, so it counts as one error.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    *codePoint = value;
    return true;
}

// Where a conversion puts its code units: each is counted, and stored while
// the destination has room, so that no buffer is needed in between.
template <typename Char>
class UnitSink {
public:
    UnitSink(Char* destination, int capacity) : destination(destination), capacity(capacity) {}

    void Put(char32_t unit)
    {
        // Counting goes on past the capacity, which lets Deliver learn the full size. The count is
        // wider than int because a source of int length can grow beyond INT_MAX when converted.
        if (count < capacity) {
            destination[count] = static_cast<Char>(unit);
        }
        ++count;
    }
    long long Count() const { return count; }

private:
    Char* destination;
    long long capacity;
    long long count = 0;
};

template <typename Char>
void EncodeUtf8(char32_t codePoint, UnitSink<Char>& out)
{
    if (codePoint < 0x80) {
        out.Put(codePoint);
    } else if (codePoint < 0x800) {
        out.Put(0xC0 | (codePoint >> 6));
        out.Put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        // U+20AC takes this form: its top four bits are 2, the middle six 2 and the low six 2C,
        // giving E2 82 AC.
        out.Put(0xE0 | (codePoint >> 12));
        out.Put(0x80 | ((codePoint >> 6) & 0x3F));
        out.Put(0x80 | (codePoint & 0x3F));
    } else {
        out.Put(0xF0 | (codePoint >> 18));
        out.Put(0x80 | ((codePoint >> 12) & 0x3F));
        out.Put(0x80 | ((codePoint >> 6) & 0x3F));
        out.Put(0x80 | (codePoint & 0x3F));
    }
}

template <typename Char>
void EncodeUtf16(char32_t codePoint, UnitSink<Char>& out)
{
    if (codePoint < 0x10000) {
        out.Put(codePoint);
    } else {
        // U+1F600 has the offset F600; its top ten bits are 3D and its low ten 200, giving D83D
        // DE00.
        const char32_t offset = codePoint - 0x10000;
        out.Put(0xD800 + (offset >> 10));
        out.Put(0xDC00 + (offset & 0x3FF));
    }
}

// The room a conversion may fill: none when it only asks for the size or
// names no usable destination.
int Capacity(const void* destination, int destinationLength)
{
    return destination != nullptr && destinationLength > 0 ? destinationLength : 0;
}

// Answers a conversion the way the Win32 calls do: a zero-sized destination
// asks for the size; one too small has been filled and the call fails.
int Deliver(long long needed, const void* destination, int destinationLength)
{
    if (needed > INT_MAX) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The size query comes before the pointer test, so a null destination with length 0 is valid,
    // while null with any other length is an error.
    if (destinationLength == 0) {
        return static_cast<int>(needed);
    }
    if (destination == nullptr || destinationLength < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (needed > destinationLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(needed);
}

// Carries every code point of the source over into `converted`. A malformed
// sequence becomes U+FFFD, or, when `strict`, fails the conversion with
// ERROR_NO_UNICODE_TRANSLATION.
template <typename SourceUnit, typename Char>
bool Transcode(const SourceUnit* source, int length, bool strict,
               bool (*decode)(const SourceUnit*, int, int*, char32_t*), void (*encode)(char32_t, UnitSink<Char>&),
               UnitSink<Char>& converted)
{
    for (int index = 0; index < length;) {
        char32_t codePoint = 0;
        if (!decode(source, length, &index, &codePoint)) {
            if (strict) {
                // Units already stored stay in the destination. The callers return 0 without going
                // through Deliver, which could replace this error.
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return false;
            }
            codePoint = 0xFFFD;
        }
        encode(codePoint, converted);
    }
    return true;
}

bool SupportedCodePage(UINT codePage)
{
    // CP_ACP is treated as UTF-8: both code pages take the same decoder and encoder.
    return codePage == CP_UTF8 || codePage == CP_ACP;
}

} // namespace

int lstrlenW(LPCWSTR text)
{
    if (text == nullptr) {
        return 0;
    }
    int length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

int lstrcmpW(LPCWSTR first, LPCWSTR second)
{
    const char16_t empty = 0;
    const char16_t* a = first != nullptr ? first : &empty;
    const char16_t* b = second != nullptr ? second : &empty;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // The loop stops at the first difference or at the common end, so one comparison settles the
    // order: ab against abc compares 0 with c and gives -1. Units are compared by value, so case
    // matters, and null counts as an empty string.
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int maxLength)
{
    if (destination == nullptr || maxLength <= 0) {
        return destination;
    }
    int i = 0;
    // The limit includes the terminator: abcdef with maxLength 4 becomes abc plus 0. A null source
    // yields an empty string.
    for (; source != nullptr && i < maxLength - 1 && source[i] != 0; ++i) {
        destination[i] = source[i];
    }
    destination[i] = 0;
    return destination;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                        int destinationLength)
{
    if (!SupportedCodePage(codePage) || source == nullptr || sourceLength == 0 || sourceLength < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted too, so abc returns 4; with an explicit
    // length of 3 it returns 3 and the result gets no terminator.
    const int length = sourceLength == -1 ? static_cast<int>(std::char_traits<char>::length(source)) + 1 : sourceLength;
    UnitSink<WCHAR> converted(destination, Capacity(destination, destinationLength));
    if (!Transcode(source, length, (flags & MB_ERR_INVALID_CHARS) != 0, DecodeUtf8, EncodeUtf16, converted)) {
        return 0;
    }
    return Deliver(converted.Count(), destination, destinationLength);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                        int destinationLength, LPCSTR defaultChar, BOOL* usedDefaultChar)
{
    // UTF-8 has no default character: the Win32 API refuses one for CP_UTF8.
    if (!SupportedCodePage(codePage) || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        defaultChar != nullptr || usedDefaultChar != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int length = sourceLength == -1 ? lstrlenW(source) + 1 : sourceLength;
    UnitSink<char> converted(destination, Capacity(destination, destinationLength));
    if (!Transcode(source, length, (flags & WC_ERR_INVALID_CHARS) != 0, DecodeUtf16, EncodeUtf8, converted)) {
        return 0;
    }
    return Deliver(converted.Count(), destination, destinationLength);
}
