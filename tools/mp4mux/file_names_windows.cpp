#include "tools/mp4mux/file_names.h"

#include "platform/windows_sdk.h"
#include "tools/mp4mux/system_error_text.h"

namespace orvelle {
namespace {

// NTFS, exFAT and FAT's long names all take 255 UTF-16 units.
constexpr std::size_t ComponentUnits = 255;

} // namespace

std::size_t NameStart(std::string_view path)
{
    // A drive's colon ends a folder too: "C:name" lies in C:'s current folder.
    const std::size_t separator = path.find_last_of("/\\:");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::size_t LongestNameIn(const std::string&)
{
    return ComponentUnits;
}

std::size_t NameLength(std::string_view name)
{
    // A four-byte UTF-8 sequence is a surrogate pair; any other one unit.
    std::size_t units = 0;
    for (const char byte : name) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value & 0xC0) != 0x80) {
            units += value >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

std::string NameTooLongText()
{
    return SystemErrorText(ERROR_FILENAME_EXCED_RANGE);
}

} // namespace orvelle
