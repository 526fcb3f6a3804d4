// H.264 bitstreams built field by field, for the tests of the H.264 module,
// the core, the filter and mp4mux: NAL units with emulation prevention
// inserted, parameter sets and slice headers written from their fields as a
// parser must read them, and small named units (the bit writer and the
// Annex B framing are in tests/core/nal/bit_writer.h).
#pragma once

#include "core/h264/sequence_parameter_set.h"
#include "tests/core/nal/bit_writer.h"
#include "tests/support/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orvelle::test {

// Header byte, then the payload with emulation prevention inserted.
inline Bytes MakeNalUnit(int type, std::span<const std::uint8_t> payload, int referenceIdc = 3)
{
    const std::uint8_t header[] = {static_cast<std::uint8_t>((referenceIdc << 5) | type)};
    return WithEmulationPrevention(header, payload);
}

inline constexpr int kSliceP = 0;
inline constexpr int kSliceB = 1;
inline constexpr int kSliceI = 2;

// vui_parameters(): the parts a parser must step over, and the two it keeps.
struct VuiFields {
    bool aspectRatio = false; // an extended sample aspect ratio
    bool overscan = false;
    bool videoSignal = false; // with a colour description
    bool chromaLocation = false;
    std::optional<H264Timing> timing = std::nullopt;
    std::uint32_t nalHrdCpbs = 0; // 0: no NAL HRD parameters
    std::uint32_t vclHrdCpbs = 0;
    std::optional<H264BitstreamRestriction> restriction = std::nullopt;
};

// The fields of an SPS. The defaults make the baseline SPS of BaselineSps.
struct SpsFields {
    int profile = 66;
    int constraints = 0xC0;
    int level = 30;
    std::uint32_t id = 0;
    bool highFields = false; // profile 100 and the like: chroma format and scaling lists follow the id
    std::uint32_t chromaFormat = 1;
    bool separatePlanes = false;
    std::uint32_t lumaDepth = 0; // bit_depth_luma_minus8
    bool scalingMatrix = false;
    std::vector<std::vector<int>> scalingLists = {}; // per list: empty when absent, else its delta_scale values
    std::uint32_t log2MaxFrameNum = 0;               // minus 4
    std::uint32_t pocType = 2;
    std::uint32_t log2MaxPocLsb = 0; // minus 4
    bool deltaPicOrderAlwaysZero = false;
    std::int32_t offsetForNonRefPic = -3;
    std::int32_t offsetForTopToBottomField = 5;
    std::vector<int> pocCycle = {};
    std::uint32_t maxReferenceFrames = 1;
    bool gaps = false;
    std::uint32_t widthInMacroblocks = 20;
    std::uint32_t heightInMapUnits = 15;
    bool frameMbsOnly = true;
    std::array<std::uint32_t, 4> crop = {}; // left, right, top, bottom; all zero: no cropping
    std::optional<VuiFields> vui = std::nullopt;
};

struct BuiltSps {
    Bytes nalUnit;
    std::size_t requiredBits = 0; // where vui_parameters_present_flag ends, the last field a parser must have
};

namespace detail {

inline void WriteHrd(BitWriter& w, std::uint32_t cpbs)
{
    w.Ue(cpbs - 1).Bits(4, 4).Bits(6, 4);
    for (std::uint32_t i = 0; i < cpbs; ++i) {
        w.Ue(1000 + i).Ue(2000 + i).Flag(i % 2 == 0);
    }
    w.Bits(23, 5).Bits(23, 5).Bits(23, 5).Bits(24, 5);
}

inline void WriteVui(BitWriter& w, const VuiFields& v)
{
    w.Flag(v.aspectRatio);
    if (v.aspectRatio) {
        w.Bits(255, 8).Bits(4, 16).Bits(3, 16);
    }
    w.Flag(v.overscan);
    if (v.overscan) {
        w.Flag(true);
    }
    w.Flag(v.videoSignal);
    if (v.videoSignal) {
        w.Bits(5, 3).Flag(false).Flag(true).Bits(1, 8).Bits(1, 8).Bits(1, 8);
    }
    w.Flag(v.chromaLocation);
    if (v.chromaLocation) {
        w.Ue(1).Ue(1);
    }
    w.Flag(v.timing.has_value());
    if (v.timing) {
        w.Bits(v.timing->numUnitsInTick, 32).Bits(v.timing->timeScale, 32).Flag(v.timing->fixedFrameRate);
    }
    w.Flag(v.nalHrdCpbs != 0);
    if (v.nalHrdCpbs != 0) {
        WriteHrd(w, v.nalHrdCpbs);
    }
    w.Flag(v.vclHrdCpbs != 0);
    if (v.vclHrdCpbs != 0) {
        WriteHrd(w, v.vclHrdCpbs);
    }
    if (v.nalHrdCpbs != 0 || v.vclHrdCpbs != 0) {
        w.Flag(false); // low_delay_hrd_flag
    }
    w.Flag(false); // pic_struct_present_flag
    w.Flag(v.restriction.has_value());
    if (v.restriction) {
        w.Flag(true).Ue(2).Ue(1).Ue(16).Ue(16);
        w.Ue(v.restriction->maxNumReorderFrames).Ue(v.restriction->maxDecFrameBuffering);
    }
}

} // namespace detail

