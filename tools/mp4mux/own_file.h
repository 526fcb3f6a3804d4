// The calls on files of mp4mux's own: one created new (never one that
// exists), then moved over the destination or removed. Each system has its
// own source file for these.
#pragma once

#include <string>

namespace orvelle {

enum class OwnFileCreation {
    Created,
    NameTaken, // something of that name exists already: try another name
    Failed,
};

// Creates `path` as a new, empty file, failing when anything of that name
// exists (a link included); `problem` gets the system's reason on Failed.
OwnFileCreation CreateOwnFile(const std::string& path, std::string& problem);

// Moves the file at `own` over `destination` in one step (same folder);
// false with `problem` set when it cannot.
bool MoveOwnFileOver(const std::string& own, const std::string& destination, std::string& problem);

// Removes the file at `own`, which only mp4mux made.
void RemoveOwnFile(const std::string& own);

} // namespace orvelle
