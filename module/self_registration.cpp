/*
 * Drives registration from the factory table, in one pass for the server keys and one for the
 * filter mapper. SelfRegister fetches the module's path, then orders the two passes by direction.
 * Each pass stops at its first failing row, and rows already handled are not rolled back.
 */
#include "module/self_registration.h"

#include "framework/com_apartment.h"
#include "module/module_path.h"
#include "module/module_state.h"
#include "module/server_keys.h"
#include "platform/hresult_checks.h"

namespace orvelle {
namespace {

constexpr WCHAR threadingModel[] = OLESTR("Both");
constexpr WCHAR serverKeyName[] = OLESTR("InprocServer32");

} // namespace

HRESULT SelfRegister(BOOL registering)
{
    WCHAR path[MAX_PATH];
    RETURN_IF_FAILED(ModuleFilePath(ModuleInstance(), path));
    const std::span<const FactoryTableEntry> rows = FactoryTable();
    if (registering) {
        RETURN_IF_FAILED(UpdateServerKeys(rows, path, TRUE));
    }
    const HRESULT mapperResult = UpdateMapperEntries(rows, registering);
    // Registering ends here because its keys were written above; only a removal that succeeded in
    // the mapper goes on to delete them.
    if (registering || FAILED(mapperResult)) {
        return mapperResult;
    }
    return UpdateServerKeys(rows, path, FALSE);
}

HRESULT UpdateServerKeys(std::span<const FactoryTableEntry> rows, LPCWSTR path, BOOL registering)
{
    HRESULT result = S_OK;
    for (const FactoryTableEntry& row : rows) {
        // The path matters only for writing; deletion goes by class id alone.
        result = registering ? WriteServerKeys(*row.classId, row.name, path, threadingModel, serverKeyName)
                             : DeleteServerKeys(*row.classId);
        RETURN_IF_FAILED(result);
    }
    return result;
}

HRESULT UpdateMapperEntries(std::span<const FactoryTableEntry> rows, BOOL registering)
{
    // Declared first, left last: every mapper reference is gone before COM is.
    const ComApartment apartment;
    // At most one of the two is filled: the older mapper is asked for only when the newer cannot
    // be created, and the loop chooses by whether mapper2 is set.
    ComPtr<IFilterMapper2> mapper2;
    ComPtr<IFilterMapper> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper2.PutVoid()))) {
        RETURN_IF_FAILED(
            CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper, mapper.PutVoid()));
    }
    // Stays S_OK when no row has setup data.
    HRESULT result = S_OK;
    for (const FactoryTableEntry& row : rows) {
        if (row.setup == nullptr) {
            continue;
        }
        result = mapper2 ? UpdateMapperEntry2(row.setup, mapper2.Get(), registering)
                         : UpdateMapperEntry(row.setup, mapper.Get(), registering);
        RETURN_IF_FAILED(result);
    }
    return result;
}

} // namespace orvelle
