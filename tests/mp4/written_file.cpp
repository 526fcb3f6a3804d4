/*
 * Logs what a recording does to its file and rebuilds file contents from that log.
 * CreateLoggedFile puts a LoggingDevice between the recording and the real file; the device keeps
 * a reference to the caller's vector, which must therefore outlive the handle. FileAfter replays
 * the start of a log, and OperationsThroughShown finds how far to replay. PowerCutStates replays
 * up to both ends of each stretch between syncs and mixes pages of the two results.
 */
#include "tests/mp4/written_file.h"

#include "mp4/src/handle_registry.h"
#include "mp4/src/mp4_file.h"

#include <algorithm>
#include <set>

namespace orvelle::test {

MP4FileHandle CreateLoggedFile(const std::filesystem::path& path, uint32_t flags, std::vector<FileOperation>& log,
                               std::chrono::steady_clock::time_point (*now)())
{
    std::unique_ptr<mp4::FileDevice> file = mp4::CreateFileDevice(path.string().c_str());
    if (!file) {
        return MP4_INVALID_FILE_HANDLE;
    }
    std::unique_ptr<mp4::Mp4File> recording =
        mp4::Mp4File::Create(std::make_unique<LoggingDevice>(std::move(file), log), flags, now);
    return recording ? mp4::RegisterFile(std::move(recording)) : MP4_INVALID_FILE_HANDLE;
}

// Only a write of exactly 8 bytes counts, so a header written together with its payload is not
// seen. The size test also has to come before the type is read from bytes 4 to 7.
bool Shows(const FileOperation& operation, std::string_view type, uint64_t from)
{
    return operation.kind == FileOperation::Kind::Write && operation.bytes.size() == 8 && operation.offset >= from &&
           std::string_view(reinterpret_cast<const char*>(operation.bytes.data()) + 4, 4) == type;
}

// Gives a count of operations, not an index, so it can go straight to FileAfter: a header found at
// log[4] gives 5. A `count` of 0 is never reached and gives 0.
size_t OperationsThroughShown(const std::vector<FileOperation>& log, std::string_view type, size_t count)
{
    size_t shown = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (Shows(log[i], type) && ++shown == count) {
            return i + 1;
        }
    }
    return 0;
}

std::vector<uint8_t> FileAfter(const std::vector<FileOperation>& log, size_t operations, size_t partial)
{
    std::vector<uint8_t> bytes;
    const auto write = [&bytes](const FileOperation& operation, size_t count) {
        // A write past the end fills the gap with zeros, and the maximum keeps a write inside the
        // file from shortening it: 4 bytes at offset 10 of an empty file leave 14 bytes.
        const auto end = static_cast<size_t>(operation.offset) + count;
        bytes.resize(std::max(bytes.size(), end));
        std::copy(operation.bytes.begin(), operation.bytes.begin() + static_cast<long>(count),
                  bytes.begin() + static_cast<long>(operation.offset));
    };
    for (size_t i = 0; i < operations && i < log.size(); ++i) {
        const FileOperation& operation = log[i];
        if (operation.kind == FileOperation::Kind::Write) {
            write(operation, operation.bytes.size());
        } else if (operation.kind == FileOperation::Kind::Truncate) {
            bytes.resize(static_cast<size_t>(operation.offset));
        }
    }
    if (operations < log.size() && log[operations].kind == FileOperation::Kind::Write) {
        write(log[operations], std::min(partial, log[operations].bytes.size()));
    }
    return bytes;
}

