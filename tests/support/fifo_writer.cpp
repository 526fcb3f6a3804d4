/*
 * Feeds queued byte pieces into a named pipe from a background thread, at the pace of the reader.
 * The owner's calls and the thread share a queue and a few flags under one mutex, and one
 * condition variable signals changes in both directions. The thread first retries opening until a
 * reader appears, then takes pieces out one at a time and sends each with the mutex mostly free,
 * so queueing goes on during a slow write. Closing lets the queue run out first, whereas
 * destruction drops what is left.
 */
#include "tests/support/fifo_writer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvelle::test {
namespace {

constexpr int RetryMilliseconds = 10;

} // namespace

FifoWriter::FifoWriter(std::filesystem::path fifo) : path(std::move(fifo))
{
    // A reader that goes (a killed mp4mux) makes writes fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    // mkfifo fails on a path that exists, so a leftover from an earlier run has to go first.
    std::filesystem::remove(path);
    if (mkfifo(path.c_str(), 0644) != 0) {
        throw std::runtime_error("cannot make the FIFO " + path.string());
    }
    thread = std::thread([this] { Run(); });
}

FifoWriter::~FifoWriter()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
    if (descriptor >= 0) {
        close(descriptor);
    }
    std::error_code error;
    std::filesystem::remove(path, error);
}

void FifoWriter::Write(std::vector<uint8_t> piece)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        pieces.push_back(std::move(piece));
    }
    changed.notify_all();
}

void FifoWriter::Close()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    changed.notify_all();
}

bool FifoWriter::Drained(double seconds)
{
    std::unique_lock<std::mutex> guard(lock);
    // `busy` covers the piece that has left the queue but is still being sent; an empty queue
    // alone would report it as written too early.
    return changed.wait_for(guard, std::chrono::duration<double>(seconds),
                            [this] { return (pieces.empty() && !busy) || stopping; });
}

bool FifoWriter::Read(double seconds)
{
    // One deadline covers both waits: with 2 seconds given and 1.5 spent draining, about 0.5
    // remain for the reader to empty the pipe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    if (!Drained(seconds)) {
        return false;
    }
    for (;;) {
        int unread = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (descriptor < 0 || ioctl(descriptor, FIONREAD, &unread) != 0) {
                return descriptor < 0 && pieces.empty();
            }
        }
        if (unread == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(RetryMilliseconds));
    }
}

uint64_t FifoWriter::Written()
{
    std::lock_guard<std::mutex> guard(lock);
    return written;
}

// Without a reader, opening for writing fails (ENXIO) rather than waiting:
// the thread tries again until the reader comes or the writer is given up.
bool FifoWriter::OpenForWriting()
{
    for (;;) {
        descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            return true;
        }
        std::unique_lock<std::mutex> guard(lock);
        if (changed.wait_for(guard, std::chrono::milliseconds(RetryMilliseconds), [this] { return stopping; })) {
            return false;
        }
    }
}

void FifoWriter::Send(const std::vector<uint8_t>& piece)
{
    std::size_t sent = 0;
    while (sent < piece.size()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping) {
                return;
            }
        }
        // The short timeout brings the loop back to the `stopping` check even when a stalled
        // reader never makes room.
        pollfd watched{descriptor, POLLOUT, 0};
        if (poll(&watched, 1, RetryMilliseconds) <= 0) {
            continue;
        }
        // The descriptor is non-blocking, so a write may take only part of the piece. With 65536
        // bytes free, a piece of 100000 goes out as 65536 first, and `sent` makes the next write
        // start at the remaining 34464.
        const ssize_t count = write(descriptor, piece.data() + sent, piece.size() - sent);
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return; // the reader has gone
        }
        sent += static_cast<std::size_t>(count);
        std::lock_guard<std::mutex> guard(lock);
        written += static_cast<uint64_t>(count);
    }
}

void FifoWriter::Run()
{
    if (!OpenForWriting()) {
        return;
    }
    for (;;) {
        std::vector<uint8_t> piece;
        {
            std::unique_lock<std::mutex> guard(lock);
            busy = false;
            changed.notify_all();
            changed.wait(guard, [this] { return stopping || closing || !pieces.empty(); });
            // Stopping wins over queued pieces, closing does not. Leaving the loop releases this
            // guard, so the cleanup below can take the lock again.
            if (stopping || (pieces.empty() && closing)) {
                break;
            }
            piece = std::move(pieces.front());
            pieces.pop_front();
            busy = true;
        }
        Send(piece);
    }
    std::lock_guard<std::mutex> guard(lock);
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    busy = false;
    pieces.clear();
    changed.notify_all();
}

} // namespace orvelle::test
