// How the muxer is registered: its name and what the filter mapper learns of
// it.
#pragma once

#include "framework/filter_setup.h"

namespace orvelle {

// The muxer's friendly name, for the class key and the mapper entry alike.
inline constexpr WCHAR MuxerName[] = OLESTR("Orvelle MP4 Muxer");

// Two input pins, each taking every video and audio type of the core's
// stream type table. Graph building never picks the muxer by itself
// (MERIT_DO_NOT_USE): applications add it.
extern const FilterSetupRecord MuxerSetup;

} // namespace orvelle
