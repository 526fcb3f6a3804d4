// The output path named through IFileSinkFilter, kept as UTF-8: the form in
// which the MP4 library opens it.
#pragma once

#include "orvelle/output_path_limit.h"
#include "platform/com.h"
#include "platform/sync.h"

#include <array>

namespace orvelle {

// Thread rules: any thread may call any method; one lock of its own guards
// the name, and nothing else is called while it is held.
class OutputPath {
public:
    // The UTF-8 form with its terminator, at most OutputPathMaxBytes.
    using Utf8Text = std::array<char, OutputPathMaxBytes>;

    OutputPath() = default;
    OutputPath(const OutputPath&) = delete;
    OutputPath& operator=(const OutputPath&) = delete;

    // E_INVALIDARG, with the stored name unchanged, for a null or empty name,
    // one that is not valid UTF-16, or one whose UTF-8 form does not fit.
    HRESULT Set(LPCOLESTR name);
    // Back to no name, as before any Set.
    void Clear();

    // Stores a CoTaskMemAlloc copy of the name in UTF-16 through `name`
    // (empty before any Set); the caller frees it. E_OUTOFMEMORY leaves
    // *name null.
    HRESULT CopyWide(LPOLESTR* name) const;

    // The name with its terminator; empty before any Set.
    Utf8Text Utf8() const;

private:
    mutable CriticalSection lock;
    Utf8Text utf8{};
};

} // namespace orvelle
