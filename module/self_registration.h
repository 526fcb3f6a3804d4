// Registering the module's classes with the system and removing them again:
// the COM server keys, and the filter mapper entries of the rows that have
// setup data. Runs on the calling thread and takes no locks.
#pragma once

#include "module/factory_table.h"

namespace orvelle {

// Registering: the server keys of every row first (a failure there leaves the
// mapper untouched), then the mapper entries. Unregistering: the mapper
// entries first, then the server keys, which stay when the mapper fails.
HRESULT SelfRegister(BOOL registering);

// Writes (or deletes) the server keys of each row in order, naming `path` as
// the in-process server; the first failure ends it. S_OK for no rows.
HRESULT UpdateServerKeys(std::span<const FactoryTableEntry> rows, LPCWSTR path, BOOL registering);

// Updates the mapper entry of each row with setup data, through IFilterMapper2
// or, when that mapper cannot be created, the older IFilterMapper; the first
// failure ends it. Joins COM for the time it takes.
HRESULT UpdateMapperEntries(std::span<const FactoryTableEntry> rows, BOOL registering);

} // namespace orvelle
