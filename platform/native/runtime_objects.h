// Counts the native runtime's own live objects for the test support's leak
// checks: every NativeObject holds one RuntimeObjectCount.
#pragma once

namespace orvelle::native {

class RuntimeObjectCount {
public:
    RuntimeObjectCount();
    ~RuntimeObjectCount();
    RuntimeObjectCount(const RuntimeObjectCount&) = delete;
    RuntimeObjectCount& operator=(const RuntimeObjectCount&) = delete;
};

} // namespace orvelle::native
