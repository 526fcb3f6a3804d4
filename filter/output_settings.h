// What the application sets of the output through IFileSinkFilter2, and
// saves and restores through IPersistStream: the file's name and its mode.
#pragma once

#include "filter/output_path.h"
#include "platform/dshow_interfaces.h"
#include "platform/sync.h"

#include <cstdint>

namespace orvelle {

// Both modes replace the whole file: the recording's file holds the
// recording alone, whatever was at its path before. The mode is kept for
// the application to read back and to save.
//
// Thread rules: any thread may call any method. One lock of its own guards
// the mode and the count of changes, taken before the name's own; nothing
// else is called under it.
class OutputSettings {
public:
    // The settings at one moment, for saving them.
    struct Snapshot {
        OutputPath::Utf8Text fileName{};
        DWORD mode = 0;
        std::uint64_t change = 0;
    };

    OutputSettings() = default;
    OutputSettings(const OutputSettings&) = delete;
    OutputSettings& operator=(const OutputSettings&) = delete;

    // 0 and AM_FILE_OVERWRITE.
    static bool IsMode(DWORD flags) { return flags == 0 || flags == AM_FILE_OVERWRITE; }

    // OutputPath's checks and answers.
    HRESULT SetFileName(LPCOLESTR name);
    HRESULT CopyFileName(LPOLESTR* name) const { return fileName.CopyWide(name); }
    OutputPath::Utf8Text FileNameUtf8() const { return fileName.Utf8(); }
    // E_INVALIDARG, the mode unchanged, for flags other than IsMode's.
    HRESULT SetMode(DWORD flags);
    // E_POINTER for null.
    HRESULT GetMode(DWORD* flags) const;

    // Whether a name or a mode was set since the settings were last saved
    // or restored (a new object has nothing to save).
    bool IsDirty() const;
    Snapshot Current() const;
    // `saved` was written: the settings are clean unless they changed since.
    void MarkSaved(const Snapshot& saved);
    // Sets both with the checks of SetFileName and SetMode, or neither; an
    // empty name is no name, as before any SetFileName. Clean afterwards.
    HRESULT Restore(LPCOLESTR name, DWORD mode);

private:
    mutable CriticalSection lock;
    OutputPath fileName;
    DWORD mode = 0;
    // Counts the changes; the settings are dirty while it differs from the
    // count last saved or restored.
    std::uint64_t change = 0;
    std::uint64_t savedChange = 0;
};

} // namespace orvelle
