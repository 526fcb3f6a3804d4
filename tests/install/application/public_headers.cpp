// Every public header, built from the install alone.
#include <orvelle/abort_codes.h>
#include <orvelle/muxer_class_id.h>
#include <orvelle/muxer_version.h>
#include <orvelle/output_path_limit.h>

static_assert(orvelle::MuxerVersionLength > 1);
