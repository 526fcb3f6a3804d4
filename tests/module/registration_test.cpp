// DllRegisterServer and DllUnregisterServer against the native registry and
// filter mappers: the COM server keys, the mapper entry, their order, and
// what stays when a step fails.
#include "platform/dshow_mapper.h"
#include "platform/dshow_types.h"
#include "platform/native/testing/classes.h"
#include "platform/native/testing/faults.h"
#include "platform/native/testing/mappers.h"
#include "platform/native/testing/registry.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "tests/module/loaded_module.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvelle::test {
namespace {

// {6B1E4C20-3A7D-4F58-9C2E-81D04A7B5E93}
constexpr CLSID muxerClass = {0x6B1E4C20, 0x3A7D, 0x4F58, {0x9C, 0x2E, 0x81, 0xD0, 0x4A, 0x7B, 0x5E, 0x93}};
// The same class identifier as muxerClass, in registry spelling. The two must change together: the
// mapper checks compare the binary form, the registry checks this text.
const std::u16string classKey = u"CLSID\\{6B1E4C20-3A7D-4F58-9C2E-81D04A7B5E93}";
const std::u16string serverKey = classKey + u"\\InprocServer32";
// What a failed registry write or deletion is expected to come back as: the Win32 error 5 wrapped
// into an HRESULT, 0x80070005.
const HRESULT accessDenied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

// What each pin takes, in the order the mapper is told: every spelling of the
// one Annex B H.264 type, the length-prefixed one, those of HEVC where the
// MP4 library writes its tracks, and the three AAC types.
const REGPINTYPES PinTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H264},          {&MEDIATYPE_Video, &MEDIASUBTYPE_h264},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_X264},          {&MEDIATYPE_Video, &MEDIASUBTYPE_x264},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_AVC1},          {&MEDIATYPE_Video, &MEDIASUBTYPE_avc1},
#if ORVELLE_BUNDLED_MP4_LIBRARY
    {&MEDIATYPE_Video, &MEDIASUBTYPE_HEVC},          {&MEDIATYPE_Video, &MEDIASUBTYPE_H265},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_hvc1},          {&MEDIATYPE_Video, &MEDIASUBTYPE_HVC1},
#endif
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1},      {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG_HEAAC},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG_ADTS_AAC},
};

// RegCreateKeyW creates missing parents too, so a deep path needs one call. A failed ASSERT here
// returns from this helper alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
void AddKey(const std::u16string& path)
{
    // Owns the handle, which has to be closed again before TearDown counts the open ones.
    UniqueRegistryKey key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), key.Put()), ERROR_SUCCESS);
}

// The mapper methods called, in order, each with the pin it names.
std::vector<std::string> CallsThrough(MapperInterface through)
{
    // Besides building the list, this checks that each call went through the expected mapper
    // interface and named the muxer's class. The checks are EXPECTs, so the full list still comes
    // back for comparison after a mismatch.
    std::vector<std::string> calls;
    for (const MapperCall& call : MapperCalls()) {
        EXPECT_EQ(call.through, through) << call.method;
        EXPECT_TRUE(IsEqualCLSID(call.filter, muxerClass)) << call.method;
        // The pin name is narrowed unit by unit, which is enough for the ASCII names used here: a
        // RegisterPin call for "Input Pin 1" becomes "RegisterPin Input Pin 1", while a call
        // without a pin stays "UnregisterFilter".
        calls.push_back(call.pin.empty() ? call.method
                                         : call.method + " " + std::string(call.pin.begin(), call.pin.end()));
    }
    return calls;
}