inline BuiltSps BuildSps(const SpsFields& f)
{
    BitWriter w;
    w.Bits(static_cast<std::uint64_t>(f.profile), 8).Bits(static_cast<std::uint64_t>(f.constraints), 8);
    w.Bits(static_cast<std::uint64_t>(f.level), 8).Ue(f.id);
    if (f.highFields) {
        w.Ue(f.chromaFormat);
        if (f.chromaFormat == 3) {
            w.Flag(f.separatePlanes);
        }
        w.Ue(f.lumaDepth).Ue(0).Flag(false).Flag(f.scalingMatrix);
        if (f.scalingMatrix) {
            const std::size_t lists = f.chromaFormat == 3 ? 12 : 8;
            for (std::size_t i = 0; i < lists; ++i) {
                const bool present = i < f.scalingLists.size() && !f.scalingLists[i].empty();
                w.Flag(present);
                if (present) {
                    for (const int delta : f.scalingLists[i]) {
                        w.Se(delta);
                    }
                }
            }
        }
    }
    w.Ue(f.log2MaxFrameNum).Ue(f.pocType);
    if (f.pocType == 0) {
        w.Ue(f.log2MaxPocLsb);
    } else if (f.pocType == 1) {
        w.Flag(f.deltaPicOrderAlwaysZero).Se(f.offsetForNonRefPic).Se(f.offsetForTopToBottomField);
        w.Ue(f.pocCycle.size());
        for (const int offset : f.pocCycle) {
            w.Se(offset);
        }
    }
    w.Ue(f.maxReferenceFrames).Flag(f.gaps).Ue(f.widthInMacroblocks - 1).Ue(f.heightInMapUnits - 1);
    w.Flag(f.frameMbsOnly);
    if (!f.frameMbsOnly) {
        w.Flag(true); // mb_adaptive_frame_field_flag
    }
    w.Flag(true); // direct_8x8_inference_flag
    const bool cropping = f.crop != std::array<std::uint32_t, 4>{};
    w.Flag(cropping);
    if (cropping) {
        for (const std::uint32_t offset : f.crop) {
            w.Ue(offset);
        }
    }
    w.Flag(f.vui.has_value());
    const std::size_t requiredBits = w.BitCount();
    if (f.vui) {
        detail::WriteVui(w, *f.vui);
    }
    w.Trailing();
    return {MakeNalUnit(7, w.Data()), requiredBits};
}

inline Bytes SpsUnit(const SpsFields& fields = {})
{
    return BuildSps(fields).nalUnit;
}

// A baseline SPS: profile 66, level 30, 4:2:0 frames of the given size in
// macroblocks, no cropping, picture order count type 2.
inline Bytes BaselineSps(std::uint32_t widthInMacroblocks = 20, std::uint32_t heightInMacroblocks = 15)
{
    return SpsUnit({.widthInMacroblocks = widthInMacroblocks, .heightInMapUnits = heightInMacroblocks});
}

// An SPS unlike SpsUnit(): High profile (0x64), level 4.0 (0x28), 1080p.
inline Bytes OtherSpsUnit()
{
    return SpsUnit({.profile = 100,
                    .constraints = 0,
                    .level = 40,
                    .highFields = true,
                    .widthInMacroblocks = 120,
                    .heightInMapUnits = 68,
                    .crop = {0, 0, 0, 4}});
}

struct PpsFields {
    std::uint32_t id = 0;
    std::uint32_t spsId = 0;
    bool entropyCodingMode = false;
    bool bottomFieldPicOrderInFramePresent = false;
    std::uint32_t sliceGroups = 1;
    std::uint32_t sliceGroupMapType = 0;
    std::uint32_t explicitMapUnits = 4; // map type 6: slice_group_id entries
    std::uint32_t refIdxL0 = 1;         // num_ref_idx_l0_default_active (minus1 added back)
    std::uint32_t refIdxL1 = 1;
    bool weightedPred = false;
    std::uint32_t weightedBipredIdc = 0;
    bool redundantPicCntPresent = false;
    bool transform8x8 = false; // the optional fields after redundant_pic_cnt_present_flag
};

