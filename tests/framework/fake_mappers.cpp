/*
 * Turns each supported mapper call into one line of text and hands it to the fake's log, whose
 * answer becomes the result of the call. A test picks the call to fail before it runs the code,
 * then compares the lines. The older mapper gets pins and types in calls of their own, while the
 * newer one gets all pins within a single registration and keeps a pointer to them.
 */
#include "tests/framework/fake_mappers.h"

#include <cstdio>

namespace orvelle::test {
namespace {

// Keeps the low byte of each character, which is enough for ASCII names. A null text gives an
// empty string.
std::string Narrow(LPCWSTR text)
{
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) {
        narrow.push_back(static_cast<char>(*text));
    }
    return narrow;
}

// The first eight hex digits of a GUID, enough to tell ours apart.
std::string Short(const GUID& guid)
{
    char text[9];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(guid.Data1));
    return text;
}

} // namespace

HRESULT MapperLog::Record(std::string call)
{
    calls.push_back(std::move(call));
    // The index of the call just added, so a `failingCall` of 2 fails the third call, which is
    // still recorded. The default, the largest size_t, matches none.
    return calls.size() - 1 == failingCall ? failure : S_OK;
}

HRESULT FakeMapper::RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit)
{
    char meritText[12];
    std::snprintf(meritText, sizeof(meritText), "%X", static_cast<unsigned>(merit));
    return log.Record("RegisterFilter " + Short(filter) + " " + Narrow(name) + " " + meritText);
}

HRESULT FakeMapper::RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                                CLSID connectsToFilter, LPCWSTR connectsToPin)
{
    // The four flags run together as digits: an output pin with the others FALSE gives "0100".
    return log.Record("RegisterPin " + Short(filter) + " " + Narrow(name) + " " + std::to_string(rendered) +
                      std::to_string(output) + std::to_string(zero) + std::to_string(many) + " " +
                      Short(connectsToFilter) + " " + (connectsToPin == nullptr ? "-" : Narrow(connectsToPin)));
}

HRESULT FakeMapper::RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType, CLSID subType)
{
    return log.Record("RegisterPinType " + Short(filter) + " " + Narrow(pinName) + " " + Short(majorType) + " " +
                      Short(subType));
}

HRESULT FakeMapper::UnregisterFilter(CLSID filter)
{
    return log.Record("UnregisterFilter " + Short(filter));
}

HRESULT FakeMapper2::UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter)
{
    return log.Record("UnregisterFilter " + Short(filter) + (category == nullptr ? " -" : " category") +
                      (instance == nullptr ? " -" : " instance"));
}

HRESULT FakeMapper2::RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                    LPCOLESTR instance, const REGFILTER2* registration)
{
    // Only the pointer is kept, so a test may read the pins only while the caller's array is
    // alive.
    registeredPins = registration->rgPins;
    char details[64];
    std::snprintf(details, sizeof(details), " version %u merit %X pins %u",
                  static_cast<unsigned>(registration->dwVersion), static_cast<unsigned>(registration->dwMerit),
                  static_cast<unsigned>(registration->cPins));
    // " extras" appears as soon as one of the three optional arguments is not null.
    return log.Record("RegisterFilter " + Short(filter) + " " + Narrow(name) + details +
                      (moniker == nullptr && category == nullptr && instance == nullptr ? "" : " extras"));
}

} // namespace orvelle::test
