#include "tools/mp4mux/input_file.h"

#include "tools/mp4mux/system_error_text.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvelle {

// A FIFO is opened without waiting for its writer and then read only once
// poll says so: read would take a FIFO that has had no writer yet for one
// that has ended. Regular files are read straight away; they never wait.
struct InputFile::System {
    int descriptor = -1;
    bool ownDescriptor = false;
    bool waitsForData = false; // anything but a regular file or a block device
    int wake[2] = {-1, -1};    // a pipe: a byte in it wakes the reader

    ~System()
    {
        if (ownDescriptor) {
            close(descriptor);
        }
        for (const int end : wake) {
            if (end >= 0) {
                close(end);
            }
        }
    }
};

bool IsBehindStandardInput(const std::string& path)
{
    struct stat input {};
    struct stat named {};
    return fstat(STDIN_FILENO, &input) == 0 && stat(path.c_str(), &named) == 0 && input.st_dev == named.st_dev &&
           input.st_ino == named.st_ino;
}

InputFile::InputFile() : system(std::make_unique<System>()) {}

InputFile::~InputFile() = default;

bool InputFile::Open(const std::string& path, std::string& problem)
{
    if (path == StandardInputName) {
        system->descriptor = STDIN_FILENO;
    } else {
        system->descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (system->descriptor < 0) {
            problem = SystemErrorText(static_cast<unsigned long>(errno));
            return false;
        }
        system->ownDescriptor = true;
    }
    struct stat status {};
    if (fstat(system->descriptor, &status) != 0) {
        problem = SystemErrorText(static_cast<unsigned long>(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        problem = "is a directory";
        return false;
    }
    system->waitsForData = !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode);
    size = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
    if (system->waitsForData && pipe2(system->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        problem = SystemErrorText(static_cast<unsigned long>(errno));
        return false;
    }
    return true;
}

std::optional<size_t> InputFile::Read(std::span<uint8_t> destination)
{
    bool waiting = false;
    for (;;) {
        if (Cancelled()) {
            break;
        }
        if (system->waitsForData) {
            pollfd watched[] = {{system->descriptor, POLLIN, 0}, {system->wake[0], POLLIN, 0}};
            // A look first, so that the wait that follows is known and told.
            int ready = poll(watched, 2, 0);
            if (ready == 0) {
                if (!waiting) {
                    ReportWaiting(true);
                    waiting = true;
                }
                ready = poll(watched, 2, -1);
            }
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return Waited(waiting, std::nullopt);
            }
            if (watched[1].revents != 0 || watched[0].revents == 0) {
                continue; // woken to look at the cancel flag, or nothing yet
            }
        }
        const ssize_t count = read(system->descriptor, destination.data(), destination.size());
        if (count >= 0) {
            return Waited(waiting, static_cast<size_t>(count));
        }
        if (errno != EINTR && errno != EAGAIN) {
            return Waited(waiting, std::nullopt);
        }
    }
    return Waited(waiting, 0);
}

std::optional<size_t> InputFile::Waited(bool waiting, std::optional<size_t> result)
{
    if (waiting) {
        ReportWaiting(false);
    }
    return result;
}

void InputFile::WakeReader()
{
    if (system->wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(system->wake[1], &byte, 1);
    }
}

} // namespace orvelle
