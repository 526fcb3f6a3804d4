/*
 * Keeps the registered filters and a log of mapper calls in two process-wide lists, both guarded
 * by one mutex. A filter entry is identified by class, category and instance together, and its
 * pins and their types hang below it. Pins and types can only be added to an entry that already
 * exists under GUID_NULL, so the filter is stored first, then the pin, then its types. The test
 * functions at the end read copies of the lists or empty them.
 */
#include "platform/native/mapper_store.h"

#include "platform/native/fault_points.h"

#include <algorithm>
#include <mutex>

namespace orvelle::native {
namespace {

std::mutex storeLock;
std::vector<test::RegisteredFilter> filters;
std::vector<test::MapperCall> calls;

bool SameEntry(const test::RegisteredFilter& entry, REFCLSID filter, REFCLSID category, const std::u16string& instance)
{
    return IsEqualGUID(entry.filter, filter) && IsEqualGUID(entry.category, category) && entry.instance == instance;
}

// Run with storeLock held. The pointer leads into the vector, so it is good only until the list
// changes or the lock is released.
test::RegisteredFilter* FindDefaultEntry(REFCLSID filter)
{
    for (test::RegisteredFilter& entry : filters) {
        if (SameEntry(entry, filter, GUID_NULL, u"")) {
            return &entry;
        }
    }
    return nullptr;
}

test::RegisteredPin* FindPin(test::RegisteredFilter& entry, const std::u16string& name)
{
    for (test::RegisteredPin& pin : entry.pins) {
        if (pin.name == name) {
            return &pin;
        }
    }
    return nullptr;
}

} // namespace

// Records the call before asking for a fault, so a call that is made to fail still appears in the
// log. True means that the fault was chosen; a null pin is logged as an empty string.
bool LogMapperCall(test::MapperInterface through, const char* method, REFCLSID filter, LPCWSTR pin)
{
    {
        std::lock_guard<std::mutex> guard(storeLock);
        calls.push_back({through, method, filter, pin != nullptr ? std::u16string(pin) : std::u16string()});
    }
    return test::ShouldFail(test::FaultSite::MapperCall);
}

void StoreFilter(test::RegisteredFilter filter)
{
    std::lock_guard<std::mutex> guard(storeLock);
    for (test::RegisteredFilter& entry : filters) {
        if (SameEntry(entry, filter.filter, filter.category, filter.instance)) {
            // The whole entry is replaced, so pins gathered under the old one are lost unless the
            // new one brings them.
            entry = std::move(filter);
            return;
        }
    }
    filters.push_back(std::move(filter));
}

HRESULT RemoveFilter(REFCLSID filter, REFCLSID category, const std::u16string& instance)
{
    std::lock_guard<std::mutex> guard(storeLock);
    const auto removed = std::erase_if(
        filters, [&](const test::RegisteredFilter& entry) { return SameEntry(entry, filter, category, instance); });
    // A second removal of the same entry finds nothing and returns the file-not-found error.
    return removed != 0 ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

HRESULT StorePin(REFCLSID filter, test::RegisteredPin pin)
{
    std::lock_guard<std::mutex> guard(storeLock);
    test::RegisteredFilter* entry = FindDefaultEntry(filter);
    if (entry == nullptr) {
        return VFW_E_NOT_FOUND;
    }
    // Names are unique within an entry: a pin stored again replaces the first, along with the
    // types added to it.
    if (test::RegisteredPin* existing = FindPin(*entry, pin.name)) {
        *existing = std::move(pin);
    } else {
        entry->pins.push_back(std::move(pin));
    }
    return S_OK;
}

HRESULT StorePinType(REFCLSID filter, const std::u16string& pin, test::RegisteredPinType type)
{
    std::lock_guard<std::mutex> guard(storeLock);
    test::RegisteredFilter* entry = FindDefaultEntry(filter);
    test::RegisteredPin* found = entry != nullptr ? FindPin(*entry, pin) : nullptr;
    if (found == nullptr) {
        return VFW_E_NOT_FOUND;
    }
    // Types are not compared, so adding the same one twice lists it twice.
    found->types.push_back(type);
    return S_OK;
}

HRESULT RemovePin(REFCLSID filter, const std::u16string& pin)
{
    std::lock_guard<std::mutex> guard(storeLock);
    test::RegisteredFilter* entry = FindDefaultEntry(filter);
    if (entry == nullptr) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    const auto removed =
        std::erase_if(entry->pins, [&pin](const test::RegisteredPin& registered) { return registered.name == pin; });
    return removed != 0 ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

} // namespace orvelle::native

namespace orvelle::test {

std::vector<RegisteredFilter> RegisteredFilters()
{
    // The copy is made before the guard lets go, so the caller can read it without the lock.
    std::lock_guard<std::mutex> guard(native::storeLock);
    return native::filters;
}

std::vector<MapperCall> MapperCalls()
{
    std::lock_guard<std::mutex> guard(native::storeLock);
    return native::calls;
}

void ClearMapperRegistrations()
{
    std::lock_guard<std::mutex> guard(native::storeLock);
    native::filters.clear();
    native::calls.clear();
}

} // namespace orvelle::test
