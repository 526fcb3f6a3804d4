/*
 * Gathers small appends in memory and passes them to the device in order, with writtenEnd as the
 * offset where the first buffered byte will land. Positioned writes, syncs and the close flush
 * first, so they act on everything appended so far. A short or failed device write sets failed,
 * which stops all writing until TruncateTo cuts the file at or before writtenEnd. Open must come
 * before any call that reaches the device.
 */
#include "mp4/src/output_file.h"

#include <cstring>
#include <new>

namespace orvelle::mp4 {

std::unique_ptr<OutputFile> OutputFile::Allocate()
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[BufferSize]);
    if (!buffer) {
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(new (std::nothrow) OutputFile(std::move(buffer)));
}

OutputFile::OutputFile(std::unique_ptr<uint8_t[]> buffer) : buffer(std::move(buffer)) {}

OutputFile::~OutputFile()
{
    if (device) {
        device->Close();
    }
}

void OutputFile::Open(std::unique_ptr<FileDevice> opened)
{
    device = std::move(opened);
}

bool OutputFile::WriteThrough(const uint8_t* bytes, size_t count)
{
    const size_t written = device->WriteAt(writtenEnd, std::span<const uint8_t>(bytes, count));
    writtenEnd += written;
    if (written != count) {
        failed = true;
    }
    return !failed;
}

bool OutputFile::Flush()
{
    if (failed) {
        return false;
    }
    const uint64_t startedAt = writtenEnd;
    const size_t pending = buffered;
    buffered = 0;
    if (pending == 0 || WriteThrough(buffer.get(), pending)) {
        return true;
    }
    // Keep what did not reach the file, so that End() stays the logical end.
    const auto written = static_cast<size_t>(writtenEnd - startedAt);
    // With 1000 bytes pending and 600 written, the last 400 move to the front and End() is
    // unchanged.
    std::memmove(buffer.get(), buffer.get() + written, pending - written);
    buffered = pending - written;
    return false;
}

bool OutputFile::Sync()
{
    if (!Flush() || !device->Sync()) {
        failed = true;
        return false;
    }
    return true;
}

bool OutputFile::Append(std::span<const uint8_t> bytes)
{
    if (failed) {
        return false;
    }
    if (bytes.empty()) {
        return true; // an empty sample may come without a pointer
    }
    if (bytes.size() < WriteThroughSize && bytes.size() <= BufferSize - buffered) {
        std::memcpy(buffer.get() + buffered, bytes.data(), bytes.size());
        buffered += bytes.size();
        return true;
    }
    if (!Flush()) {
        return false;
    }
    // The buffer is empty here, so writing directly keeps the order. If the write falls short, the
    // rest is not kept, and End() covers only what arrived.
    if (bytes.size() >= WriteThroughSize) {
        return WriteThrough(bytes.data(), bytes.size());
    }
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    buffered = bytes.size();
    return true;
}

bool OutputFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes)
{
    // Subtracting, rather than adding offset and size, cannot overflow.
    if (!Flush() || offset > writtenEnd || bytes.size() > writtenEnd - offset) {
        return false;
    }
    if (device->WriteAt(offset, bytes) != bytes.size()) {
        failed = true;
        return false;
    }
    return true;
}

bool OutputFile::TruncateTo(uint64_t size)
{
    if (size > End()) {
        return false;
    }
    // The cut falls within the buffer, so the device is not touched: with writtenEnd 1000 and 300
    // buffered, a cut to 1100 keeps 100.
    if (!failed && size >= writtenEnd) {
        buffered = static_cast<size_t>(size - writtenEnd);
        return true;
    }
    if (size > writtenEnd) {
        return false; // those bytes never reached the file
    }
    buffered = 0;
    if (!device->Truncate(size)) {
        failed = true;
        return false;
    }
    writtenEnd = size;
    failed = false;
    return true;
}

bool OutputFile::Close()
{
    const bool flushed = Flush();
    const bool closed = device->Close();
    // Leaves the destructor nothing to close again.
    device.reset();
    return flushed && closed;
}

} // namespace orvelle::mp4
