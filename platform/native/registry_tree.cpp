/*
 * Keeps the registry's keys as a tree of shared nodes under one static root, along with a table of
 * open handles and a list of paths whose deletion is to fail. A path is split into names and
 * walked one child at a time. A handle is the address of a small record that shares ownership of
 * its key, so a removed key lives on, flagged as deleted, while a handle to it is open. No
 * function here takes the lock itself, so callers hold it across a lookup and the use of its
 * result.
 */
#include "platform/native/registry_tree.h"

#include <algorithm>
#include <new>
#include <unordered_set>

namespace orvelle::native {
namespace {

char16_t Folded(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Must fold as SameName does, or the child order and the child lookup would disagree on which
// names are equal.
bool NameLess(std::u16string_view a, std::u16string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return Folded(x) < Folded(y); });
}

struct KeyHandle {
    std::shared_ptr<RegistryKey> key;
};

std::shared_ptr<RegistryKey>& Root()
{
    static std::shared_ptr<RegistryKey> root = std::make_shared<RegistryKey>();
    return root;
}

std::unordered_set<KeyHandle*>& Handles()
{
    static std::unordered_set<KeyHandle*> handles;
    return handles;
}

std::vector<std::u16string>& DeletionFailures()
{
    static std::vector<std::u16string> paths;
    return paths;
}

// Goes down the whole subtree, since a handle may be open on a descendant and each key carries its
// own flag.
void MarkDeleted(RegistryKey& key)
{
    key.deleted = true;
    for (const auto& child : key.children) {
        MarkDeleted(*child);
    }
}

} // namespace

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Folded(x) == Folded(y); });
}

std::shared_ptr<RegistryKey> RegistryRoot()
{
    return Root();
}

void ResetRegistryRoot()
{
    for (const auto& child : Root()->children) {
        MarkDeleted(*child);
    }
    // The root itself is not flagged, so HKEY_CLASSES_ROOT stays usable. Open handles remain in
    // the table until they are closed.
    Root()->children.clear();
    Root()->values.clear();
}

std::shared_ptr<RegistryKey> KeyOf(HKEY handle)
{
    if (handle == HKEY_CLASSES_ROOT) {
        return Root();
    }
    auto* keyHandle = reinterpret_cast<KeyHandle*>(handle);
    // The table is searched by address before the record is read, so a closed or made-up handle is
    // rejected without being dereferenced.
    return Handles().count(keyHandle) != 0 ? keyHandle->key : nullptr;
}

HKEY OpenKeyHandle(std::shared_ptr<RegistryKey> key)
{
    std::unique_ptr<KeyHandle> keyHandle(new (std::nothrow) KeyHandle{std::move(key)});
    if (!keyHandle) {
        return nullptr;
    }
    Handles().insert(keyHandle.get()); // may throw: the handle then goes again
    return reinterpret_cast<HKEY>(keyHandle.release());
}

bool CloseKeyHandle(HKEY handle)
{
    auto* keyHandle = reinterpret_cast<KeyHandle*>(handle);
    if (Handles().erase(keyHandle) == 0) {
        return false;
    }
    delete keyHandle;
    return true;
}

long OpenKeyHandleCount()
{
    return static_cast<long>(Handles().size());
}

std::shared_ptr<RegistryKey> FindChild(const RegistryKey& parent, std::u16string_view name)
{
    for (const auto& child : parent.children) {
        if (SameName(child->name, name)) {
            return child;
        }
    }
    return nullptr;
}

std::shared_ptr<RegistryKey> AddChild(const std::shared_ptr<RegistryKey>& parent, std::u16string_view name)
{
    auto child = std::make_shared<RegistryKey>();
    child->name = std::u16string(name);
    // The root's path is empty, so its children start without a separator: a below the root, then
    // a\b below that.
    child->path = parent->path.empty() ? child->name : parent->path + u"\\" + child->name;
    // Duplicates are not checked for here; CreatePath looks the name up first. Adding b to A, C
    // finds C as the first greater name and inserts before it, giving A, b, C.
    const auto position = std::upper_bound(parent->children.begin(), parent->children.end(), name,
                                           [](std::u16string_view wanted, const std::shared_ptr<RegistryKey>& key) {
                                               return NameLess(wanted, key->name);
                                           });
    parent->children.insert(position, child);
    return child;
}

void RemoveChild(RegistryKey& parent, const std::shared_ptr<RegistryKey>& child)
{
    // The caller's pointer must not be an element of this list: it has to keep the key alive for
    // MarkDeleted after the list has dropped it.
    std::erase(parent.children, child);
    MarkDeleted(*child);
}

bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>* names)
{
    names->clear();
    if (path.empty()) {
        return true;
    }
    for (;;) {
        const std::size_t separator = path.find(u'\\');
        const std::u16string_view name = path.substr(0, separator);
        if (name.empty()) {
            return false;
        }
        names->push_back(name);
        if (separator == std::u16string_view::npos) {
            return true;
        }
        path.remove_prefix(separator + 1);
    }
}

std::shared_ptr<RegistryKey> FindPath(const std::shared_ptr<RegistryKey>& from, std::u16string_view path)
{
    std::vector<std::u16string_view> names;
    if (!SplitPath(path, &names)) {
        return nullptr;
    }
    std::shared_ptr<RegistryKey> key = from;
    for (std::u16string_view name : names) {
        key = FindChild(*key, name);
        if (!key) {
            return nullptr;
        }
    }
    return key;
}

RegistryValue* FindValue(RegistryKey& key, std::u16string_view name)
{
    for (RegistryValue& value : key.values) {
        if (SameName(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

void PlanDeletionFailure(std::u16string_view path)
{
    DeletionFailures().emplace_back(path);
}

bool DeletionPlannedToFail(std::u16string_view path)
{
    // Whole paths are compared, so a plan for a does not cover a\b. A match is not used up and
    // fails the next attempt too.
    return std::any_of(DeletionFailures().begin(), DeletionFailures().end(),
                       [path](const std::u16string& planned) { return SameName(planned, path); });
}

void ClearDeletionFailures()
{
    DeletionFailures().clear();
}

} // namespace orvelle::native
