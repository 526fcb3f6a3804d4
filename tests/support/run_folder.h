// The folder that one run of a test program writes its files in, so that two
// runs of the same suite at once never write to the same files.
#pragma once

#include <filesystem>

namespace orvelle::test {

// Made on first use in the build tree's test output folder, under a name no
// other run holds. It goes when the program ends with every test passed, or
// with nothing in it; a failed run's files stay for a look, and the program
// says where.
const std::filesystem::path& RunFolder();

} // namespace orvelle::test
