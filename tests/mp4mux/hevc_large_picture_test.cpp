// mp4mux on libx265's output at the sizes that take minutes to encode and
// check: 1080p at 60 frames a second, and 4K.
#include "tests/mp4mux/hevc_recording.h"

namespace orvelle::test {
namespace {

// A row's name goes into a file name in the mp4mux_hevc folder, which the other HEVC suite uses as
// well. HevcOutput removes what already has that name, so names must differ between the suites
// too.
class HevcLargePictures : public ::testing::TestWithParam<HevcEncoding> {};

TEST_P(HevcLargePictures, PresentEveryPictureAsTheReferenceDoes)
{
    // The helper's fatal assertions return from the helper alone, so nothing that relies on its
    // success may follow it here.
    RecordAndCompare(GetParam());
}

// The initializers must keep the order of H265Options' fields, and the bit depth must fit the
// pixel format, as 10 does yuv420p10le. Both rows run past a key frame interval: 120 pictures at
// 60 a second with an interval of 60, and 45 pictures with an interval of 30.
INSTANTIATE_TEST_SUITE_P(Encodings, HevcLargePictures,
                         ::testing::Values(HevcEncoding{"FullHdAt60",
                                                        {.width = 1920,
                                                         .height = 1080,
                                                         .framesPerSecond = 60,
                                                         .frames = 120,
                                                         .keyFrameInterval = 60,
                                                         .preset = "faster"},
                                                        "Main",
                                                        "Main",
                                                        8},
                                           HevcEncoding{"UltraHd",
                                                        {.width = 3840,
                                                         .height = 2160,
                                                         .framesPerSecond = 30,
                                                         .frames = 45,
                                                         .keyFrameInterval = 30,
                                                         .pixelFormat = "yuv420p10le",
                                                         .preset = "ultrafast"},
                                                        "Main 10",
                                                        "Main 10",
                                                        10}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
