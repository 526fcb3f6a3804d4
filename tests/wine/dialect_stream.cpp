/*
 * Pulls each unit from the inner stream and swaps its payload for the repackaged one; any status
 * but Ready passes through untouched.
 */
#include "tests/wine/dialect_stream.h"

#include <utility>

namespace orvelle::wine {

DialectStream::DialectStream(ElementaryStream& inner, const AM_MEDIA_TYPE& type, Repack repack)
    : inner(inner), copied(AssignFrom(this->type, type)), repack(std::move(repack))
{}

ReadStatus DialectStream::NextUnit(StreamUnit& unit)
{
    const ReadStatus status = inner.NextUnit(unit);
    if (status == ReadStatus::Ready) {
        // Held in a member so the data outlives this call.
        bytes = repack(unit.bytes);
        unit.bytes = bytes;
    }
    return status;
}

} // namespace orvelle::wine
