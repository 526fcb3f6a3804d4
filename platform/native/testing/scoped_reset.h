// A scope that calls `Reset` on entry and on exit, so that what a test sets
// up in the native runtime neither comes in from an earlier test nor stays
// for a later one.
#pragma once

namespace orvelle::test {

template <void (*Reset)()>
class ScopedReset {
public:
    ScopedReset() { Reset(); }
    ~ScopedReset() { Reset(); }
    ScopedReset(const ScopedReset&) = delete;
    ScopedReset& operator=(const ScopedReset&) = delete;
};

} // namespace orvelle::test
