// The interfaces through which an application names a sink filter's output
// file: IFileSinkFilter, and IFileSinkFilter2 with the file's mode.
#pragma once

#include "platform/com.h"
#include "platform/dshow_types.h"

#ifndef _WIN32
struct IFileSinkFilter : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* mediaType) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mediaType) = 0;

protected:
    ~IFileSinkFilter() = default;
};

struct IFileSinkFilter2 : IFileSinkFilter {
    virtual HRESULT STDMETHODCALLTYPE SetMode(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMode(DWORD* flags) = 0;

protected:
    ~IFileSinkFilter2() = default;
};

enum AM_FILESINK_FLAGS {
    AM_FILE_OVERWRITE = 0x1
};

inline constexpr IID IID_IFileSinkFilter = {
    0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr IID IID_IFileSinkFilter2 = {
    0x00855B90, 0xCE1B, 0x11D0, {0xBD, 0x4F, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
#endif