inline Bytes PpsUnit(const PpsFields& f = {})
{
    BitWriter w;
    w.Ue(f.id).Ue(f.spsId).Flag(f.entropyCodingMode).Flag(f.bottomFieldPicOrderInFramePresent);
    w.Ue(f.sliceGroups - 1);
    if (f.sliceGroups > 1) {
        w.Ue(f.sliceGroupMapType);
        if (f.sliceGroupMapType == 0) {
            for (std::uint32_t group = 0; group < f.sliceGroups; ++group) {
                w.Ue(group + 3);
            }
        } else if (f.sliceGroupMapType == 2) {
            for (std::uint32_t group = 0; group + 1 < f.sliceGroups; ++group) {
                w.Ue(group).Ue(group + 20);
            }
        } else if (f.sliceGroupMapType >= 3 && f.sliceGroupMapType <= 5) {
            w.Flag(true).Ue(7);
        } else if (f.sliceGroupMapType == 6) {
            int idBits = 0;
            while ((1u << idBits) < f.sliceGroups) {
                ++idBits;
            }
            w.Ue(f.explicitMapUnits - 1);
            for (std::uint32_t unit = 0; unit < f.explicitMapUnits; ++unit) {
                w.Bits(unit % f.sliceGroups, idBits);
            }
        }
    }
    w.Ue(f.refIdxL0 - 1).Ue(f.refIdxL1 - 1).Flag(f.weightedPred).Bits(f.weightedBipredIdc, 2);
    w.Se(0).Se(0).Se(-2).Flag(true).Flag(false).Flag(f.redundantPicCntPresent);
    if (f.transform8x8) {
        w.Flag(true).Flag(false).Se(1);
    }
    w.Trailing();
    return MakeNalUnit(8, w.Data());
}

// The fields of a slice header, written for the SPS and PPS given with them.
struct SliceFields {
    int nalType = 1;
    int referenceIdc = 2;
    std::uint32_t firstMbInSlice = 0;
    std::uint32_t sliceType = kSliceP; // as coded: 0 to 9
    std::uint32_t ppsId = 0;
    std::uint32_t colourPlaneId = 0;
    std::uint32_t frameNum = 0;
    bool fieldPic = false;
    bool bottomField = false;
    std::uint32_t idrPicId = 0;
    std::uint32_t pocLsb = 0;
    std::int32_t deltaPocBottom = 0;
    std::array<std::int32_t, 2> deltaPoc = {};
    // What follows the picture order count, up to dec_ref_pic_marking:
    std::optional<std::pair<std::uint32_t, std::uint32_t>> refIdxOverride =
        std::nullopt;                                  // active references in lists 0 and 1
    std::vector<std::uint32_t> listModifications = {}; // modification_of_pic_nums_idc values
    // memory_management_control_operation values, each written with zero
    // arguments; none: no adaptive marking.
    std::vector<std::uint32_t> memoryOperations = {};
    Bytes data = {0x5A, 0xA5}; // slice data after the header
};

namespace detail {

inline void WriteListModification(BitWriter& w, const std::vector<std::uint32_t>& operations)
{
    w.Flag(!operations.empty());
    if (operations.empty()) {
        return;
    }
    for (const std::uint32_t idc : operations) {
        w.Ue(idc);
        if (idc <= 2) {
            w.Ue(1);
        }
    }
    w.Ue(3);
}

inline void WriteWeights(BitWriter& w, std::uint32_t references, bool chroma)
{
    for (std::uint32_t i = 0; i < references; ++i) {
        w.Flag(true).Se(1).Se(-1);
        if (chroma) {
            w.Flag(true).Se(2).Se(-2).Se(3).Se(-3);
        }
    }
}

inline void WriteMarking(BitWriter& w, bool idr, const std::vector<std::uint32_t>& operations)
{
    if (idr) {
        w.Flag(false).Flag(false);
        return;
    }
    w.Flag(!operations.empty());
    if (operations.empty()) {
        return;
    }
    for (const std::uint32_t operation : operations) {
        w.Ue(operation);
        const int arguments = operation == 3 ? 2 : (operation == 5 || operation == 0) ? 0 : 1;
        for (int i = 0; i < arguments; ++i) {
            w.Ue(0);
        }
    }
    w.Ue(0);
}

} // namespace detail

struct BuiltSlice {
    Bytes nalUnit;
    std::size_t headerBits = 0; // where dec_ref_pic_marking ends, the last field a parser must have
};

