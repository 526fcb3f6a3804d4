// The application guide's example of recording with the muxer, for the
// programs that run it (examples/record_graph.cpp).
#pragma once

#include <dshow.h>

// Adds the muxer to `graph`, which holds the application's encoders, has it
// write `path`, joins `videoOutput` (an H.264 encoder's output pin) and
// `audioOutput` (an AAC encoder's) to its input pins, runs the graph until
// the muxer has finished the file, and stops it. S_OK when the file is
// complete; the muxer's EC_ERRORABORT reason, a failed step's HRESULT, or
// E_ABORT when the recording did not end within `timeoutMs`.
HRESULT RecordToMp4(IGraphBuilder* graph, IPin* videoOutput, IPin* audioOutput, LPCWSTR path, DWORD timeoutMs);
