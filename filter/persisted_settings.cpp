/*
 * Turns the output settings into a small byte layout and back. Save takes one snapshot, builds the
 * whole layout in a local buffer and writes it with a single call. Load reads header and name in
 * steps, checking each before the next, and hands the result to OutputSettings::Restore only at
 * the end. The settings' lock is therefore not held during stream calls.
 */
#include "filter/persisted_settings.h"

#include "platform/hresult_checks.h"
#include "platform/strings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace orvelle {

namespace {

constexpr std::array<BYTE, 4> Signature = {'O', 'M', 'u', 'x'};
// Where the fields lie in the header. Load reads it a step at a time, so
// that a stream not ours or of another version is told apart from one cut
// short.
constexpr std::size_t VersionAt = Signature.size();
// With the four signature bytes first, the version lies at 4, the name's length at 6, the mode at
// 8 and the name from 12.
constexpr std::size_t NameLengthAt = VersionAt + 2;
constexpr std::size_t ModeAt = NameLengthAt + 2;

static_assert(PersistedSettings::HeaderBytes == ModeAt + 4);
static_assert(OutputPathMaxNameBytes <= 0xFFFF, "the name's length has 16 bits");

// Shifts fix the byte order whatever the machine's own: 0x0102 stored in 2 bytes becomes 02 01.
void StoreLittleEndian(BYTE* at, std::uint32_t value, std::size_t bytes)
{
    for (std::size_t index = 0; index < bytes; ++index) {
        at[index] = static_cast<BYTE>(value >> (8 * index));
    }
}

std::uint32_t LoadLittleEndian(const BYTE* at, std::size_t bytes)
{
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < bytes; ++index) {
        value |= std::uint32_t{at[index]} << (8 * index);
    }
    return value;
}

// All of `bytes` from the stream, or why not.
HRESULT ReadExactly(IStream& stream, std::span<BYTE> bytes)
{
    // An empty name has no bytes to read, so the stream is not called for it.
    if (bytes.empty()) {
        return S_OK;
    }
    ULONG read = 0;
    RETURN_IF_FAILED(stream.Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read));
    // A stream may report success for a short read, so the count decides, not the result code
    // alone.
    return read == bytes.size() ? S_OK : PersistedSettings::StreamEndsEarly;
}

} // namespace

PersistedSettings::PersistedSettings(ComObject* owner, REFCLSID classId, OutputSettings& settings)
    : ForwardingInterface<IPersistStream>(owner), classId(classId), settings(settings)
{}

HRESULT PersistedSettings::GetClassID(CLSID* classIdOut)
{
    if (classIdOut == nullptr) {
        return E_POINTER;
    }
    *classIdOut = classId;
    return S_OK;
}

HRESULT PersistedSettings::IsDirty()
{
    return settings.IsDirty() ? S_OK : S_FALSE;
}

HRESULT PersistedSettings::Load(IStream* stream)
{
    if (stream == nullptr) {
        return E_POINTER;
    }
    std::array<BYTE, HeaderBytes> header{};
    const std::span<BYTE> fields(header);
    // Only the signature is read at first: a short stream of other content is then refused as not
    // ours, not as cut short.
    RETURN_IF_FAILED(ReadExactly(*stream, fields.first(VersionAt)));
    if (!std::equal(Signature.begin(), Signature.end(), header.begin())) {
        return NotSettingsLayout;
    }
    RETURN_IF_FAILED(ReadExactly(*stream, fields.subspan(VersionAt, NameLengthAt - VersionAt)));
    if (LoadLittleEndian(&header[VersionAt], 2) != LayoutVersion) {
        return OtherLayoutVersion;
    }
    RETURN_IF_FAILED(ReadExactly(*stream, fields.subspan(NameLengthAt)));
    const std::uint32_t nameBytes = LoadLittleEndian(&header[NameLengthAt], 2);
    const DWORD mode = LoadLittleEndian(&header[ModeAt], 4);
    // The length must be checked before it is used below: it sizes the part of the fixed buffer
    // that the stream fills.
    if (nameBytes > OutputPathMaxNameBytes || !OutputSettings::IsMode(mode)) {
        return E_INVALIDARG;
    }
    std::array<BYTE, OutputPathMaxNameBytes> utf8{};
    RETURN_IF_FAILED(ReadExactly(*stream, std::span(utf8).first(nameBytes)));
    // A zero would end the name early: another file than the one saved.
    if (std::memchr(utf8.data(), 0, nameBytes) != nullptr) {
        return E_INVALIDARG;
    }
    // A UTF-8 byte never gives more than one UTF-16 unit; the rest stays zero.
    std::array<WCHAR, OutputPathMaxBytes> name{};
    // The conversion fails when given a length of zero, so an empty name skips it and `name` stays
    // all zeros, which Restore takes as no name.
    if (nameBytes > 0 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(utf8.data()),
                                             static_cast<int>(nameBytes), name.data(), OutputPathMaxNameBytes) == 0) {
        return E_INVALIDARG;
    }
    return settings.Restore(name.data(), mode);
}

HRESULT PersistedSettings::Save(IStream* stream, BOOL clearDirty)
{
    if (stream == nullptr) {
        return E_POINTER;
    }
    const OutputSettings::Snapshot current = settings.Current();
    const std::size_t nameBytes = std::strlen(current.fileName.data());
    std::array<BYTE, MaxBytes> layout{};
    std::copy(Signature.begin(), Signature.end(), layout.begin());
    StoreLittleEndian(&layout[VersionAt], LayoutVersion, 2);
    StoreLittleEndian(&layout[NameLengthAt], static_cast<std::uint32_t>(nameBytes), 2);
    StoreLittleEndian(&layout[ModeAt], current.mode, 4);
    std::memcpy(&layout[HeaderBytes], current.fileName.data(), nameBytes);

    const auto size = static_cast<ULONG>(HeaderBytes + nameBytes);
    ULONG written = 0;
    RETURN_IF_FAILED(stream->Write(layout.data(), size, &written));
    // A successful Write may still take fewer bytes; returning here keeps the settings dirty,
    // since the saved copy is incomplete.
    if (written != size) {
        return STG_E_MEDIUMFULL;
    }
    // Passes the snapshot that was written, so a name or mode set during the Write still counts as
    // unsaved.
    if (clearDirty) {
        settings.MarkSaved(current);
    }
    return S_OK;
}

HRESULT PersistedSettings::GetSizeMax(ULARGE_INTEGER* size)
{
    if (size == nullptr) {
        return E_POINTER;
    }
    // The bound for the longest name allowed, not the size of the present one, so it holds even if
    // the name changes before Save.
    size->QuadPart = MaxBytes;
    return S_OK;
}

} // namespace orvelle
