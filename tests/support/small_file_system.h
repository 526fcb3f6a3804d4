// A real file system of a chosen size (a tmpfs mounted for the test), for
// checking what a writer does when the disk fills up. Mounting needs root;
// elsewhere Mounted() is false and Problem() says why, for GTEST_SKIP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvelle::test {

class SmallFileSystem {
public:
    explicit SmallFileSystem(uint64_t bytes);
    ~SmallFileSystem(); // unmounts and removes the mount point
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted; }
    const std::string& Problem() const { return problem; }
    const std::filesystem::path& Path() const { return mountPoint; }
    uint64_t FreeBytes() const;

private:
    std::filesystem::path mountPoint;
    bool mounted = false;
    std::string problem;
};

} // namespace orvelle::test
