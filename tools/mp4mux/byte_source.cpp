#include "tools/mp4mux/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace orvelle {

FileByteSource::~FileByteSource()
{
    if (file != nullptr) {
        std::fclose(file);
    }
}

bool FileByteSource::Open(const std::string& path, std::string& problem)
{
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
        size = 0;
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        problem = "is a directory";
        return false;
    }
    file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        problem = std::strerror(errno);
        return false;
    }
    // The readers ask for large blocks; a stdio buffer would only add a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    size = error ? 0 : bytes;
    return true;
}

std::optional<size_t> FileByteSource::Read(std::span<uint8_t> destination)
{
    if (file == nullptr) {
        return std::nullopt;
    }
    const size_t count = std::fread(destination.data(), 1, destination.size(), file);
    if (count < destination.size() && std::ferror(file) != 0) {
        return std::nullopt;
    }
    return count;
}

MemoryByteSource::MemoryByteSource(std::span<const uint8_t> bytes, size_t chunkBytes)
    : remaining(bytes), chunkBytes(std::max<size_t>(chunkBytes, 1))
{}

std::optional<size_t> MemoryByteSource::Read(std::span<uint8_t> destination)
{
    const size_t count = std::min({destination.size(), remaining.size(), chunkBytes});
    std::copy_n(remaining.begin(), count, destination.begin());
    remaining = remaining.subspan(count);
    return count;
}

} // namespace orvelle
