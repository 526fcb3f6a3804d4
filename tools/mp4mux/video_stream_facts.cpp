#include "tools/mp4mux/video_stream_facts.h"

#include <algorithm>

namespace orvelle {
namespace {

// The texts are appended piece by piece: g++ 12 at -O3 warns of an overlap
// that cannot happen in a literal + string.

constexpr std::uint8_t H264Baseline = 66;
constexpr std::uint8_t H264ConstrainedSet1 = 0x40; // constraint_set1_flag: Constrained Baseline
constexpr std::uint8_t H264IntraSet3 = 0x10;       // constraint_set3_flag: the Intra profiles

struct ProfileName {
    std::uint8_t idc;
    const char* name;
};

constexpr ProfileName H264Profiles[] = {
    {66, "Baseline"},
    {77, "Main"},
    {88, "Extended"},
    {100, "High"},
    {110, "High 10"},
    {122, "High 4:2:2"},
    {244, "High 4:4:4 Predictive"},
    {44, "CAVLC 4:4:4 Intra"},
    {83, "Scalable Baseline"},
    {86, "Scalable High"},
    {118, "Multiview High"},
    {128, "Stereo High"},
    {134, "MFC High"},
    {135, "MFC Depth High"},
    {138, "Multiview Depth High"},
    {139, "Enhanced Multiview Depth High"},
};

std::string H264ProfileName(const H264Sequence& sequence)
{
    if (sequence.profileIdc == H264Baseline && (sequence.constraintFlags & H264ConstrainedSet1) != 0) {
        return "Constrained Baseline";
    }
    const auto* row = std::find_if(std::begin(H264Profiles), std::end(H264Profiles),
                                   [&](const ProfileName& each) { return each.idc == sequence.profileIdc; });
    if (row == std::end(H264Profiles)) {
        return std::string("profile ").append(std::to_string(sequence.profileIdc));
    }
    const bool intra = (sequence.constraintFlags & H264IntraSet3) != 0 &&
                       (sequence.profileIdc == 110 || sequence.profileIdc == 122 || sequence.profileIdc == 244);
    return std::string(row->name) + (intra ? " Intra" : "");
}

// HEVC's general_profile_idc, and the compatibility flag that stands for
// it when the idc itself names no profile of ours.
enum class H265ProfileIdc : std::uint8_t {
    Main = 1,
    Main10 = 2,
    MainStillPicture = 3,
    RangeExtensions = 4,
    HighThroughput = 5,
    ScreenContent = 9,
};

// The range extensions' profiles are told apart by their format: "Main
// 4:2:2 10", "Main 4:4:4", "Monochrome 12", with " Intra" for the intra ones
// (general_intra_constraint_flag, the eleventh of the constraint bits).
std::string RangeExtensionsName(const H265Sequence& sequence)
{
    constexpr std::uint64_t IntraConstraint = std::uint64_t{1} << (47 - 10);
    std::string name;
    switch (sequence.chromaFormatIdc) {
    case 0:
        name = "Monochrome";
        break;
    case 2:
        name = "Main 4:2:2";
        break;
    case 3:
        name = "Main 4:4:4";
        break;
    default:
        name = "Main";
        break;
    }
    if (sequence.bitDepthLuma > 8) {
        name.append(" ").append(std::to_string(sequence.bitDepthLuma));
    }
    return name + ((sequence.profile.constraintFlags & IntraConstraint) != 0 ? " Intra" : "");
}

std::string H265ProfileName(const H265Sequence& sequence)
{
    switch (static_cast<H265ProfileIdc>(sequence.profile.profileIdc)) {
    case H265ProfileIdc::Main:
        return "Main";
    case H265ProfileIdc::Main10:
        return "Main 10";
    case H265ProfileIdc::MainStillPicture:
        return "Main Still Picture";
    case H265ProfileIdc::RangeExtensions:
        return RangeExtensionsName(sequence);
    case H265ProfileIdc::HighThroughput:
        return "High Throughput 4:4:4";
    case H265ProfileIdc::ScreenContent:
        return "Screen Content Coding";
    }
    return std::string("profile ").append(std::to_string(sequence.profile.profileIdc));
}

} // namespace

VideoStreamFacts FactsOf(const H264Sequence& sequence)
{
    return {VideoCodec::H264,         sequence.width,        sequence.height,
            sequence.chromaFormatIdc, sequence.bitDepthLuma, H264ProfileName(sequence),
            StreamTimingOf(sequence)};
}

VideoStreamFacts FactsOf(const H265Sequence& sequence)
{
    return {VideoCodec::H265,         sequence.width,        sequence.height,
            sequence.chromaFormatIdc, sequence.bitDepthLuma, H265ProfileName(sequence),
            StreamTimingOf(sequence)};
}

const char* CodecName(VideoCodec codec)
{
    return codec == VideoCodec::H265 ? "HEVC" : "H.264";
}

std::size_t UncompressedPictureBytes(const VideoStreamFacts& facts)
{
    // Of each 16x16 block: its luma samples, and the chroma samples of its
    // format, as many bytes each as their depth takes.
    constexpr std::size_t ChromaSamplesPerBlock[] = {0, 128, 256, 512};
    const std::size_t blocks = ((std::size_t{facts.width} + 15) / 16) * ((std::size_t{facts.height} + 15) / 16);
    const std::size_t chroma = ChromaSamplesPerBlock[std::min<std::uint32_t>(facts.chromaFormatIdc, 3)];
    const std::size_t bytesPerSample = facts.bitDepth > 8 ? 2 : 1;
    return blocks * (256 + chroma) * bytesPerSample + (std::size_t{16} << 10);
}

} // namespace orvelle
