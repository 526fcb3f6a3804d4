// A growable array kept in fixed-size pages: growing never copies what is
// stored and never needs twice the memory, so a recording of many hours
// keeps its sample tables close to their real size. Room is reserved before
// anything is stored, so a failed allocation (false) leaves no half change.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace orvelle::mp4 {

template <typename T>
class SegmentedArray {
public:
    SegmentedArray() = default;
    SegmentedArray(const SegmentedArray&) = delete;
    SegmentedArray& operator=(const SegmentedArray&) = delete;

    // Makes room for `capacity` elements in all; false when memory runs out.
    bool Reserve(size_t capacity)
    {
        while (pages.size() * PageSize < capacity) {
            if (!AddPage()) {
                return false;
            }
        }
        return true;
    }

    // Needs room reserved beforehand.
    void PushBack(const T& value)
    {
        (*this)[count] = value;
        ++count;
    }

    void PopBack() { --count; }

    T& operator[](size_t index) { return pages[index >> PageShift][index & (PageSize - 1)]; }
    const T& operator[](size_t index) const { return pages[index >> PageShift][index & (PageSize - 1)]; }
    T& Back() { return (*this)[count - 1]; }
    const T& Back() const { return (*this)[count - 1]; }

    size_t Size() const { return count; }
    bool Empty() const { return count == 0; }

private:
    static constexpr size_t PageShift = 12;
    static constexpr size_t PageSize = size_t{1} << PageShift;

    bool AddPage()
    {
        std::unique_ptr<T[]> page(new (std::nothrow) T[PageSize]);
        if (!page) {
            return false;
        }
        try {
            pages.push_back(std::move(page));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    std::vector<std::unique_ptr<T[]>> pages;
    size_t count = 0;
};

} // namespace orvelle::mp4
