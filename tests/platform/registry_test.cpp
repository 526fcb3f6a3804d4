// The native in-memory registry under HKEY_CLASSES_ROOT.
#include "platform/native/testing/faults.h"
#include "platform/native/testing/registry.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using orvelle::test::FaultSite;
using orvelle::test::InjectFault;
using orvelle::test::OpenRegistryHandles;
using orvelle::test::RegistryKeyExists;
using orvelle::test::RegistryString;
using orvelle::test::RegistrySubkeys;
using orvelle::test::RegistryValueNames;
using orvelle::test::ScopedFaults;
using orvelle::test::ScopedRegistry;

// Closes a key handle at the end of the scope.
class Key {
public:
    Key() = default;
    // A Key whose create or open failed without storing a handle closes nothing, so the counts
    // from OpenRegistryHandles depend only on calls that succeeded.
    ~Key()
    {
        if (handle != nullptr) {
            RegCloseKey(handle);
        }
    }
    // A copy would hold the same handle and close it a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Gives the API the address to store into. A handle already held is not closed first, so a Key
    // is meant to receive at most one handle in its life.
    HKEY* Put() { return &handle; }
    HKEY Get() const { return handle; }

private:
    HKEY handle = nullptr;
};

// Googletest builds a fresh fixture for each test, so the scoped registry and faults surround one
// test body at a time. Keys declared in a body are destroyed before these members, and the faults
// go before the registry because members are destroyed in reverse order.
class RegistryTest : public testing::Test {
protected:
    ScopedRegistry registry;
    ScopedFaults faults;
};

TEST_F(RegistryTest, CreatesEveryKeyAlongAPathAndOpensItInAnyCase)
{
    {
        // The inner block ends the life of all three Keys, so that the count after it can be
        // checked against zero.
        Key created;
        // One call makes three levels, CLSID, {AB} and InprocServer32, but yields one handle, to
        // the last of them.
        ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{AB}\\InprocServer32", created.Put()), ERROR_SUCCESS);
        EXPECT_TRUE(RegistryKeyExists(u"CLSID\\{AB}"));
        Key opened;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"clsid\\{ab}\\INPROCSERVER32", 0, KEY_READ, opened.Put()),
                  ERROR_SUCCESS);
        Key again;
        ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Clsid", again.Put()), ERROR_SUCCESS) << "opens what exists";
        // The empty path lists the keys directly under the root. The later "clsid" and "Clsid"
        // neither add a second entry nor rename the first.
        EXPECT_EQ(RegistrySubkeys(u""), std::vector<std::u16string>{u"CLSID"}) << "keeps the first spelling";
        // Handles are counted, not keys: created and opened refer to the same key and still count
        // as two, with again as the third.
        EXPECT_EQ(OpenRegistryHandles(), 3);
    }
    EXPECT_EQ(OpenRegistryHandles(), 0);
}

TEST_F(RegistryTest, OpenAnswersFileNotFoundForAMissingKey)
{
    Key key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\missing", 0, KEY_READ, key.Put()), ERROR_FILE_NOT_FOUND);
    // A failed open must not leave a handle behind in the count.
    EXPECT_EQ(OpenRegistryHandles(), 0);
}

TEST_F(RegistryTest, RefusesBadHandlesAndPaths)
{
    Key key;
    // The address of a local is non-null but was never handed out by the registry, so it must be
    // recognised as foreign and not followed.
    HKEY bogus = reinterpret_cast<HKEY>(&key);
    EXPECT_EQ(RegCreateKeyW(bogus, u"a", key.Put()), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(bogus, u"a", 0, KEY_READ, key.Put()), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    // The path holds two backslashes in a row, which leaves an empty name between "a" and "b".
    EXPECT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"a\\\\b", key.Put()), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"a", nullptr), ERROR_INVALID_PARAMETER);
    // Neither the malformed path nor the call without an output address may create "a" before it
    // fails.
    EXPECT_FALSE(RegistryKeyExists(u"a"));
}

