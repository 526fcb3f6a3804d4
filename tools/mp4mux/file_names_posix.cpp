#include "tools/mp4mux/file_names.h"

#include "tools/mp4mux/system_error_text.h"

#include <cerrno>

#include <unistd.h>

namespace orvelle {
namespace {

// What Linux's file systems take, for a folder that cannot be asked.
constexpr std::size_t CommonNameMax = 255;

} // namespace

std::size_t NameStart(std::string_view path)
{
    const std::size_t separator = path.rfind('/');
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::size_t LongestNameIn(const std::string& folder)
{
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : CommonNameMax;
}

std::size_t NameLength(std::string_view name)
{
    return name.size();
}

std::string NameTooLongText()
{
    return SystemErrorText(ENAMETOOLONG);
}

} // namespace orvelle