// Registry, mappers and faults start empty and are emptied again; every
// registration call must also close every key it opened and leave the
// thread's COM initialisation as it found it.
class RegistrationTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test calls through an
    // unresolved entry point.
    void SetUp() override { ASSERT_TRUE(module.Usable()); }
    // Runs before the members are destroyed, so the counts still describe what the test left
    // behind. A test that initialises COM itself must therefore undo that in its own body.
    void TearDown() override
    {
        EXPECT_EQ(OpenRegistryHandles(), 0);
        EXPECT_EQ(ComInitializeDepth(), 0);
        EXPECT_EQ(LiveRuntimeObjects(), 0) << "a mapper was not released";
    }

    // The server keys as a COM host finds them; asserts.
    void ExpectServerKeys(const std::u16string& path)
    {
        EXPECT_EQ(RegistryString(classKey), u"Orvelle MP4 Muxer");
        EXPECT_EQ(RegistryString(serverKey), path);
        EXPECT_EQ(RegistryString(serverKey, u"ThreadingModel"), u"Both");
    }

    // Order matters: members are destroyed in reverse, so the module is freed first, while the
    // registry, mapper and fault scopes it was used with still exist.
    ScopedRegistry registry;
    ScopedMapperRegistrations mappers;
    ScopedFaults faults;
    LoadedModule module;
};

