// An input named on the command line: a regular file, a FIFO, a pipe, a
// device, or "-" for standard input. It is read as data arrives: a Read
// returns what there is as soon as there is any, and waits (until Cancel)
// only while there is none. Opening never waits, not even for a FIFO without
// a writer yet. Each system has its own source file for this.
#pragma once

#include "tools/mp4mux/byte_source.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvelle {

// What "-" names.
inline constexpr const char* StandardInputName = "-";

// Whether `path` names the file that standard input reads (the same device
// and inode, or volume and file index): an output there would replace the
// input. False when either cannot be looked at.
bool IsBehindStandardInput(const std::string& path);

class InputFile final : public ByteSource {
public:
    InputFile();
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with `problem` set (the system's reason) when `path` cannot be
    // opened for reading, or names a folder. Called once.
    bool Open(const std::string& path, std::string& problem);
    // A regular file's size, for progress; 0 for anything else.
    uint64_t Size() const { return size; }

    std::optional<size_t> Read(std::span<uint8_t> destination) override;

private:
    void WakeReader() override;
    // Tells the end of a wait for data, if there was one, and gives `result`.
    std::optional<size_t> Waited(bool waiting, std::optional<size_t> result);

    struct System; // the system's handles
    std::unique_ptr<System> system;
    uint64_t size = 0;
};

} // namespace orvelle
