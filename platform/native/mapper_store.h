// The registrations both native filter mappers share, guarded by one mutex.
// Each operation answers as the mapper method that calls it does.
#pragma once

#include "platform/native/testing/mappers.h"

namespace orvelle::native {

// Logs a call; answers whether the MapperCall fault site fails it.
bool LogMapperCall(test::MapperInterface through, const char* method, REFCLSID filter, LPCWSTR pin);

// Adds the filter, or replaces its registration under the same category and instance.
void StoreFilter(test::RegisteredFilter filter);
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when nothing matches.
HRESULT RemoveFilter(REFCLSID filter, REFCLSID category, const std::u16string& instance);
// The pin calls of the older mapper, on the filter's default registration:
// VFW_E_NOT_FOUND for a filter (or, for a type, a pin) not registered.
HRESULT StorePin(REFCLSID filter, test::RegisteredPin pin);
HRESULT StorePinType(REFCLSID filter, const std::u16string& pin, test::RegisteredPinType type);
HRESULT RemovePin(REFCLSID filter, const std::u16string& pin);

} // namespace orvelle::native
