#include "tests/support/run_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvelle::test {
namespace {

constexpr int NameAttempts = 100;

class OwnFolder {
public:
    // GoogleTest's record of the tests is made first, so that it is still
    // there when this folder goes at exit.
    OwnFolder() : tests(*::testing::UnitTest::GetInstance())
    {
        const std::filesystem::path parent = ORVELLE_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(parent);
        std::random_device random;
        // Another run may draw the same name; only one of them makes the folder.
        for (int attempt = 0; attempt < NameAttempts; ++attempt) {
            path = parent / ("run-" + std::to_string(random()));
            if (std::filesystem::create_directory(path)) {
                return;
            }
        }
        throw std::runtime_error("no free name for a run folder in " + parent.string());
    }
    ~OwnFolder()
    {
        std::error_code error;
        if (tests.Passed() || std::filesystem::is_empty(path, error)) {
            std::filesystem::remove_all(path, error);
        } else {
            std::fprintf(stderr, "The files of this run are kept in %s\n", path.string().c_str());
        }
    }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    const ::testing::UnitTest& tests;
    std::filesystem::path path;
};

} // namespace

const std::filesystem::path& RunFolder()
{
    static const OwnFolder folder;
    return folder.path;
}

} // namespace orvelle::test
