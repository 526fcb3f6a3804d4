#include "tools/mp4mux/own_file.h"

#include "tools/mp4mux/system_error_text.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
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
    // A file that is replaced keeps who may read and write it: a private
    // recording must not become readable to all by being recorded again.
    struct stat replaced {};
    if (stat(destination.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode) &&
        chmod(own.c_str(), replaced.st_mode & 07777) != 0) {
        problem = SystemErrorText(static_cast<unsigned long>(errno));
        return false;
    }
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
