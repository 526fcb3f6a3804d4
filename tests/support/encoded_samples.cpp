/*
 * Turns the encoded files of media.h into samples held in memory. An EncodedVideoOf or
 * EncodedAudioOf call first has the file made or found, then hands its path and a cutting function
 * to Cached, which reads, cuts and keeps the result under one lock. Later calls with the same
 * options get a reference to the same object.
 */
#include "tests/support/encoded_samples.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace orvelle::test {
namespace {

// Keyed by the file media.h made, which names every option. The entries are
// never moved, so the spans into their streams stay valid.
template <typename Encoded, typename Make>
const Encoded& Cached(const std::filesystem::path& file, Make make)
{
    static std::mutex lock;
    static std::map<std::filesystem::path, std::unique_ptr<Encoded>> made;
    std::lock_guard guard(lock);
    std::unique_ptr<Encoded>& entry = made[file];
    // An entry is still null here after a failed attempt too: a throw from reading or cutting
    // leaves it empty, so the next call tries again.
    if (!entry) {
        auto encoded = std::make_unique<Encoded>();
        // The stream has to be complete before make cuts it, since the units and frames point into
        // its bytes.
        encoded->stream = ReadFileBytes(file);
        make(*encoded);
        entry = std::move(encoded);
    }
    return *entry;
}

// A video stream cut by `split` into one sample per access unit.
const EncodedVideo& SplitVideo(const std::filesystem::path& stream,
                               std::vector<AccessUnit> (*split)(std::span<const uint8_t>))
{
    return Cached<EncodedVideo>(stream, [split](EncodedVideo& video) {
        video.units = split(video.stream);
        for (const AccessUnit& unit : video.units) {
            video.samples.push_back(AnnexBBytes(unit));
        }
    });
}

} // namespace

std::size_t EncodedVideo::LargestSample() const
{
    std::size_t largest = 0;
    for (const std::vector<uint8_t>& sample : samples) {
        largest = std::max(largest, sample.size());
    }
    return largest;
}

const EncodedVideo& EncodedVideoOf(const H264Options& options)
{
    return SplitVideo(H264Stream(options), SplitAccessUnits);
}

const EncodedVideo& EncodedVideoOf(const H265Options& options)
{
    return SplitVideo(H265Stream(options), SplitH265AccessUnits);
}

const EncodedAudio& EncodedAudioOf(const AacOptions& options)
{
    return Cached<EncodedAudio>(AdtsStream(options), [](EncodedAudio& audio) {
        audio.adts = SplitAdts(audio.stream);
        for (const std::span<const uint8_t> frame : audio.adts.frames) {
            audio.samples.emplace_back(frame.begin(), frame.end());
        }
    });
}

} // namespace orvelle::test
