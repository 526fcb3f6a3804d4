#include "module/factory_table.h"

#include "filter/mux_filter.h"
#include "module/muxer_setup.h"

#include <iterator>

namespace orvelle {
namespace {

// The module serves one class: the muxer, with no work at load or unload.
constexpr FactoryTableEntry factoryRows[] = {
    {MuxerName, &MuxerClassId, &MuxFilter::Create, nullptr, &MuxerSetup},
};

} // namespace

std::span<const FactoryTableEntry> FactoryTable()
{
    return factoryRows;
}

const FactoryTableEntry* FindFactoryEntry(REFCLSID classId)
{
    for (const FactoryTableEntry& row : factoryRows) {
        if (IsEqualCLSID(*row.classId, classId)) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace orvelle
