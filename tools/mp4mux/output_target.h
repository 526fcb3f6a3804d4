// Where mp4mux puts its file. The destination the user named is checked
// before anything is read (through a symbolic link, the link's target is the
// destination); the muxer writes a partial file of mp4mux's own beside it,
// which replaces the destination only once the recording is finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace orvelle {

struct OutputDestination {
    std::string path;    // where the finished file goes
    std::string problem; // why the destination is refused; empty when it is usable
};

// Follows `named` through symbolic links, once, and refuses a destination
// that exists and is not a regular file (a folder, a device, a FIFO, a
// socket): mp4mux never writes into those nor replaces them.
OutputDestination ResolveDestination(const std::string& named);

// Refuses `destination` (which `named` named) when it is one of `inputs`,
// the same file by another name included, or a file redirected to standard
// input given as "-": it would replace what is read. Empty names are none.
void RefuseAnInput(OutputDestination& destination, const std::string& named,
                   std::initializer_list<const std::string*> inputs);

// The partial file's name: "<destination>.<8 hex digits>.partial", beside
// the destination. The destination's own name is shortened (at a character's
// end, the hex digits kept) where the whole name would be longer than the
// file system takes or the whole path longer than the muxer takes
// (OutputPathMaxNameBytes); empty when the folder's path alone leaves no
// room.
std::string PartialFileName(const std::string& destination, uint32_t tag);

// The partial file beside a destination: made new (never one that exists)
// by Create, and removed at destruction unless it was moved over the
// destination or kept. Used from the application thread.
class PartialOutput {
public:
    PartialOutput() = default;
    ~PartialOutput();
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    // False with `problem` set (the system's reason) when no file can be made
    // beside `destination`.
    bool Create(const std::string& destination, std::string& problem);
    // Empty before Create.
    const std::string& Path() const { return path; }

    // Replaces the destination with the finished file; false with `problem`
    // set when it cannot, the partial file staying where it is.
    bool MoveOverDestination(std::string& problem);
    // Removes the file now; nothing happens once it has gone or been moved.
    void Remove();
    // Leaves the file where it is, no longer removed at destruction.
    void Keep() { owned = false; }

private:
    std::string destination;
    std::string path;
    bool owned = false; // the file at `path` is ours and still there
};

} // namespace orvelle
