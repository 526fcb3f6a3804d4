// The muxer's IPersistStream: its output settings, the file's name and mode,
// saved to and loaded from a stream, so that a saved graph names its file
// again when it is loaded.
#pragma once

#include "filter/output_settings.h"
#include "framework/forwarding_interface.h"
#include "orvelle/output_path_limit.h"
#include "platform/persistence.h"

#include <cstdint>

namespace orvelle {

// The layout, little-endian, version 1: the signature "OMux", the layout's
// version (16 bits), the name's length in bytes (16 bits), the mode (32
// bits), then the name in UTF-8 without a terminator. Nothing is read past
// it: a stream may hold more after it, such as the other filters of a graph.
//
// Load takes only what SetFileName and SetMode would: it checks the whole
// layout before it changes anything. Its refusals:
// - the stream ends inside the layout: HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
// - the stream does not begin with the signature: HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
// - another version of the layout: HRESULT_FROM_WIN32(ERROR_REVISION_MISMATCH);
// - a name longer than the limit, not valid UTF-8 or holding a zero, or a
//   mode other than 0 and AM_FILE_OVERWRITE: E_INVALIDARG;
// - the stream's own failures, unchanged.
//
// Thread rules: any thread, as OutputSettings allows; the stream is called
// with no lock held.
class PersistedSettings final : public ForwardingInterface<IPersistStream> {
public:
    static constexpr std::uint16_t LayoutVersion = 1;
    static constexpr ULONG HeaderBytes = 12;
    static constexpr ULONG MaxBytes = HeaderBytes + OutputPathMaxNameBytes;
    static constexpr HRESULT StreamEndsEarly = static_cast<HRESULT>(0x80070026);
    static constexpr HRESULT NotSettingsLayout = static_cast<HRESULT>(0x8007000D);
    static constexpr HRESULT OtherLayoutVersion = static_cast<HRESULT>(0x8007051A);

    // `owner` is the object whose interface this is, `classId` its class.
    PersistedSettings(ComObject* owner, REFCLSID classId, OutputSettings& settings);

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classIdOut) override;
    // IPersistStream. IsDirty: S_OK when a name or a mode was set since the
    // last Save that cleared it, or Load; S_FALSE otherwise.
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
    // STG_E_MEDIUMFULL when the stream takes fewer bytes than given.
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;

private:
    const CLSID classId;
    OutputSettings& settings;
};

} // namespace orvelle
