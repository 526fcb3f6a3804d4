// A stream over bytes in memory for the persistence tests: it reads from its
// position on and appends what is written, and can be made to fail or to take
// fewer bytes than it is given.
#pragma once

#include "tests/framework/com_fakes.h"
#include "tests/support/bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvelle::test {

class MemoryStream final : public FakeObject<IStream> {
public:
    explicit MemoryStream(Bytes content = {}) : bytes(std::move(content)) {}

    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG count, ULONG* read) override
    {
        // A set failure is returned before anything changes: the position stays and the count is
        // not written.
        if (FAILED(readResult)) {
            return readResult;
        }
        // The subtraction is unsigned, so position must never exceed the size of bytes. Read keeps
        // to that by itself, but code that sets the position or shortens the bytes must do so too.
        // With 10 bytes and position 8, a request for 4 takes 2 and still returns S_OK, so only
        // the count shows a short read.
        const std::size_t taken = std::min<std::size_t>(count, bytes.size() - position);
        if (taken > 0) {
            std::memcpy(into, bytes.data() + position, taken);
        }
        position += taken;
        *read = static_cast<ULONG>(taken);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* from, ULONG count, ULONG* written) override
    {
        if (FAILED(writeResult)) {
            return writeResult;
        }
        // With room for 3, a write of 8 adds the first 3 bytes, reports 3 and returns S_OK. The
        // next write then adds none.
        const std::size_t taken = std::min<std::size_t>(count, writeRoom);
        const auto* begin = static_cast<const std::uint8_t*>(from);
        // Writes go to the end wherever position stands and do not move it, so a later Read can
        // reach them.
        bytes.insert(bytes.end(), begin, begin + taken);
        writeRoom -= taken;
        *written = static_cast<ULONG>(taken);
        return S_OK;
    }
    // The stream cannot be rewound through the interface; reading again means setting position
    // directly.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

    Bytes bytes;
    std::size_t position = 0;
    HRESULT readResult = S_OK;
    HRESULT writeResult = S_OK;
    // Bytes that writes may still add.
    std::size_t writeRoom = std::numeric_limits<std::size_t>::max();
};

} // namespace orvelle::test
