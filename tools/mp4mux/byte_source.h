// Where the readers' bytes come from: an input file (input_file.h) or memory
// (tests and the fuzz target). Read is called from one thread at a time;
// Cancel from any.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

// Told when a Read begins and ends waiting for data: a live input that has
// none yet. Called on the reading thread.
class DataWaitObserver {
public:
    virtual void WaitingForData(bool waiting) = 0;

protected:
    ~DataWaitObserver() = default;
};

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Fills the front of `destination` with the next bytes of the stream and
    // returns how many, as soon as there are any: 0 at the end of the stream
    // (or once cancelled), nullopt when reading failed.
    virtual std::optional<size_t> Read(std::span<uint8_t> destination) = 0;

    // The stream ends here, for whoever reads it: a Read waiting for data
    // returns at once. Callable from any thread.
    void Cancel()
    {
        cancelled.store(true);
        WakeReader();
    }
    bool Cancelled() const { return cancelled.load(); }

    // Set while no Read is under way; null for no one.
    void ObserveWaits(DataWaitObserver* observer) { waitObserver = observer; }

protected:
    // Wakes a Read that waits for data; a source that never waits has
    // nothing to do.
    virtual void WakeReader() {}
    // For a Read that begins or ends waiting for data.
    void ReportWaiting(bool waiting)
    {
        if (waitObserver != nullptr) {
            waitObserver->WaitingForData(waiting);
        }
    }

private:
    std::atomic<bool> cancelled{false};
    DataWaitObserver* waitObserver = nullptr;
};

// Bytes already in memory, handed out in pieces of at most `chunkBytes` so
// that callers see the short reads a pipe or a slow disk gives.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const uint8_t> bytes, size_t chunkBytes = SIZE_MAX);

    std::optional<size_t> Read(std::span<uint8_t> destination) override;

private:
    std::span<const uint8_t> remaining;
    size_t chunkBytes;
};

} // namespace orvelle
