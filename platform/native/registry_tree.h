// The keys and values of the native registry, and the handles that refer to
// them. Everything here is guarded by RegistryLock(); callers hold it. Names,
// lists and handles are allocated as they grow, which may throw
// std::bad_alloc: the registry calls answer that as a failure.
#pragma once

#include "platform/registry.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::native {

struct RegistryValue {
    std::u16string name; // "" for the default value
    DWORD type;
    std::vector<BYTE> data;
};

struct RegistryKey {
    std::u16string name;
    std::u16string path;                                // from HKEY_CLASSES_ROOT, as created
    std::vector<std::shared_ptr<RegistryKey>> children; // in case-insensitive order
    std::vector<RegistryValue> values;
    bool deleted = false;
};

std::mutex& RegistryLock();

// Names compare as the registry does: without regard to (ASCII) case.
bool SameName(std::u16string_view a, std::u16string_view b);

std::shared_ptr<RegistryKey> RegistryRoot();
// Detaches every key from the root, marking them deleted.
void ResetRegistryRoot();

// The key a handle refers to; null for a handle that is not open.
std::shared_ptr<RegistryKey> KeyOf(HKEY handle);
// Null (or std::bad_alloc) when there is no memory for the handle.
HKEY OpenKeyHandle(std::shared_ptr<RegistryKey> key);
bool CloseKeyHandle(HKEY handle);
long OpenKeyHandleCount();

std::shared_ptr<RegistryKey> FindChild(const RegistryKey& parent, std::u16string_view name);
std::shared_ptr<RegistryKey> AddChild(const std::shared_ptr<RegistryKey>& parent, std::u16string_view name);
void RemoveChild(RegistryKey& parent, const std::shared_ptr<RegistryKey>& child);

// Splits "a\b\c" into its names; false for an empty name inside the path.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>* names);
// The key at `path` below `from` (`from` itself for an empty path), or null.
std::shared_ptr<RegistryKey> FindPath(const std::shared_ptr<RegistryKey>& from, std::u16string_view path);

RegistryValue* FindValue(RegistryKey& key, std::u16string_view name);

// Planned deletion failures, by path.
void PlanDeletionFailure(std::u16string_view path);
bool DeletionPlannedToFail(std::u16string_view path);
void ClearDeletionFailures();

} // namespace orvelle::native
