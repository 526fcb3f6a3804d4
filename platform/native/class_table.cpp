/*
 * Maps class identifiers to the functions that create their objects. Built-in classes sit in a
 * constant table that is read without a lock, while classes added by tests live in a list guarded
 * by testClassesLock. A ScopedClass puts its entry in that list when constructed and takes it out
 * when destroyed. A separate atomic counter follows the lifetimes of RuntimeObjectCount objects,
 * and tests read it through LiveRuntimeObjects.
 */
#include "platform/native/class_table.h"

#include "platform/dshow_allocator.h"
#include "platform/dshow_mapper.h"
#include "platform/native/filter_mapper.h"
#include "platform/native/memory_allocator.h"
#include "platform/native/runtime_objects.h"
#include "platform/native/testing/classes.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace orvelle::native {
namespace {

struct BuiltInClass {
    const CLSID* classId;
    BuiltInCreateFunction create;
};

const BuiltInClass builtInClasses[] = {
    {&CLSID_MemoryAllocator, CreateMemoryAllocator},
    {&CLSID_FilterMapper2, CreateFilterMapper},
    {&CLSID_FilterMapper, CreateFilterMapper},
};

struct TestClass {
    long id;
    CLSID classId;
    test::ClassCreateFunction create;
};

std::mutex testClassesLock;
std::vector<TestClass> testClasses; // the latest addition wins
long nextTestClassId = 1;

std::atomic<long> liveRuntimeObjects{0};

} // namespace

bool CreateTestClassInstance(REFCLSID classId, IUnknown* outer, REFIID riid, void** object, HRESULT* result)
{
    test::ClassCreateFunction create;
    {
        std::lock_guard<std::mutex> guard(testClassesLock);
        // Searching from the back lets a later entry hide an earlier one for the same class, which
        // shows again once the later scope ends. The function is copied, so it stays usable after
        // the lock is released even if its entry is erased meanwhile.
        for (auto entry = testClasses.rbegin(); entry != testClasses.rend(); ++entry) {
            if (IsEqualGUID(entry->classId, classId)) {
                create = entry->create;
                break;
            }
        }
    }
    // Still empty when no entry matched, which tells the caller to look elsewhere.
    if (!create) {
        return false;
    }
    // Called outside the lock: a create function may create other classes.
    *result = create(outer, riid, object);
    return true;
}

BuiltInCreateFunction FindBuiltInClass(REFCLSID classId)
{
    for (const BuiltInClass& builtIn : builtInClasses) {
        if (IsEqualGUID(*builtIn.classId, classId)) {
            return builtIn.create;
        }
    }
    return nullptr;
}

RuntimeObjectCount::RuntimeObjectCount()
{
    liveRuntimeObjects.fetch_add(1);
}

RuntimeObjectCount::~RuntimeObjectCount()
{
    liveRuntimeObjects.fetch_sub(1);
}

} // namespace orvelle::native

namespace orvelle::test {

ScopedClass::ScopedClass(REFCLSID classId, ClassCreateFunction create)
{
    std::lock_guard<std::mutex> guard(native::testClassesLock);
    // The number is taken under the same lock as the insertion, so two scopes opened on different
    // threads get different ids.
    id = native::nextTestClassId++;
    native::testClasses.push_back({id, classId, std::move(create)});
}

ScopedClass::~ScopedClass()
{
    std::lock_guard<std::mutex> guard(native::testClassesLock);
    // Erases by id and not by class, so of two nested scopes for one class each removes its own
    // entry.
    std::erase_if(native::testClasses, [this](const native::TestClass& entry) { return entry.id == id; });
}

long LiveRuntimeObjects()
{
    return native::liveRuntimeObjects.load();
}

} // namespace orvelle::test