TEST_F(RegistryTest, EnumeratesSubkeysInNameOrder)
{
    Key parent;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Parent", parent.Put()), ERROR_SUCCESS);
    // The creation order differs from the expected one, so a listing in order of insertion would
    // fail the test.
    for (const char16_t* name : {u"delta", u"Alpha", u"charlie", u"Bravo"}) {
        Key child;
        ASSERT_EQ(RegCreateKeyW(parent.Get(), name, child.Put()), ERROR_SUCCESS);
    }
    std::vector<std::u16string> names;
    WCHAR name[16];
    for (DWORD index = 0;; ++index) {
        // The length goes in as the room in the buffer and comes back as the name's length without
        // its terminator, so it has to be set anew each round. Left at 5 after "Alpha", it would
        // be too short for "Bravo", which needs 6.
        DWORD length = 16;
        const LSTATUS status = RegEnumKeyExW(parent.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // The indexes 0 to 3 give the four names, and index 4 ends the loop.
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(length, std::u16string(name).size());
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"Bravo", u"charlie", u"delta"}));

    DWORD tooShort = 5; // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(parent.Get(), 0, name, &tooShort, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
}

TEST_F(RegistryTest, DeletesOnlyKeysWithoutSubkeys)
{
    Key leaf;
    // The handle to the leaf stays open through the deletions below, since the end of the test
    // needs a handle whose key is gone.
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Top\\Middle\\Leaf", leaf.Put()), ERROR_SUCCESS);
    // Middle still has Leaf below it. The same call succeeds further down, once Leaf has been
    // deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Top\\Middle"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Top\\Missing"), ERROR_FILE_NOT_FOUND);
    // A missing parent gets the same answer as a missing last name.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Nowhere\\Leaf"), ERROR_FILE_NOT_FOUND);
    // An empty path names no subkey, and is answered as a bad argument, not as a missing key.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"top\\middle\\LEAF"), ERROR_SUCCESS);
    EXPECT_FALSE(RegistryKeyExists(u"Top\\Middle\\Leaf"));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Top\\Middle"), ERROR_SUCCESS);

    // The handle still open refers to a deleted key.
    Key child;
    EXPECT_EQ(RegCreateKeyW(leaf.Get(), u"x", child.Put()), ERROR_KEY_DELETED);
    const WCHAR text[] = u"v";
    // The size is in bytes and includes the terminator: two characters of two bytes make 4.
    EXPECT_EQ(RegSetValueExW(leaf.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
              ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, SetValueWritesTheDefaultStringOfASubkeyItCreates)
{
    Key root;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{AB}", root.Put()), ERROR_SUCCESS);
    // A null subkey writes to the key itself, while a name, as in the next call, creates that
    // subkey first. The size passed is 0 in both calls, yet the whole string is read back, so its
    // end is found by the terminator.
    ASSERT_EQ(RegSetValueW(root.Get(), nullptr, REG_SZ, u"Orvelle MP4 Muxer", 0), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueW(root.Get(), u"InprocServer32", REG_SZ, u"/opt/muxer.so", 0), ERROR_SUCCESS);
    EXPECT_EQ(RegistryString(u"CLSID\\{AB}"), u"Orvelle MP4 Muxer");
    EXPECT_EQ(RegistryString(u"CLSID\\{AB}\\InprocServer32"), u"/opt/muxer.so");
    // This older call takes strings only; other types go through RegSetValueExW.
    EXPECT_EQ(RegSetValueW(root.Get(), nullptr, REG_DWORD, u"x", 0), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, NamedValuesRoundTripWithTheirTypeAndSize)
{
    Key key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Server", key.Put()), ERROR_SUCCESS);
    const WCHAR both[] = u"Both";
    ASSERT_EQ(
        RegSetValueExW(key.Get(), u"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(both), sizeof(both)),
        ERROR_SUCCESS);
    // Value names are found in any case but listed in the spelling they were set with, as key
    // names are.
    EXPECT_EQ(RegistryString(u"Server", u"threadingmodel"), u"Both");
    EXPECT_EQ(RegistryValueNames(u"Server"), std::vector<std::u16string>{u"ThreadingModel"});

    DWORD type = REG_NONE;
    DWORD size = 0;
    // With no data buffer the call only reports type and size. The size is 10 bytes: four letters
    // and the terminator at two bytes each.
    ASSERT_EQ(RegQueryValueExW(key.Get(), u"ThreadingModel", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof(both));

    BYTE small[4];
    // Goes in as 4, the room offered, and comes back as 10, the room needed, so a caller can
    // allocate and ask again.
    DWORD smallSize = sizeof(small);
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"ThreadingModel", nullptr, nullptr, small, &smallSize), ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, sizeof(both)) << "tells the size needed";

    // Eight characters give 16 bytes of room for the 10 stored, and the size must come back as the
    // 10 actually used.
    WCHAR read[8] = {};
    DWORD readSize = sizeof(read);
    ASSERT_EQ(
        RegQueryValueExW(key.Get(), u"ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(read), &readSize),
        ERROR_SUCCESS);
    EXPECT_EQ(readSize, sizeof(both));
    EXPECT_EQ(std::u16string(read), u"Both");

    EXPECT_EQ(RegQueryValueExW(key.Get(), u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A null name asks for the default value, which is separate from the named one this key has.
    EXPECT_EQ(RegQueryValueExW(key.Get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND)
        << "no default value was set";
}

TEST_F(RegistryTest, WriteFaultsFailCreatesAndSetsWithAccessDenied)
{
    Key key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Server", key.Put()), ERROR_SUCCESS);
    const WCHAR value[] = u"x";
    // The key above has to be created first, because from here on all three kinds of write below
    // are refused by this one injected fault.
    InjectFault(FaultSite::RegistryWrite, 0, -1);
    Key other;
    EXPECT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Other", other.Put()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueW(key.Get(), u"Sub", REG_SZ, value, 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExW(key.Get(), u"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof(value)),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(RegistryKeyExists(u"Other"));
    // RegSetValueW would create Sub before writing its value, so the refusal must come before the
    // key is made, not between the two steps.
    EXPECT_FALSE(RegistryKeyExists(u"Server\\Sub"));
    EXPECT_TRUE(RegistryValueNames(u"Server").empty());
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Server"), ERROR_SUCCESS) << "deletion is no write fault";
}

TEST_F(RegistryTest, ADeletionPlannedToFailFailsForThatKeyOnly)
{
    for (const char16_t* path : {u"A\\Stuck", u"A\\Free"}) {
        Key key;
        ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, path, key.Put()), ERROR_SUCCESS);
    }
    // The planned failure is given as a full path from the root, here in another case, while the
    // deletion below names "Stuck" relative to an open handle on A. Both must resolve to the same
    // key.
    orvelle::test::FailRegistryDeletion(u"a\\stuck");
    Key parent;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"A", 0, KEY_ALL_ACCESS, parent.Put()), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent.Get(), u"Stuck"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(parent.Get(), u"Free"), ERROR_SUCCESS);
    // The refused key is still in the tree, and its sibling is gone.
    EXPECT_EQ(RegistrySubkeys(u"A"), std::vector<std::u16string>{u"Stuck"});
}

TEST_F(RegistryTest, ClearingEmptiesTheTree)
{
    Key key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Gone\\Soon", key.Put()), ERROR_SUCCESS);
    // Clears while a handle is open: the key behind it becomes a deleted one, but the handle stays
    // valid for RegCloseKey, which the Key calls at the end of the test.
    orvelle::test::ClearRegistry();
    EXPECT_TRUE(RegistrySubkeys(u"").empty());
    EXPECT_EQ(OpenRegistryHandles(), 1) << "the open handle stays to be closed";
    Key child;
    EXPECT_EQ(RegCreateKeyW(key.Get(), u"x", child.Put()), ERROR_KEY_DELETED);
}

} // namespace