// The reference case for a first registration. It compares the complete result, down to each media
// type by position, so a changed type order fails as well as a missing type.
TEST_F(RegistrationTest, WritesTheServerKeysAndTheMapperEntry)
{
    ASSERT_EQ(module.RegisterServer(), S_OK);
    ExpectServerKeys(BuiltModulePath());
    // The exact list of names, with the empty one standing for the default value that holds the
    // path. An additional value under the server key would fail here.
    EXPECT_EQ(RegistryValueNames(serverKey), (std::vector<std::u16string>{u"", u"ThreadingModel"}));

    const std::vector<RegisteredFilter> filters = RegisteredFilters();
    // Fatal, like the other size checks below, because the elements are indexed right after it.
    ASSERT_EQ(filters.size(), 1u);
    const RegisteredFilter& filter = filters[0];
    EXPECT_TRUE(IsEqualCLSID(filter.filter, muxerClass));
    EXPECT_EQ(filter.name, u"Orvelle MP4 Muxer");
    EXPECT_EQ(filter.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
    EXPECT_EQ(filter.registeredThrough, MapperInterface::FilterMapper2);
    ASSERT_EQ(filter.pins.size(), 2u);
    const char16_t* pinNames[] = {u"Input Pin 1", u"Input Pin 2"};
    for (std::size_t i = 0; i < 2; ++i) {
        const RegisteredPin& pin = filter.pins[i];
        EXPECT_EQ(pin.name, pinNames[i]);
        EXPECT_EQ(pin.flags, 0u) << "an input pin, neither rendered, optional nor many";
        EXPECT_TRUE(IsEqualCLSID(pin.connectsToFilter, GUID_NULL));
        EXPECT_EQ(pin.connectsToPin, u"");
        ASSERT_EQ(pin.types.size(), std::size(PinTypes));
        for (std::size_t type = 0; type < std::size(PinTypes); ++type) {
            EXPECT_TRUE(IsEqualGUID(pin.types[type].majorType, *PinTypes[type].clsMajorType)) << type;
            EXPECT_TRUE(IsEqualGUID(pin.types[type].subType, *PinTypes[type].clsMinorType)) << type;
        }
    }
    // Registration removes an earlier entry before it adds the new one, even when there is none
    // yet.
    EXPECT_EQ(CallsThrough(MapperInterface::FilterMapper2),
              (std::vector<std::string>{"UnregisterFilter", "RegisterFilter"}));
}

// The second run has to overwrite rather than add. The key and value lists are compared whole, so
// leftovers from either run would show.
TEST_F(RegistrationTest, RegisteringTwiceLeavesOneEntryAndOneSetOfKeys)
{
    ASSERT_EQ(module.RegisterServer(), S_OK);
    ASSERT_EQ(module.RegisterServer(), S_OK);
    EXPECT_EQ(RegisteredFilters().size(), 1u);
    // RegistrySubkeys gives bare names, so the six characters of "CLSID\" are cut off and the
    // braced identifier remains.
    EXPECT_EQ(RegistrySubkeys(u"CLSID"), std::vector<std::u16string>{classKey.substr(6)});
    EXPECT_EQ(RegistrySubkeys(classKey), std::vector<std::u16string>{u"InprocServer32"});
    EXPECT_EQ(RegistryValueNames(classKey), std::vector<std::u16string>{u""});
    ExpectServerKeys(BuiltModulePath());
}

// The mapper is asked even though nothing is registered, and the missing keys do not count as an
// error. Unregistering must not create the CLSID key as a side effect either.
TEST_F(RegistrationTest, UnregisteringWhatWasNeverRegisteredSucceeds)
{
    EXPECT_EQ(module.UnregisterServer(), S_OK);
    EXPECT_TRUE(RegisteredFilters().empty());
    EXPECT_FALSE(RegistryKeyExists(u"CLSID"));
    EXPECT_EQ(CallsThrough(MapperInterface::FilterMapper2), std::vector<std::string>{"UnregisterFilter"});
}

TEST_F(RegistrationTest, UnregisteringRemovesTheWholeClassKeyAndTheMapperEntry)
{
    ASSERT_EQ(module.RegisterServer(), S_OK);
    // Other software's subkeys and values below ours, and another class beside it.
    ASSERT_NO_FATAL_FAILURE(AddKey(classKey + u"\\Implemented Categories\\{00000000-0000-0000-0000-000000000001}"));
    // A key that still has subkeys cannot be removed by a plain RegDeleteKeyW, so these make the
    // module delete the tree from the bottom up, including keys it did not create.
    ASSERT_NO_FATAL_FAILURE(AddKey(classKey + u"\\ProgID"));
    ASSERT_NO_FATAL_FAILURE(AddKey(serverKey + u"\\Extra"));
    // Guards the other direction: deletion has to stop at the muxer's own class and leave its
    // neighbours under CLSID.
    const std::u16string otherClassKey = u"CLSID\\{11111111-2222-3333-4444-555555555555}";
    ASSERT_NO_FATAL_FAILURE(AddKey(otherClassKey + u"\\InprocServer32"));

    EXPECT_EQ(module.UnregisterServer(), S_OK);
    EXPECT_FALSE(RegistryKeyExists(classKey));
    EXPECT_TRUE(RegistryKeyExists(otherClassKey + u"\\InprocServer32"));
    EXPECT_TRUE(RegisteredFilters().empty());
}

// The fallback when the newer mapper class is not registered. The older interface takes a filter
// piece by piece, so one registration becomes a series of calls whose order is checked here.
TEST_F(RegistrationTest, OlderMapperRegistersFilterPinsAndTypesInOrder)
{
    InjectClassFault(CLSID_FilterMapper2, REGDB_E_CLASSNOTREG);
    ASSERT_EQ(module.RegisterServer(), S_OK);
    ExpectServerKeys(BuiltModulePath());
    // Two calls for the filter, then for each pin one call plus one per media type. With the 13
    // types of the bundled library build that is 2 + 2 * 14 = 30 calls, with the 9 of the other
    // build 2 + 2 * 10 = 22.
    std::vector<std::string> expectedCalls = {"UnregisterFilter", "RegisterFilter"};
    for (const char* pin : {"Input Pin 1", "Input Pin 2"}) {
        expectedCalls.push_back(std::string("RegisterPin ") + pin);
        expectedCalls.insert(expectedCalls.end(), std::size(PinTypes), std::string("RegisterPinType ") + pin);
    }
    EXPECT_EQ(CallsThrough(MapperInterface::FilterMapper), expectedCalls);
    const std::vector<RegisteredFilter> filters = RegisteredFilters();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].registeredThrough, MapperInterface::FilterMapper);
    EXPECT_EQ(filters[0].merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
    ASSERT_EQ(filters[0].pins.size(), 2u);
    ASSERT_EQ(filters[0].pins[1].types.size(), std::size(PinTypes));
    for (std::size_t type = 0; type < std::size(PinTypes); ++type) {
        EXPECT_TRUE(IsEqualGUID(filters[0].pins[1].types[type].subType, *PinTypes[type].clsMinorType)) << type;
    }

    // Empties the call log as well, so the list below holds just what unregistering does. The
    // class fault is still in force, which sends that call through the older mapper too.
    ClearMapperRegistrations();
    EXPECT_EQ(module.UnregisterServer(), S_OK);
    EXPECT_EQ(CallsThrough(MapperInterface::FilterMapper), std::vector<std::string>{"UnregisterFilter"});
    EXPECT_FALSE(RegistryKeyExists(classKey));
}

