/*
 * Passes each picture to the timeline of its codec and asks that same timeline for everything
 * afterwards, the choice being remembered in one flag.
 */
#include "tools/mp4mux/coded_picture_timeline.h"

namespace orvelle {

CodedPictureTimeline::Step CodedPictureTimeline::Add(const CodedPicture& picture)
{
    if (const auto* coded = std::get_if<H264Picture>(&picture)) {
        return coded->firstSlice ? h264.Add(*coded->firstSlice, *coded->sequence) : h264.AddCut();
    }
    // Never cleared, so from the first HEVC picture on the other methods ask h265. Before any
    // picture they ask h264, which therefore answers for a stream that had none.
    hevc = true;
    const H265Picture& coded = std::get<H265Picture>(picture);
    const bool placed =
        coded.firstSlice ? h265.Add(*coded.firstSlice, *coded.sequence, coded.afterEndOfSequence) : h265.AddCut();
    return placed ? Step::NewPicture : Step::Refused;
}

bool CodedPictureTimeline::Finish()
{
    if (hevc) {
        h265.Finish();
        return true;
    }
    return h264.Finish();
}

bool CodedPictureTimeline::HasPlaced() const
{
    return hevc ? h265.HasPlaced() : h264.HasPlaced();
}

std::uint64_t CodedPictureTimeline::TakePlaced()
{
    return hevc ? h265.TakePlaced() : h264.TakePlaced();
}

const std::string& CodedPictureTimeline::Problem() const
{
    return hevc ? h265.Problem() : h264.Problem();
}

} // namespace orvelle
