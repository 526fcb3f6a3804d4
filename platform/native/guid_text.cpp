/*
 * Writes a GUID as braced upper-case hex text, taking digits from the field values by shifting, so
 * the machine's byte order does not affect the text.
 */
#include "platform/com.h"

namespace {

constexpr int guidTextLength = 38;

void PutHex(unsigned long value, int digits, LPOLESTR* cursor)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        *(*cursor)++ = static_cast<OLECHAR>(hex[(value >> shift) & 0xF]);
    }
}

} // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR text, int maxLength)
{
    // The 38 characters need a terminating null as well: a buffer of 39 is enough, while 38
    // returns 0 with nothing written.
    if (text == nullptr || maxLength < guidTextLength + 1) {
        return 0;
    }
    LPOLESTR cursor = text;
    *cursor++ = u'{';
    PutHex(guid.Data1, 8, &cursor);
    *cursor++ = u'-';
    PutHex(guid.Data2, 4, &cursor);
    *cursor++ = u'-';
    PutHex(guid.Data3, 4, &cursor);
    *cursor++ = u'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) {
            *cursor++ = u'-';
        }
        PutHex(guid.Data4[i], 2, &cursor);
    }
    *cursor++ = u'}';
    *cursor = 0;
    return guidTextLength + 1;
}