// What a mapper failure leaves: the server keys are written before the mapper
// is asked and removed only after it has answered.
struct MapperFailureCase {
    // Becomes the last part of the test's name, so it may contain letters, digits and underscores
    // but no spaces.
    const char* name;
    // FALSE tests unregistering, for which the test first registers successfully.
    BOOL registering;
    bool noMapper;          // neither mapper class can be created
    long mapperCallsToPass; // else: this many mapper calls succeed, the next fails
    HRESULT expected;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const MapperFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class MapperFailure : public RegistrationTest, public testing::WithParamInterface<MapperFailureCase> {};

// Both directions end with the same expectation. A failed registration has already written the
// keys, and a failed unregistration has not yet removed them.
TEST_P(MapperFailure, LeavesTheServerKeysAsTheyWere)
{
    const MapperFailureCase& c = GetParam();
    // Has to come before the faults are injected, or this preparation would fail instead of the
    // call under test.
    if (!c.registering) {
        ASSERT_EQ(module.RegisterServer(), S_OK);
    }
    if (c.noMapper) {
        // The two classes fail with different codes so that the result tells them apart:
        // E_OUTOFMEMORY shows that the older mapper was tried and that its error is the one
        // returned.
        InjectClassFault(CLSID_FilterMapper2, REGDB_E_CLASSNOTREG);
        InjectClassFault(CLSID_FilterMapper, E_OUTOFMEMORY);
    } else {
        // The count starts here, so mapper calls from the preparation above do not use it up. With
        // 1, registering gets past UnregisterFilter and fails in RegisterFilter; with 0,
        // unregistering fails at its first call.
        InjectFault(FaultSite::MapperCall, c.mapperCallsToPass);
    }
    const HRESULT result = c.registering ? module.RegisterServer() : module.UnregisterServer();
    EXPECT_EQ(result, c.expected);
    ExpectServerKeys(BuiltModulePath());
}

INSTANTIATE_TEST_SUITE_P(Module, MapperFailure,
                         testing::Values(MapperFailureCase{"RegisteringWithNoMapper", TRUE, true, 0, E_OUTOFMEMORY},
                                         MapperFailureCase{"RegisterFilterFails", TRUE, false, 1, E_FAIL},
                                         MapperFailureCase{"UnregisteringWithNoMapper", FALSE, true, 0, E_OUTOFMEMORY},
                                         MapperFailureCase{"UnregisterFilterFails", FALSE, false, 0, E_FAIL}),
                         [](const testing::TestParamInfo<MapperFailureCase>& info) { return info.param.name; });

// A registry write that fails ends registration with its error; what was
// written before stays, and the mapper is not asked.
struct WriteFailureCase {
    const char* name;
    // Successful writes before the failing one. Creating a key and setting a value each count as
    // one.
    long writesToPass;
    bool classKeyExists;
    // Default value of the class key afterwards; nullopt when the key or its value was not
    // written.
    std::optional<std::u16string> className;
    bool serverKeyExists;
    bool pathWritten;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class RegistryWriteFailure : public RegistrationTest, public testing::WithParamInterface<WriteFailureCase> {};

// Each case stops registration one write later than the one before, so together they fix the order
// of the five writes as well as what each leaves.
TEST_P(RegistryWriteFailure, EndsRegistrationAndKeepsWhatWasWritten)
{
    const WriteFailureCase& c = GetParam();
    InjectFault(FaultSite::RegistryWrite, c.writesToPass);
    EXPECT_EQ(module.RegisterServer(), accessDenied);
    EXPECT_EQ(RegistryKeyExists(classKey), c.classKeyExists);
    EXPECT_EQ(RegistryString(classKey), c.className);
    EXPECT_EQ(RegistryKeyExists(serverKey), c.serverKeyExists);
    EXPECT_EQ(RegistryString(serverKey).has_value(), c.pathWritten);
    // The same in all cases, because ThreadingModel is the fifth and last write: even with four
    // allowed to pass, it is the one that fails.
    EXPECT_FALSE(RegistryString(serverKey, u"ThreadingModel").has_value());
    EXPECT_TRUE(MapperCalls().empty());
}

// For example, SettingThePath lets three writes pass: the class key, its name and the server key.
// The fourth fails, so the server key exists but has no path.
INSTANTIATE_TEST_SUITE_P(
    Module, RegistryWriteFailure,
    testing::Values(WriteFailureCase{"CreatingTheClassKey", 0, false, std::nullopt, false, false},
                    WriteFailureCase{"SettingTheName", 1, true, std::nullopt, false, false},
                    WriteFailureCase{"CreatingTheServerKey", 2, true, u"Orvelle MP4 Muxer", false, false},
                    WriteFailureCase{"SettingThePath", 3, true, u"Orvelle MP4 Muxer", true, false},
                    WriteFailureCase{"SettingTheThreadingModel", 4, true, u"Orvelle MP4 Muxer", true, true}),
    [](const testing::TestParamInfo<WriteFailureCase>& info) { return info.param.name; });

// Deletion stops with the error instead of reporting success, but the mapper entry is already gone
// by then, so the result is a partly unregistered filter.
TEST_F(RegistrationTest, KeyThatCannotBeDeletedEndsUnregistrationWithItsError)
{
    ASSERT_EQ(module.RegisterServer(), S_OK);
    // Two levels below the class key, so the error has to travel back up through the recursive
    // deletion.
    const std::u16string stuck = classKey + u"\\Foreign\\Locked";
    ASSERT_NO_FATAL_FAILURE(AddKey(stuck));
    FailRegistryDeletion(stuck);

    EXPECT_EQ(module.UnregisterServer(), accessDenied);
    EXPECT_TRUE(RegistryKeyExists(stuck));
    EXPECT_TRUE(RegisteredFilters().empty()) << "the mapper entry goes first";
}

TEST_F(RegistrationTest, FailedCoInitializeIsNotBalancedWithCoUninitialize)
{
    // Brings the depth to 1, so that a surplus CoUninitialize in the module would show as 0 below.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // Makes the module's own initialisation fail at once. Registration must carry on, and must not
    // undo an initialisation it did not get.
    InjectFault(FaultSite::ComInitialize, 0);
    EXPECT_EQ(module.RegisterServer(), S_OK) << "the thread's own COM initialisation serves";
    EXPECT_EQ(ComInitializeDepth(), 1) << "the caller's CoInitialize is still in force";
    // Undoes the call above before TearDown expects a depth of zero.
    CoUninitialize();
}

// The module copied to a path of its own, loaded from there.
class ModuleCopy {
public:
    // `directory` below a new temporary directory.
    explicit ModuleCopy(const std::string& directory)
    {
        // A writable array, since mkdtemp replaces the six X characters in place.
        char base[] = "/tmp/orvelle-module-XXXXXX";
        // Not an ASSERT, because those return a value-less statement that a constructor does not
        // allow.
        EXPECT_NE(mkdtemp(base), nullptr);
        root = base;
        const std::filesystem::path source(ORVELLE_MODULE_PATH);
        const std::filesystem::path folder = root / directory;
        std::filesystem::create_directories(folder);
        path = (folder / source.filename()).string();
        std::filesystem::copy_file(source, path);
    }
    // Tests declare the copy before the LoadedModule that uses it, so the module is freed before
    // its file is removed.
    ~ModuleCopy() { std::filesystem::remove_all(root); }
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;

