#include "tools/mp4mux/picture_timeline.h"

#include "core/h264/reorder_limit.h"

#include <algorithm>
#include <utility>

namespace orvelle {
namespace {

// pic_order_cnt_type 2: counts from frame_num.
constexpr std::uint32_t FrameNumCountType = 2;

} // namespace

PictureTimeline::Step PictureTimeline::Add(const H264SliceHeader& slice, const H264Sequence& sequence)
{
    H264PictureOrder counted;
    if (const char* text = counter.Count(slice, sequence, counted)) {
        return Refuse(text);
    }
    if (pendingField && CompletesFirstField(slice)) {
        const FirstField first = *std::exchange(pendingField, std::nullopt);
        // A reset in the second field counts the frame from the reset.
        const std::int64_t count =
            counted.beginsPeriod ? counted.picture : std::min(first.order.picture, counted.picture);
        return Place(count, first.order.beginsPeriod || counted.beginsPeriod) ? Step::SecondField : Step::Refused;
    }
    if (!PlacePendingField()) {
        return Step::Refused;
    }
    // The SPS in force changes only where a period begins, so this sets the
    // limit of the period the picture is in. Counts from frame_num follow
    // the decoding order: such a stream cannot reorder.
    limitFromStream = sequence.bitstreamRestriction.has_value();
    reorderLimit = sequence.picOrderCntType == FrameNumCountType ? 0 : ReorderLimit(ReorderFactsOf(sequence));
    order.SetReorderLimit(reorderLimit);
    if (slice.fieldPic) {
        pendingField = FirstField{slice.bottomField, slice.nalRefIdc != 0, slice.frameNum, counted};
        return Step::NewPicture;
    }
    return Place(counted.picture, counted.beginsPeriod) ? Step::NewPicture : Step::Refused;
}

PictureTimeline::Step PictureTimeline::AddCut()
{
    if (!PlacePendingField() || !Place(0, true)) {
        return Step::Refused;
    }
    return Step::NewPicture;
}

bool PictureTimeline::Finish()
{
    if (!PlacePendingField()) {
        return false;
    }
    order.Flush();
    return true;
}

// The second field of a frame: the other parity, the same frame number and
// reference marking, and not an IDR picture (which a second field never is).
bool PictureTimeline::CompletesFirstField(const H264SliceHeader& slice) const
{
    return slice.fieldPic && slice.bottomField != pendingField->bottom && slice.frameNum == pendingField->frameNum &&
           (slice.nalRefIdc != 0) == pendingField->reference && !slice.IsIdr();
}

bool PictureTimeline::PlacePendingField()
{
    if (!pendingField) {
        return true;
    }
    const FirstField field = *std::exchange(pendingField, std::nullopt);
    return Place(field.order.picture, field.order.beginsPeriod);
}

bool PictureTimeline::Place(std::int64_t count, bool beginsPeriod)
{
    const PresentationOrder::Added added = order.Add(count, beginsPeriod);
    if (added == PresentationOrder::Added::Held) {
        return true;
    }
    std::string limit = limitFromStream ? "its SPS allows (max_num_reorder_frames " : "its level allows (";
    limit.append(std::to_string(reorderLimit)).append(")");
    Refuse(RefusalText(added, limit));
    return false;
}

PictureTimeline::Step PictureTimeline::Refuse(std::string text)
{
    problem = std::move(text);
    return Step::Refused;
}

} // namespace orvelle
