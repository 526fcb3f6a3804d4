// The native in-memory registry under HKEY_CLASSES_ROOT, as tests see it.
// Paths are relative to HKEY_CLASSES_ROOT, "\"-separated, in any case.
#pragma once

#include "platform/native/testing/scoped_reset.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::test {

// Removes every key and every planned deletion failure. Handles still open
// stay valid to close, but refer to deleted keys.
void ClearRegistry();

bool RegistryKeyExists(std::u16string_view path);
// The subkey names in enumeration order; empty when the key is missing.
std::vector<std::u16string> RegistrySubkeys(std::u16string_view path);
// The value names, "" for the default value; empty when the key is missing.
std::vector<std::u16string> RegistryValueNames(std::u16string_view path);
// A REG_SZ value without its terminator ("" names the default value); nothing
// when the key or the value is missing or of another type.
std::optional<std::u16string> RegistryString(std::u16string_view path, std::u16string_view valueName = u"");

// Key handles opened or created and not yet closed.
long OpenRegistryHandles();

// RegDeleteKeyW of this key fails with ERROR_ACCESS_DENIED until the next clear.
void FailRegistryDeletion(std::u16string_view path);

// Clears the registry on entry and on exit.
using ScopedRegistry = ScopedReset<ClearRegistry>;

} // namespace orvelle::test
