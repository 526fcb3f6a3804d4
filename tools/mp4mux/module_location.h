// Where mp4mux finds the muxer module: the file that MP4MUX_FILTER_MODULE
// names, or else the module beside the mp4mux executable.
#pragma once

#include "tools/mp4mux/filter_module.h"

#include <optional>

namespace orvelle {

inline constexpr const char* ModuleVariable = "MP4MUX_FILTER_MODULE";

// Null when the executable's own path cannot be had (or the variable's value
// is not valid text).
std::optional<WideString> MuxerModulePath();

} // namespace orvelle
