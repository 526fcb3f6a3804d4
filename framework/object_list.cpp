/*
 * Builds a singly linked list with a tail pointer: Append goes straight to the end, while Contains
 * walks from the head and compares addresses only.
 */
#include "framework/object_list.h"

#include <new>

namespace orvelle {

bool ObjectList::Append(const void* object)
{
    Node* node = new (std::nothrow) Node{object, nullptr};
    if (node == nullptr) {
        return false;
    }
    if (last == nullptr) {
        first = node;
    } else {
        last->next = node;
    }
    last = node;
    ++count;
    return true;
}

bool ObjectList::AppendAll(const ObjectList& other)
{
    for (const Node* node = other.first; node != nullptr; node = node->next) {
        if (!Append(node->object)) {
            return false;
        }
    }
    return true;
}

bool ObjectList::Contains(const void* object) const
{
    for (const Node* node = first; node != nullptr; node = node->next) {
        if (node->object == object) {
            return true;
        }
    }
    return false;
}

void ObjectList::Clear()
{
    while (first != nullptr) {
        Node* next = first->next;
        delete first;
        first = next;
    }
    // Append takes a null `last` to mean an empty list; left as it was, it would make the next
    // Append write into a deleted node.
    last = nullptr;
    count = 0;
}

} // namespace orvelle
