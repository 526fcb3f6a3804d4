// A writer at the far end of a FIFO, as a live encoder is: it waits for the
// reader to open the FIFO, writes the pieces it is given one after the other
// as the reader takes them, and closes the FIFO (the end of the stream) when
// told to. It runs on a thread of its own and never blocks its owner.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace orvelle::test {

class FifoWriter {
public:
    // Makes the FIFO at `path` (removing what was there).
    explicit FifoWriter(std::filesystem::path path);
    // Gives up on what is not written yet, closes the FIFO and removes it.
    ~FifoWriter();
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    const std::filesystem::path& Path() const { return path; }

    // Queued after the pieces before it.
    void Write(std::vector<uint8_t> piece);
    // Closes the FIFO once every piece queued has been written.
    void Close();
    // Waits until every piece queued so far has gone into the FIFO (or, with
    // the reader gone, been given up); false when `seconds` pass first.
    bool Drained(double seconds);
    // Bytes that have gone into the FIFO.
    uint64_t Written();
    // Waits until every piece queued so far has gone into the FIFO and the
    // reader has taken all of it out again; false when `seconds` pass first.
    bool Read(double seconds);

private:
    void Run();
    bool OpenForWriting();
    void Send(const std::vector<uint8_t>& piece);

    std::filesystem::path path;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> pieces;
    bool closing = false;
    bool stopping = false;
    bool busy = false;
    uint64_t written = 0;
    int descriptor = -1;
    std::thread thread;
};

} // namespace orvelle::test
