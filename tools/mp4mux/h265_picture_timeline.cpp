#include "tools/mp4mux/h265_picture_timeline.h"

#include "core/h264/reorder_limit.h"
#include "core/h265/reorder_limit.h"

#include <algorithm>

namespace orvelle {

bool H265PictureTimeline::Add(const H265SliceHeader& slice, const H265Sequence& sequence, bool afterEndOfSequence)
{
    if (afterEndOfSequence) {
        counter.EndSequence();
    }
    H265PictureOrder counted;
    if (const char* text = counter.Count(slice, sequence, counted)) {
        problem = text;
        return false;
    }
    // The SPS in force changes only where a period begins, so this sets the
    // limit of the period the picture is in.
    reorderLimit = std::min(H265ReorderLimit(sequence), MaxReorderLimit);
    order.SetReorderLimit(reorderLimit);
    return Place(counted.picture, counted.beginsPeriod);
}

bool H265PictureTimeline::AddCut()
{
    return Place(0, true);
}

bool H265PictureTimeline::Place(std::int64_t count, bool beginsPeriod)
{
    const PresentationOrder::Added added = order.Add(count, beginsPeriod);
    if (added == PresentationOrder::Added::Held) {
        return true;
    }
    std::string limit = "its SPS allows (sps_max_num_reorder_pics ";
    limit.append(std::to_string(reorderLimit)).append(")");
    problem = RefusalText(added, limit);
    return false;
}

} // namespace orvelle
