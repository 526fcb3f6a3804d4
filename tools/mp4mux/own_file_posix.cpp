#include "tools/mp4mux/own_file.h"

#include "tools/mp4mux/system_error_text.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace orvelle {

OwnFileCreation CreateOwnFile(const std::string& path, std::string& problem)
{
    // O_EXCL also refuses a symbolic link of that name, dangling or not.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        if (errno == EEXIST) {
            return OwnFileCreation::NameTaken;
        }
        problem = SystemErrorText(static_cast<unsigned long>(errno));
        return OwnFileCreation::Failed;
    }
    close(descriptor);
    return OwnFileCreation::Created;
}

bool MoveOwnFileOver(const std::string& own, const std::string& destination, std::string& problem)
{
    if (std::rename(own.c_str(), destination.c_str()) != 0) {
        problem = SystemErrorText(static_cast<unsigned long>(errno));
        return false;
    }
    return true;
}

void RemoveOwnFile(const std::string& own)
{
    unlink(own.c_str());
}

} // namespace orvelle
