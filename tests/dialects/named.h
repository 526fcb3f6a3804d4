// Finds a dialect of a table by its name.
#pragma once

#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

namespace orvelle::test {

// The entry of `table` called `name`; throws std::out_of_range, naming the
// `kind` of entry, for none.
template <typename Entry>
const Entry& Named(std::span<const Entry> table, const char* name, const char* kind)
{
    for (const Entry& entry : table) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry;
        }
    }
    throw std::out_of_range(std::string("no ") + kind + " " + name);
}

} // namespace orvelle::test
