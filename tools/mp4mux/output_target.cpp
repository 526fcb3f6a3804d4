/*
 * Picks the file to write and keeps unfinished output apart from it. ResolveDestination and
 * RefuseAnInput come first and report a refusal through the destination's `problem`.
 * PartialOutput::Create then makes a file beside the resolved path, trying names from
 * PartialFileName until one is free, and MoveOverDestination puts it in place. The `owned` flag
 * ties the class together: while it is set, Remove and the destructor delete the file at `path`.
 */
#include "tools/mp4mux/output_target.h"

#include "orvelle/output_path_limit.h"
#include "tools/mp4mux/file_names.h"
#include "tools/mp4mux/input_file.h"
#include "tools/mp4mux/own_file.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>

namespace orvelle {
namespace {

namespace fs = std::filesystem;

// As many links as a path lookup of the system follows before it gives up.
constexpr int MostLinksFollowed = 40;
// Bounds the search in Create, which ends with an error when this many names are taken.
constexpr int NameAttempts = 100;

const char* DescribeKind(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return "is a folder";
    case fs::file_type::fifo:
        return "is a FIFO";
    case fs::file_type::socket:
        return "is a socket";
    case fs::file_type::character:
        return "is a character device";
    case fs::file_type::block:
        return "is a block device";
    default:
        return "is not a regular file";
    }
}

// The end of the last whole UTF-8 character within the first `bytes` of `text`.
std::size_t CharacterEnd(std::string_view text, std::size_t bytes)
{
    // A byte of the form 10xxxxxx continues a character, so a cut before it would split one. For
    // "aé" (61 C3 A9) and 2 bytes, A9 is such a byte and the result is 1. A cut at the text's end
    // is returned unchanged.
    while (bytes > 0 && bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) {
        --bytes;
    }
    return bytes;
}

uint32_t FirstTag()
{
    // random_device may throw where it has no source. The clock will do instead, because
    // CreateOwnFile refuses a taken name and uniqueness does not rest on the tag.
    try {
        return std::random_device()();
    } catch (const std::exception&) {
        return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

} // namespace

OutputDestination ResolveDestination(const std::string& named)
{
    fs::path path(named);
    std::error_code error;
    for (int links = 0;; ++links) {
        const fs::file_status status = fs::symlink_status(path, error);
        // Tested before `error`, which may be set for a missing file too. A missing file is a
        // usable destination, also at the end of a dangling link.
        if (status.type() == fs::file_type::not_found) {
            return {path.string(), {}};
        }
        if (error) {
            return {path.string(), named + ": cannot be examined: " + error.message()};
        }
        if (status.type() == fs::file_type::regular) {
            return {path.string(), {}};
        }
        if (status.type() != fs::file_type::symlink) {
            return {path.string(), named + ": " + DescribeKind(status.type()) +
                                       ", not a regular file; mp4mux writes only regular files"};
        }
        // Ends a cycle of links: 40 are followed and the next one is refused.
        if (links == MostLinksFollowed) {
            return {path.string(), named + ": too many levels of symbolic links"};
        }
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            return {path.string(), named + ": the symbolic link cannot be read: " + error.message()};
        }
        // A relative target counts from the link's own folder: /v/out.mp4 linking to new/a.mp4
        // leads to /v/new/a.mp4.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
}

void RefuseAnInput(OutputDestination& destination, const std::string& named,
                   std::initializer_list<const std::string*> inputs)
{
    // The first refusal stands, one from ResolveDestination included. fs::equivalent compares the
    // files rather than their names, and gives false when the destination does not exist yet.
    for (const std::string* input : inputs) {
        std::error_code error;
        if (!destination.problem.empty()) {
            return;
        }
        // Standard input may be a file redirected from the output's place.
        if (*input == StandardInputName && IsBehindStandardInput(destination.path)) {
            destination.problem = named + ": the output would overwrite the input - (standard input)";
        } else if (!input->empty() && *input != StandardInputName && fs::equivalent(*input, destination.path, error)) {
            destination.problem = named + ": the output would overwrite the input " + *input;
        }
    }
}

std::string PartialFileName(const std::string& destination, uint32_t tag)
{
    char suffixText[32];
    std::snprintf(suffixText, sizeof(suffixText), ".%08x.partial", static_cast<unsigned>(tag));
    const std::string_view suffix = suffixText;
    const std::size_t nameStart = NameStart(destination);
    const std::string_view folder = std::string_view(destination).substr(0, nameStart);
    const std::string_view name = std::string_view(destination).substr(nameStart);
    constexpr auto longestPath = static_cast<std::size_t>(OutputPathMaxNameBytes);
    // Also keeps the unsigned subtraction below from wrapping round to a huge length.
    if (folder.size() + suffix.size() > longestPath) {
        return {};
    }
    const std::size_t longestName = LongestNameIn(std::string(folder));
    std::size_t kept = CharacterEnd(name, std::min(name.size(), longestPath - folder.size() - suffix.size()));
    // Starting from kept - 1 drops one whole character per turn: "aé" goes from 3 bytes to 1. At 0
    // the file name is the suffix alone.
    while (kept > 0 && NameLength(name.substr(0, kept)) + NameLength(suffix) > longestName) {
        kept = CharacterEnd(name, kept - 1);
    }
    return std::string(folder).append(name.substr(0, kept)).append(suffix);
}

PartialOutput::~PartialOutput()
{
    Remove();
}

bool PartialOutput::Create(const std::string& destinationPath, std::string& problem)
{
    // A file from an earlier Create goes first, since `path` is about to name another one.
    Remove();
    // An odd step visits every tag before any comes again.
    uint32_t tag = FirstTag();
    for (int attempt = 0; attempt < NameAttempts; ++attempt, tag += 0x9E3779B9u) {
        const std::string candidate = PartialFileName(destinationPath, tag);
        switch (CreateOwnFile(candidate, problem)) {
        case OwnFileCreation::Created:
            destination = destinationPath;
            path = candidate;
            owned = true;
            return true;
        case OwnFileCreation::NameTaken:
            break;
        case OwnFileCreation::Failed:
            return false;
        }
    }
    problem = "every name tried beside it is taken";
    return false;
}

bool PartialOutput::MoveOverDestination(std::string& problem)
{
    // On failure `owned` stays set, so the destructor still removes the partial file unless the
    // caller calls Keep.
    if (!owned || !MoveOwnFileOver(path, destination, problem)) {
        return false;
    }
    owned = false;
    return true;
}

void PartialOutput::Remove()
{
    if (owned) {
        RemoveOwnFile(path);
        owned = false;
    }
}

} // namespace orvelle
