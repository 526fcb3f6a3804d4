// What the native filter mappers were told: the registered filters with their
// pins and media types in order, and every mapper call as it arrived. Both
// mapper classes share one store, as both write the same system registration.
#pragma once

#include "platform/dshow_mapper.h"
#include "platform/native/testing/scoped_reset.h"

#include <string>
#include <vector>

namespace orvelle::test {

enum class MapperInterface {
    FilterMapper,
    FilterMapper2
};

struct RegisteredPinType {
    GUID majorType;
    GUID subType;
};

struct RegisteredPin {
    std::u16string name; // empty for pins given as REGFILTERPINS2, which have none
    DWORD flags;         // REG_PINFLAG_B_*
    UINT instances;
    CLSID connectsToFilter;
    std::u16string connectsToPin;
    std::vector<RegisteredPinType> types;
};

struct RegisteredFilter {
    CLSID filter;
    std::u16string name;
    DWORD merit;
    MapperInterface registeredThrough;
    CLSID category;          // GUID_NULL for the default category
    std::u16string instance; // empty for the default instance
    std::vector<RegisteredPin> pins;
};

struct MapperCall {
    MapperInterface through;
    std::string method; // "RegisterFilter", "RegisterPin", "RegisterPinType", "UnregisterFilter", ...
    CLSID filter;
    std::u16string pin; // the pin a pin call names, else empty
};

std::vector<RegisteredFilter> RegisteredFilters();
// Every call of a mapper method since the last clear, failed ones included.
std::vector<MapperCall> MapperCalls();
void ClearMapperRegistrations();

// Clears the registrations and the call log on entry and on exit.
using ScopedMapperRegistrations = ScopedReset<ClearMapperRegistrations>;

} // namespace orvelle::test
