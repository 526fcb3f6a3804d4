// A filter's registration data and writing it to (or removing it from) the
// filter mapper.
#pragma once

#include "platform/dshow_mapper.h"

namespace orvelle {

// What the filter mapper learns about a filter: its identity, merit, pins and
// the media types of each pin. Points at static data.
struct FilterSetupRecord {
    const CLSID* classId;
    const WCHAR* name;
    DWORD merit;
    UINT pinCount;
    const REGFILTERPINS* pins;
};

// Through the older mapper: UnregisterFilter, then when registering
// RegisterFilter, RegisterPin for each pin and RegisterPinType for each of its
// types; the first failure ends it. S_FALSE without a record; "not found"
// (0x80070002) counts as success.
HRESULT UpdateMapperEntry(const FilterSetupRecord* setup, IFilterMapper* mapper, BOOL registering);

// The same through IFilterMapper2, with the pins in one version 1 REGFILTER2.
HRESULT UpdateMapperEntry2(const FilterSetupRecord* setup, IFilterMapper2* mapper, BOOL registering);

} // namespace orvelle