inline BuiltSlice BuildSlice(const SliceFields& s, const SpsFields& sps = {}, const PpsFields& pps = {})
{
    const std::uint32_t type = s.sliceType % 5;
    const bool predicts = type != kSliceI && type != 4;
    const bool b = type == kSliceB;
    BitWriter w;
    w.Ue(s.firstMbInSlice).Ue(s.sliceType).Ue(s.ppsId);
    if (sps.separatePlanes) {
        w.Bits(s.colourPlaneId, 2);
    }
    w.Bits(s.frameNum, static_cast<int>(sps.log2MaxFrameNum + 4));
    if (!sps.frameMbsOnly) {
        w.Flag(s.fieldPic);
        if (s.fieldPic) {
            w.Flag(s.bottomField);
        }
    }
    if (s.nalType == 5) {
        w.Ue(s.idrPicId);
    }
    const bool bottomDelta = pps.bottomFieldPicOrderInFramePresent && !s.fieldPic;
    if (sps.pocType == 0) {
        w.Bits(s.pocLsb, static_cast<int>(sps.log2MaxPocLsb + 4));
        if (bottomDelta) {
            w.Se(s.deltaPocBottom);
        }
    } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        w.Se(s.deltaPoc[0]);
        if (bottomDelta) {
            w.Se(s.deltaPoc[1]);
        }
    }
    if (pps.redundantPicCntPresent) {
        w.Ue(0);
    }
    if (b) {
        w.Flag(true); // direct_spatial_mv_pred_flag
    }
    std::uint32_t l0 = pps.refIdxL0;
    std::uint32_t l1 = pps.refIdxL1;
    if (predicts) {
        w.Flag(s.refIdxOverride.has_value());
        if (s.refIdxOverride) {
            l0 = s.refIdxOverride->first;
            l1 = s.refIdxOverride->second;
            w.Ue(l0 - 1);
            if (b) {
                w.Ue(l1 - 1);
            }
        }
        detail::WriteListModification(w, s.listModifications);
        if (b) {
            detail::WriteListModification(w, {});
        }
    }
    if ((pps.weightedPred && (type == kSliceP || type == 3)) || (pps.weightedBipredIdc == 1 && b)) {
        const bool chroma = !sps.separatePlanes && (!sps.highFields || sps.chromaFormat != 0);
        w.Ue(5);
        if (chroma) {
            w.Ue(4);
        }
        detail::WriteWeights(w, l0, chroma);
        if (b) {
            detail::WriteWeights(w, l1, chroma);
        }
    }
    if (s.referenceIdc != 0) {
        detail::WriteMarking(w, s.nalType == 5, s.memoryOperations);
    }
    const std::size_t headerBits = w.BitCount();
    for (const std::uint8_t byte : s.data) {
        w.Bits(byte, 8);
    }
    w.Trailing();
    return {MakeNalUnit(s.nalType, w.Data(), s.referenceIdc), headerBits};
}

inline Bytes SliceUnit(const SliceFields& s, const SpsFields& sps = {}, const PpsFields& pps = {})
{
    return BuildSlice(s, sps, pps).nalUnit;
}

// A slice NAL unit (type 1 or 5, or 2 for data partition A) whose header
// starts with `firstMacroblock` and `sliceType`, for the baseline SPS and the
// default PPS, then `dataBytes` bytes of "data".
inline Bytes SliceUnit(int type, std::uint32_t firstMacroblock, int sliceType, std::size_t dataBytes = 4)
{
    SliceFields slice{.nalType = type,
                      .referenceIdc = 3,
                      .firstMbInSlice = firstMacroblock,
                      .sliceType = static_cast<std::uint32_t>(sliceType),
                      .data = {}};
    for (std::size_t i = 0; i < dataBytes; ++i) {
        slice.data.push_back(static_cast<std::uint8_t>(0x5A ^ (i & 0xFF)));
    }
    return SliceUnit(slice);
}

// Small distinct units for the core's and the filter's tests: an IDR and a
// non-IDR slice told apart by their `tag`, the slice data's first byte.
inline Bytes IdrUnit(std::uint8_t tag = 0x88)
{
    return SliceUnit({.nalType = 5, .referenceIdc = 3, .sliceType = kSliceI + 5, .data = {tag, 0x84, 0x21}});
}

inline Bytes SliceUnit(std::uint8_t tag = 0x9A)
{
    return SliceUnit({.data = {tag, 0x02, 0x2F}});
}

inline Bytes DelimiterUnit()
{
    BitWriter aud;
    aud.Bits(7, 3).Trailing(); // primary_pic_type: any
    return MakeNalUnit(9, aud.Data());
}

inline Bytes SeiUnit()
{
    return MakeNalUnit(6, Bytes{0x05, 0x01, 0xAB, 0x80});
}

} // namespace orvelle::test
