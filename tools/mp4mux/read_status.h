// What a reader's Read call gives back.
#pragma once

namespace orvelle {

enum class ReadStatus {
    Ready,  // the out-parameter holds the next unit
    End,    // the stream ended cleanly
    Failed, // the stream is unusable; the reader's Error() says why and where
};

} // namespace orvelle
