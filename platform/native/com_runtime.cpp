// The COM runtime of the native build: apartments reduced to a per-thread
// initialisation count, and object creation over the class table.
#include "platform/com.h"

#include "platform/hresult_checks.h"
#include "platform/native/class_table.h"
#include "platform/native/fault_points.h"
#include "platform/native/inproc_servers.h"
#include "platform/native/no_throw.h"
#include "platform/native/testing/classes.h"

namespace {

// One count per thread, so initialising one thread leaves the others at zero.
thread_local long initializeDepth = 0;

} // namespace

HRESULT CoInitialize(LPVOID reserved)
{
    if (reserved != nullptr) {
        return E_INVALIDARG;
    }
    // Tested before the count goes up, so a failed call leaves the depth as it was and owes no
    // CoUninitialize.
    if (orvelle::test::ShouldFail(orvelle::test::FaultSite::ComInitialize)) {
        return RPC_E_CHANGED_MODE;
    }
    // The first call on a thread gives S_OK and a second gives S_FALSE with the depth at 2. Both
    // are successes and each needs its own CoUninitialize.
    return ++initializeDepth == 1 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    // A surplus call is ignored, so the depth stays at zero or above.
    if (initializeDepth > 0) {
        --initializeDepth;
    }
}

void CoFreeUnusedLibraries()
{
    orvelle::native::FreeUnusedInprocServers();
}

HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD classContext, REFIID riid, LPVOID* object)
{
    using orvelle::test::FaultSite;
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // Every class here is served in process.
    if ((classContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    return orvelle::native::WithHResult([&]() -> HRESULT {
        // A fault planned for this class comes first and returns before the general CreateInstance
        // site counts the call.
        RETURN_IF_FAILED(orvelle::test::PlannedClassFault(classId));
        if (orvelle::test::ShouldFail(FaultSite::CreateInstance)) {
            return E_OUTOFMEMORY;
        }
        HRESULT result = S_OK;
        // Once a test class matches, its answer is final: a failure from it does not fall through
        // to the built-in class or the registry.
        if (orvelle::native::CreateTestClassInstance(classId, outer, riid, object, &result)) {
            return result;
        }
        if (const auto create = orvelle::native::FindBuiltInClass(classId)) {
            return outer != nullptr ? CLASS_E_NOAGGREGATION : create(riid, object);
        }
        return orvelle::native::CreateFromInprocServer(classId, outer, riid, object);
    });
}

long orvelle::test::ComInitializeDepth()
{
    return initializeDepth;
}
