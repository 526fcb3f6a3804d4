// The test support's view of the native registry.
#include "platform/native/testing/registry.h"

#include "platform/native/registry_tree.h"

#include <cstring>

namespace orvelle::test {
namespace {

// Callers hold the registry lock for this and for as long as they use the key. An empty path gives
// the root.
std::shared_ptr<native::RegistryKey> KeyAt(std::u16string_view path)
{
    return native::FindPath(native::RegistryRoot(), path);
}

} // namespace

void ClearRegistry()
{
    std::lock_guard<std::mutex> guard(native::RegistryLock());
    // Handles left open are not closed by this, so OpenRegistryHandles still counts them
    // afterwards.
    native::ResetRegistryRoot();
    native::ClearDeletionFailures();
}

bool RegistryKeyExists(std::u16string_view path)
{
    std::lock_guard<std::mutex> guard(native::RegistryLock());
    return KeyAt(path) != nullptr;
}

std::vector<std::u16string> RegistrySubkeys(std::u16string_view path)
{
    std::lock_guard<std::mutex> guard(native::RegistryLock());
    std::vector<std::u16string> names;
    // A missing key and a key without subkeys give the same empty list; RegistryKeyExists tells
    // them apart.
    if (const auto key = KeyAt(path)) {
        for (const auto& child : key->children) {
            names.push_back(child->name);
        }
    }
    return names;
}

std::vector<std::u16string> RegistryValueNames(std::u16string_view path)
{
    std::lock_guard<std::mutex> guard(native::RegistryLock());
    std::vector<std::u16string> names;
    if (const auto key = KeyAt(path)) {
        // Names come in the order the values were first stored, with an empty string for the
        // default value.
        for (const native::RegistryValue& value : key->values) {
            names.push_back(value.name);
        }
    }
    return names;
}

std::optional<std::u16string> RegistryString(std::u16string_view path, std::u16string_view valueName)
{
    std::lock_guard<std::mutex> guard(native::RegistryLock());
    const auto key = KeyAt(path);
    const native::RegistryValue* value = key ? native::FindValue(*key, valueName) : nullptr;
    if (value == nullptr || value->type != REG_SZ) {
        return std::nullopt;
    }
    // Whole units are copied, so an odd last byte is dropped. Trailing terminators go too: the 6
    // bytes stored for ab make 3 units and come back as ab.
    std::u16string text(value->data.size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), value->data.data(), text.size() * sizeof(char16_t));
    while (!text.empty() && text.back() == 0) {
        text.pop_back();
    }
    return text;
}

long OpenRegistryHandles()
{
    std::lock_guard<std::mutex> guard(native::RegistryLock());
    return native::OpenKeyHandleCount();
}

// The path is matched in full from the root, and the plan holds until ClearRegistry.
void FailRegistryDeletion(std::u16string_view path)
{
    std::lock_guard<std::mutex> guard(native::RegistryLock());
    native::PlanDeletionFailure(path);
}

} // namespace orvelle::test