    std::u16string WidePath() const
    {
        // One unit per UTF-8 byte is enough room, as no character needs more UTF-16 units than
        // bytes: three bytes become one unit, four bytes become two. The string is then cut to the
        // length actually written.
        std::u16string wide(path.size(), u'\0');
        const int length = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                                               static_cast<int>(wide.size()));
        wide.resize(static_cast<std::size_t>(length));
        return wide;
    }

    std::filesystem::path root;
    std::string path;
};

// Folders that bring the copy's path to `length` characters; none is longer
// than a file system allows a name to be.
std::string FoldersForPathLength(std::size_t length)
{
    // The part of the path that does not vary: the temporary directory with its slash, the file
    // name, and one slash before it. `length` must not be smaller than this, or the unsigned
    // subtraction below wraps around.
    const std::size_t fixed = std::string("/tmp/orvelle-module-XXXXXX/").size() +
                              std::filesystem::path(ORVELLE_MODULE_PATH).filename().string().size() + 1;
    std::string folders;
    for (std::size_t left = length - fixed; left > 0;) {
        // Taking 199 while more than 200 are left ensures that something remains after the slash,
        // so the result does not end in one. 450 gives 199, a slash, 199, a slash and 50; 201
        // gives 199, a slash and 1.
        const std::size_t part = left > 200 ? 199 : left;
        folders += std::string(part, 'p');
        left -= part;
        if (left > 0) {
            folders += '/';
            --left;
        }
    }
    return folders;
}

// Has no module of its own, because these tests load copies from paths they choose.
class ModulePathTest : public testing::Test {
protected:
    ScopedRegistry registry;
    ScopedMapperRegistrations mappers;
};

struct PathLengthCase {
    const char* name;
    // Whole path in UTF-16 units, without the terminating null.
    std::size_t length;
    HRESULT expected;
};

void PrintTo(const PathLengthCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModulePathLength : public ModulePathTest, public testing::WithParamInterface<PathLengthCase> {};

TEST_P(ModulePathLength, IsRegisteredWholeOrNotAtAll)
{
    const PathLengthCase& c = GetParam();
    const ModuleCopy copy(FoldersForPathLength(c.length));
    // Confirms that the folder arithmetic hit the length exactly; one off would turn a boundary
    // case into a different one.
    ASSERT_EQ(copy.WidePath().size(), c.length);
    const LoadedModule module(copy.WidePath());
    ASSERT_TRUE(module.Usable());

    EXPECT_EQ(module.RegisterServer(), c.expected);
    if (SUCCEEDED(c.expected)) {
        EXPECT_EQ(RegistryString(serverKey), copy.WidePath());
    } else {
        // The length has to be checked before the first write, since not even the parent key may
        // appear. A truncated path would register a file that does not exist.
        EXPECT_FALSE(RegistryKeyExists(u"CLSID")) << "nothing is registered";
        EXPECT_TRUE(MapperCalls().empty());
    }
}

// MAX_PATH counts the terminating null, so MAX_PATH - 1 characters is the longest path accepted
// and MAX_PATH the first one refused.
INSTANTIATE_TEST_SUITE_P(
    Module, ModulePathLength,
    testing::Values(PathLengthCase{"LongestThatFits", MAX_PATH - 1, S_OK},
                    PathLengthCase{"OneCharacterTooLong", MAX_PATH, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
                    PathLengthCase{"FarTooLong", 600, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)}),
    [](const testing::TestParamInfo<PathLengthCase>& info) { return info.param.name; });

// The folder name's literal is split after \xB3 because the d that follows is a hexadecimal digit
// and would be read as part of the escape.
TEST_F(ModulePathTest, CharactersBeyondAsciiAreRegisteredFaithfully)
{
    // Two bytes, three bytes, and four bytes that become a pair of UTF-16 units.
    const ModuleCopy copy("m\xC3\xB3"
                          "dulo-\xE6\x97\xA5-\xF0\x9F\x8E\xAC");
    const LoadedModule module(copy.WidePath());
    ASSERT_TRUE(module.Usable());

    ASSERT_EQ(module.RegisterServer(), S_OK);
    const std::optional<std::u16string> registered = RegistryString(serverKey);
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(*registered, copy.WidePath());
    // Compares against a separately written UTF-16 literal, so a conversion error shared by
    // WidePath and the registered value would still be noticed.
    EXPECT_NE(registered->find(u"/m\u00F3dulo-\u65E5-\U0001F3AC/"), std::u16string::npos);
}

} // namespace
} // namespace orvelle::test