namespace {

constexpr size_t Page = 4096;

// Rounds up: 4096 bytes take one page, 4097 take two and 0 take none.
size_t PagesOf(size_t length)
{
    return (length + Page - 1) / Page;
}

// A file of `length` bytes whose page p comes from `source(p)`, or is zero
// where that gives null or ends.
template <typename Source>
std::vector<uint8_t> Compose(size_t length, Source&& source)
{
    std::vector<uint8_t> bytes(length, 0);
    for (size_t page = 0; page < PagesOf(length); ++page) {
        const std::vector<uint8_t>* from = source(page);
        const size_t begin = page * Page;
        // A null source puts the end at `begin`, and a source that stops before this page puts it
        // lower still; the test below then leaves the page zero.
        const size_t end = std::min({length, begin + Page, from ? from->size() : begin});
        if (from && end > begin) {
            std::copy(from->begin() + static_cast<long>(begin), from->begin() + static_cast<long>(end),
                      bytes.begin() + static_cast<long>(begin));
        }
    }
    return bytes;
}

} // namespace

std::vector<PowerCutState> PowerCutStates(const std::vector<FileOperation>& log)
{
    std::vector<size_t> syncs;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind == FileOperation::Kind::Sync) {
            syncs.push_back(i);
        }
    }
    std::vector<PowerCutState> states;
    for (size_t stretch = 0; stretch <= syncs.size(); ++stretch) {
        // This is the index of the sync itself. Replaying up to it leaves the sync out, which
        // changes no bytes.
        const size_t from = stretch == 0 ? 0 : syncs[stretch - 1];
        const size_t to = stretch < syncs.size() ? syncs[stretch] : log.size();
        const std::vector<uint8_t> before = FileAfter(log, from, 0);
        const std::vector<uint8_t> after = FileAfter(log, to, 0);
        std::set<size_t> inPlace;
        for (size_t i = from; i < to; ++i) {
            const FileOperation& operation = log[i];
            // An empty write at offset 0 would make the subtraction below wrap around to a huge
            // last page.
            if (operation.kind != FileOperation::Kind::Write || operation.bytes.empty()) {
                continue;
            }
            // The last page touched, inclusive: 10 bytes at offset 4090 end at byte 4099 and touch
            // pages 0 and 1.
            const size_t last = (static_cast<size_t>(operation.offset) + operation.bytes.size() - 1) / Page;
            for (size_t page = static_cast<size_t>(operation.offset) / Page; page <= last; ++page) {
                if (page < PagesOf(before.size())) {
                    inPlace.insert(page);
                }
            }
        }
        const auto add = [&](std::string what, std::vector<uint8_t> bytes) {
            states.push_back({"after sync " + std::to_string(stretch) + ", " + what, from, to, std::move(bytes)});
        };
        const auto old = [&before](size_t) { return &before; };
        const auto now = [&after](size_t) { return &after; };
        add("every page written", after);
        for (const size_t page : inPlace) {
            const std::string which = "page " + std::to_string(page);
            // Keeps the old length, as if the file had not grown yet; the state after it takes the
            // new length with this one page stale.
            add("only " + which + " rewritten",
                Compose(before.size(), [&](size_t p) { return p == page ? &after : &before; }));
            add("all but " + which, Compose(after.size(), [&](size_t p) { return p == page ? &before : &after; }));
        }
        const size_t firstNew = PagesOf(before.size());
        const size_t lastNew = PagesOf(after.size());
        if (lastNew > firstNew) {
            for (const size_t page : {firstNew, lastNew - 1}) {
                const std::string which = "new page " + std::to_string(page);
                // Pages that existed before are taken as written here, so that only the new pages
                // vary.
                add("only " + which + " of the new",
                    Compose(after.size(), [&](size_t p) { return p == page || p < firstNew ? &after : nullptr; }));
                add("all but " + which, Compose(after.size(), [&](size_t p) { return p == page ? nullptr : &after; }));
            }
            add("the new length, its pages zero", Compose(after.size(), old));
            // With 2 pages before and 10 after, the cuts fall at pages 3, 6 and 9. The test below
            // drops cuts that are not strictly between the old and new page counts, so a single
            // new page gives none.
            for (const size_t cut : {firstNew + 1, (firstNew + lastNew) / 2, lastNew - 1}) {
                if (cut > firstNew && cut < lastNew) {
                    add("cut at page " + std::to_string(cut), Compose(cut * Page, now));
                }
            }
        }
    }
    return states;
}

} // namespace orvelle::test
