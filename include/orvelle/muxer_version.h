// IMuxerVersion: the muxer's own interface through which an application reads
// the version of the filter it has loaded.
#pragma once

#include "orvelle/version.h"
#include "platform/com.h"

namespace orvelle {

struct IMuxerVersion : IUnknown {
    // Copies the version, zero-terminated, into `buffer`, which has room for
    // at least MuxerVersionLength wide characters; E_INVALIDARG for null.
    virtual HRESULT STDMETHODCALLTYPE GetVersionString(WCHAR* buffer) = 0;

protected:
    ~IMuxerVersion() = default;
};

inline constexpr IID IID_IMuxerVersion = {0xC3F09A17, 0x5E2B, 0x4D86, {0xA1, 0x4F, 0x2B, 0x7E, 0x90, 0xD6, 0xC3, 0x48}};

// The wide literal of a narrow one given by a macro, expanded first.
#define ORVELLE_WIDE_TEXT(text) OLESTR(text)

// The project's version, as GetVersionString writes it.
inline constexpr WCHAR MuxerVersionText[] = ORVELLE_WIDE_TEXT(ORVELLE_VERSION_TEXT);
// Wide characters GetVersionString writes, the terminator included.
inline constexpr int MuxerVersionLength = sizeof(MuxerVersionText) / sizeof(WCHAR);

} // namespace orvelle
