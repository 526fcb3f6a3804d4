// An ordered list of object pointers (not owned, not referenced), one node
// allocated per entry. Not thread-safe: its owner serialises the calls.
#pragma once

#include <cstddef>

namespace orvelle {

class ObjectList {
public:
    ObjectList() = default;
    ~ObjectList() { Clear(); }
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;

    // False, with the list unchanged, when no node can be allocated.
    bool Append(const void* object);
    // Appends the other list's pointers in order; false at the first Append
    // that fails, keeping those appended before it.
    bool AppendAll(const ObjectList& other);
    bool Contains(const void* object) const;
    void Clear();
    std::size_t Count() const { return count; }

private:
    struct Node {
        const void* object;
        Node* next;
    };

    Node* first = nullptr;
    Node* last = nullptr;
    std::size_t count = 0;
};

} // namespace orvelle
