// CoCreateInstance of a class whose in-process server the registry names, as
// a host creates a filter that was registered.
#include "platform/dshow_mapper.h"
#include "platform/module.h"
#include "platform/native/testing/classes.h"
#include "platform/native/testing/registry.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

using orvelle::ComPtr;
using orvelle::test::ScopedRegistry;

// {2F0C8A51-6D3E-4B7A-9C1F-0E5D4A3B2C19}, the fixture server's class.
constexpr CLSID fixtureClass = {0x2F0C8A51, 0x6D3E, 0x4B7A, {0x9C, 0x1F, 0x0E, 0x5D, 0x4A, 0x3B, 0x2C, 0x19}};
// The server's path is the default value of this key below HKEY_CLASSES_ROOT.
const char16_t fixtureKey[] = u"CLSID\\{2F0C8A51-6D3E-4B7A-9C1F-0E5D4A3B2C19}\\InprocServer32";

// RTLD_NOLOAD gives a handle only when the library is already loaded, so asking does not load it.
// The handle still adds a reference, and without the dlclose the question itself would keep the
// library in memory.
bool IsLoaded(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// Stores the path as the default value of the key, replacing an earlier one, so a test can switch
// servers by calling it again.
void RegisterServer(const std::u16string& path)
{
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, fixtureKey, REG_SZ, path.c_str(), 0), ERROR_SUCCESS);
}

class InprocServerTest : public testing::Test {
protected:
    ScopedRegistry registry;
};

TEST_F(InprocServerTest, CreatesTheRegisteredClassAndUnloadsTheServerWhenUnused)
{
    // The empty u"" literal joins with the narrow path literal and turns the whole into UTF-16.
    RegisterServer(u"" INPROC_FIXTURE_PATH);
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(fixtureClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()), S_OK);
    ASSERT_TRUE(object);
    // The lookup has to close the keys it opened on the way to the path.
    EXPECT_EQ(orvelle::test::OpenRegistryHandles(), 0);

    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(INPROC_FIXTURE_PATH)) << "an object of the server is alive";
    // The object's code lives in the server, so the library may go only after the last reference
    // to the object has.
    object.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(INPROC_FIXTURE_PATH));
}

TEST_F(InprocServerTest, PassesTheOuterUnknownToTheServer)
{
    RegisterServer(u"" INPROC_FIXTURE_PATH);
    ComPtr<IUnknown> outer;
    // The mapper merely serves as a convenient outer object. COM allows an object to be created
    // inside another only when IUnknown is asked for, hence the IID in the second call.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, outer.PutVoid()), S_OK);
    ComPtr<IUnknown> inner;
    ASSERT_EQ(CoCreateInstance(fixtureClass, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, inner.PutVoid()), S_OK);

    // Loading the server again gives a handle through which to find its exported function. The
    // reference this takes is returned by FreeLibrary below, after the inner object is released.
    HMODULE module = LoadLibraryW(u"" INPROC_FIXTURE_PATH);
    ASSERT_NE(module, nullptr);
    auto outerOf = orvelle::ProcedureAddress<IUnknown* (*)(IUnknown*)>(module, "FixtureOuterOf");
    ASSERT_NE(outerOf, nullptr);
    EXPECT_EQ(outerOf(inner.Get()), outer.Get());
    inner.Reset();
    FreeLibrary(module);
    CoFreeUnusedLibraries();
}

TEST_F(InprocServerTest, ServerFailuresAreReported)
{
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(fixtureClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
              REGDB_E_CLASSNOTREG)
        << "nothing registered";

    // From here each step overwrites the same registry value, so one failure follows another: a
    // file that does not exist, a server that refuses to load, and a class without the requested
    // interface.
    RegisterServer(u"/nonexistent/server.so");
    EXPECT_EQ(CoCreateInstance(fixtureClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));

    RegisterServer(u"" REFUSING_FIXTURE_PATH);
    EXPECT_EQ(CoCreateInstance(fixtureClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
              HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED));

    RegisterServer(u"" INPROC_FIXTURE_PATH);
    EXPECT_EQ(CoCreateInstance(fixtureClass, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, object.PutVoid()),
              E_NOINTERFACE)
        << "the object's own answer";
    EXPECT_FALSE(object);
    // The failed request must leave no object behind that would keep the server loaded.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(INPROC_FIXTURE_PATH));
}

} // namespace
