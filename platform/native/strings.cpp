#include "platform/strings.h"

#include "platform/hresult.h"
#include "platform/threads.h"

#include <string>

namespace {

// Decodes one code point of UTF-16 at text[*index]; false for a lone surrogate.
bool DecodeUtf16(LPCWSTR text, int length, int* index, char32_t* codePoint)
{
    const char16_t unit = text[*index];
    ++*index;
    if (unit < 0xD800 || unit > 0xDFFF) {
        *codePoint = unit;
        return true;
    }
    if (unit <= 0xDBFF && *index < length) {
        const char16_t low = text[*index];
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
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        ++*index;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    *codePoint = value;
    return true;
}

void EncodeUtf8(char32_t codePoint, std::string* out)
{
    if (codePoint < 0x80) {
        out->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

void EncodeUtf16(char32_t codePoint, std::u16string* out)
{
    if (codePoint < 0x10000) {
        out->push_back(static_cast<char16_t>(codePoint));
    } else {
        const char32_t offset = codePoint - 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
}

// Copies a converted string the way the Win32 conversions do: a zero-sized
// destination asks for the size; one too small is filled and then fails.
template <typename Char, typename String>
int Deliver(const String& converted, Char* destination, int destinationLength)
{
    const int needed = static_cast<int>(converted.size());
    if (destinationLength == 0) {
        return needed;
    }
    if (destination == nullptr || destinationLength < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int copied = needed < destinationLength ? needed : destinationLength;
    for (int i = 0; i < copied; ++i) {
        destination[i] = converted[static_cast<std::size_t>(i)];
    }
    if (needed > destinationLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return needed;
}

bool SupportedCodePage(UINT codePage)
{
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
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int maxLength)
{
    if (destination == nullptr || maxLength <= 0) {
        return destination;
    }
    int i = 0;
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
    const int length = sourceLength == -1 ? static_cast<int>(std::char_traits<char>::length(source)) + 1 : sourceLength;
    std::u16string converted;
    for (int index = 0; index < length;) {
        char32_t codePoint = 0;
        if (!DecodeUtf8(source, length, &index, &codePoint)) {
            if ((flags & MB_ERR_INVALID_CHARS) != 0) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            codePoint = 0xFFFD;
        }
        EncodeUtf16(codePoint, &converted);
    }
    return Deliver(converted, destination, destinationLength);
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
    std::string converted;
    for (int index = 0; index < length;) {
        char32_t codePoint = 0;
        if (!DecodeUtf16(source, length, &index, &codePoint)) {
            if ((flags & WC_ERR_INVALID_CHARS) != 0) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            codePoint = 0xFFFD;
        }
        EncodeUtf8(codePoint, &converted);
    }
    return Deliver(converted, destination, destinationLength);
}
