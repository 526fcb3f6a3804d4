// HEVC bitstreams built field by field, for the tests of the HEVC module, the
// core and mp4mux: NAL units behind their two-byte header with emulation
// prevention inserted, and parameter sets and slice segment headers written
// from their fields as a parser must read them.
#pragma once

#include "tests/core/nal/bit_writer.h"
#include "tests/support/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvelle::test::h265 {

// The nal_unit_type values are plain integers because NalUnit shifts them into the header and
// SliceUnit compares them as a range.
inline constexpr int Vps = 32;
inline constexpr int Sps = 33;
inline constexpr int Pps = 34;
inline constexpr int Delimiter = 35;
inline constexpr int EndOfSequence = 36;
inline constexpr int PrefixSei = 39;
inline constexpr int SuffixSei = 40;
inline constexpr int TrailN = 0;
inline constexpr int TrailR = 1;
inline constexpr int RaslN = 8;
inline constexpr int RadlN = 6;
inline constexpr int BlaWithLeadingPictures = 16;
inline constexpr int IdrWithRadl = 19;
inline constexpr int IdrWithoutLeadingPictures = 20;
inline constexpr int Cra = 21;

// These are the slice_type codes as written in the segment header, where B comes first.
inline constexpr int SliceB = 0;
inline constexpr int SliceP = 1;
inline constexpr int SliceI = 2;

// The first byte holds a zero bit, the six-bit type and the top bit of a zero layer id; the second
// holds the temporal id plus one. A sequence parameter set, type 33, starts with 0x42 0x01. The
// type must stay below 64 to keep the leading bit zero.
inline Bytes NalUnit(int type, const Bytes& payload, int temporalIdPlus1 = 1)
{
    const std::uint8_t header[] = {static_cast<std::uint8_t>(type << 1), static_cast<std::uint8_t>(temporalIdPlus1)};
    return WithEmulationPrevention(header, payload);
}

// profile_tier_level(1, subLayers - 1), the sub-layers with profile and level.
struct ProfileFields {
    int profileSpace = 0;
    bool highTier = false;
    int profileIdc = 1;
    std::uint32_t compatibility = 0x60000000;   // flags 1 and 2
    std::uint64_t constraints = 0xB00000000000; // progressive, frame only and non-packed
    // The level is stored as thirty times its number: 93 is level 3.1.
    int levelIdc = 93;
};

// Writes the 96 bits of the general profile and level, then the same amount for each sub-layer
// below the highest. One sub-layer means no flags, no padding and no further entries.
inline void WriteProfile(BitWriter& w, const ProfileFields& p, std::uint32_t subLayers)
{
    w.Bits(static_cast<std::uint64_t>(p.profileSpace), 2)
        .Flag(p.highTier)
        .Bits(static_cast<std::uint64_t>(p.profileIdc), 5);
    w.Bits(p.compatibility, 32).Bits(p.constraints, 48).Bits(static_cast<std::uint64_t>(p.levelIdc), 8);
    for (std::uint32_t i = 0; i + 1 < subLayers; ++i) {
        w.Flag(true).Flag(true); // sub_layer_profile_present_flag, sub_layer_level_present_flag
    }
    // Fills the flag pairs up to eight, 16 bits in total. For three sub-layers two pairs are
    // written above and six here. With a single sub-layer the syntax has no padding.
    if (subLayers > 1) {
        for (std::uint32_t i = subLayers - 1; i < 8; ++i) {
            w.Bits(0, 2);
        }
    }
    for (std::uint32_t i = 0; i + 1 < subLayers; ++i) {
        // Each lower sub-layer has values unlike the general ones, such as level 2 (60), so a
        // parser that mixes them up gives a different result.
        w.Bits(0, 2).Flag(false).Bits(1, 5).Bits(0x40000000, 32).Bits(0, 48).Bits(60, 8);
    }
}

struct VpsFields {
    std::uint32_t id = 0;
    std::uint32_t subLayers = 1;
    ProfileFields profile = {};
};

inline Bytes VpsUnit(const VpsFields& f = {})
{
    BitWriter w;
    // The nesting flag is tied to the sub-layer count because the standard requires it to be 1
    // when there is only one.
    w.Bits(f.id, 4).Flag(true).Flag(true).Bits(0, 6).Bits(f.subLayers - 1, 3).Flag(f.subLayers == 1).Bits(0xFFFF, 16);
    WriteProfile(w, f.profile, f.subLayers);
    w.Flag(false).Ue(4).Ue(2).Ue(0); // sub-layer ordering of the highest only
    w.Bits(0, 6).Ue(0).Flag(false).Flag(false).Trailing();
    return NalUnit(Vps, w.Data());
}

// One st_ref_pic_set(): coded on its own, or predicted from the set before.
struct ReferenceSetFields {
    std::vector<std::uint32_t> before = {}; // delta_poc_s0_minus1 of each
    std::vector<std::uint32_t> after = {};  // delta_poc_s1_minus1 of each
    bool predicted = false;
    bool negativeDelta = false;
    std::uint32_t deltaMinus1 = 0; // abs_delta_rps_minus1
    // Needs one entry more than the reference set has pictures. The writer emits exactly what is
    // listed and checks no count.
    std::vector<bool> used = {};   // used_by_curr_pic_flag of each picture of the reference and itself
};

struct HrdFields {
    bool nal = true;
    bool vcl = false;
    bool subPicture = false;
    std::uint32_t cpbs = 2;
};

struct VuiFields {
    bool aspectRatio = false;
    bool videoSignal = false;
    bool defaultDisplayWindow = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> timing = std::nullopt; // ticks, scale
    // Written only when timing is present too, since the HRD sits inside the timing part of the
    // VUI.
    std::optional<HrdFields> hrd = std::nullopt;
    std::optional<std::uint32_t> segmentation = std::nullopt; // min_spatial_segmentation_idc
};

struct SpsFields {
    std::uint32_t vpsId = 0;
    std::uint32_t subLayers = 1;
    ProfileFields profile = {};
    std::uint32_t id = 0;
    std::uint32_t chromaFormat = 1;
    bool separatePlanes = false;
    std::uint32_t width = 320;
    std::uint32_t height = 240;
    // Counted in chroma units, so in 4:2:0 an offset of 1 removes two luma samples.
    std::array<std::uint32_t, 4> window = {}; // left, right, top, bottom; all zero: none
    std::uint32_t lumaDepthMinus8 = 0;
    std::uint32_t chromaDepthMinus8 = 0;
    // The default gives 8-bit counts, which SliceContext::lsbBits must match.
    std::uint32_t log2MaxPocLsbMinus4 = 4;
    bool everySubLayerOrdered = false;
    std::uint32_t decPicBufferingMinus1 = 4;
    std::uint32_t reorderPics = 2;
    std::uint32_t log2MinCodingBlockMinus3 = 0;
    std::uint32_t log2CtbDifference = 3; // CTBs of 64
    bool scalingListData = false;
    bool pcm = false;
    std::vector<ReferenceSetFields> referenceSets = {};
    std::vector<std::uint32_t> longTermLsbs = {};
    std::optional<VuiFields> vui = std::nullopt;
};

inline void WriteReferenceSet(BitWriter& w, const ReferenceSetFields& r, bool first)
{
    // The first set has nothing to be predicted from, so its flag is not coded. It must therefore
    // leave `predicted` false, or its body would not match what a parser expects.
    if (!first) {
        w.Flag(r.predicted);
    }
    if (r.predicted) {
        w.Flag(r.negativeDelta).Ue(r.deltaMinus1);
        for (const bool used : r.used) {
            w.Flag(used);
            if (!used) {
                // Coded only for a picture the current one does not use. True keeps that picture
                // in the set for later pictures.
                w.Flag(true); // use_delta_flag
            }
        }
        return;
    }
    w.Ue(r.before.size()).Ue(r.after.size());
    for (const std::uint32_t delta : r.before) {
        w.Ue(delta).Flag(true);
    }
    for (const std::uint32_t delta : r.after) {
        w.Ue(delta).Flag(true);
    }
}

inline void WriteHrd(BitWriter& w, const HrdFields& h, std::uint32_t subLayers)
{
    w.Flag(h.nal).Flag(h.vcl);
    if (h.nal || h.vcl) {
        w.Flag(h.subPicture);
        if (h.subPicture) {
            // The sub-picture fields appear here, again after the scales and once more in each
            // table entry, so all three places depend on the same flag.
            w.Bits(23, 8).Bits(4, 5).Flag(true).Bits(4, 5);
        }
        w.Bits(3, 4).Bits(5, 4);
        if (h.subPicture) {
            w.Bits(6, 4);
        }
        w.Bits(23, 5).Bits(23, 5).Bits(23, 5);
    }
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        // Alternately a fixed rate and not, so that both codings occur.
        const bool fixed = i % 2 == 0;
        w.Flag(fixed);
        if (fixed) {
            w.Ue(0);
        } else {
            w.Flag(false).Flag(false); // fixed_pic_rate_within_cvs_flag, low_delay_hrd_flag
        }
        // The low-delay flag is never set, so the count always follows. `cpbs` must be at least 1,
        // since zero would wrap around.
        w.Ue(h.cpbs - 1);
        // One table for each kind of HRD that is present: two when both are, none when neither is.
        // The values differ from entry to entry, so a skipped one changes what is read next.
        for (int table = 0; table < (h.nal ? 1 : 0) + (h.vcl ? 1 : 0); ++table) {
            for (std::uint32_t cpb = 0; cpb < h.cpbs; ++cpb) {
                w.Ue(1000 + cpb).Ue(2000 + cpb);
                if (h.subPicture) {
                    w.Ue(300).Ue(400);
                }
                w.Flag(cpb % 2 == 0);
            }
        }
    }
}

inline void WriteVui(BitWriter& w, const VuiFields& v, std::uint32_t subLayers)
{
    w.Flag(v.aspectRatio);
    if (v.aspectRatio) {
        // 255 announces an explicit sample aspect ratio, here 4:3, in two 16-bit fields that other
        // codes do not have.
        w.Bits(255, 8).Bits(4, 16).Bits(3, 16);
    }
    w.Flag(false); // overscan_info_present_flag
    w.Flag(v.videoSignal);
    if (v.videoSignal) {
        w.Bits(5, 3).Flag(false).Flag(true).Bits(1, 8).Bits(1, 8).Bits(1, 8);
    }
    w.Flag(false).Bits(0, 3); // chroma location, neutral chroma, field_seq, frame_field_info
    w.Flag(v.defaultDisplayWindow);
    if (v.defaultDisplayWindow) {
        w.Ue(1).Ue(2).Ue(3).Ue(4);
    }
    w.Flag(v.timing.has_value());
    if (v.timing) {
        w.Bits(v.timing->first, 32).Bits(v.timing->second, 32).Flag(true).Ue(0);
        w.Flag(v.hrd.has_value());
        if (v.hrd) {
            WriteHrd(w, *v.hrd, subLayers);
        }
    }
    w.Flag(v.segmentation.has_value());
    if (v.segmentation) {
        // Three flags come first, then the segmentation value, and four more codes that a parser
        // must pass to reach the end of the VUI.
        w.Bits(0, 3).Ue(*v.segmentation).Ue(2).Ue(1).Ue(15).Ue(15);
    }
}

inline Bytes SpsUnit(const SpsFields& f = {})
{
    BitWriter w;
    w.Bits(f.vpsId, 4).Bits(f.subLayers - 1, 3).Flag(f.subLayers == 1);
    WriteProfile(w, f.profile, f.subLayers);
    w.Ue(f.id).Ue(f.chromaFormat);
    if (f.chromaFormat == 3) {
        w.Flag(f.separatePlanes);
    }
    w.Ue(f.width).Ue(f.height);
    const bool window = f.window != std::array<std::uint32_t, 4>{};
    w.Flag(window);
    if (window) {
        for (const std::uint32_t offset : f.window) {
            w.Ue(offset);
        }
    }
    w.Ue(f.lumaDepthMinus8).Ue(f.chromaDepthMinus8).Ue(f.log2MaxPocLsbMinus4);
    w.Flag(f.everySubLayerOrdered);
    // Without the flag a single entry is written, for the highest sub-layer.
    for (std::uint32_t i = f.everySubLayerOrdered ? 0 : f.subLayers - 1; i < f.subLayers; ++i) {
        // Lower sub-layers buffer and reorder less; the highest's are the fields'.
        const std::uint32_t step = f.subLayers - 1 - i;
        // With three sub-layers and the default fields, buffering runs 2, 3, 4 and reordering 0,
        // 1, 2. Only reordering is held at zero; decPicBufferingMinus1 must be at least subLayers
        // - 1 or it wraps.
        w.Ue(f.decPicBufferingMinus1 - step).Ue(f.reorderPics >= step ? f.reorderPics - step : 0).Ue(0);
    }
    // The minimum transform block is 4 samples and the largest 32, which fits in the default CTB
    // of 64.
    w.Ue(f.log2MinCodingBlockMinus3).Ue(f.log2CtbDifference).Ue(0).Ue(3).Ue(1).Ue(1);
    w.Flag(f.scalingListData);
    if (f.scalingListData) {
        w.Flag(true);
        for (int sizeId = 0; sizeId < 4; ++sizeId) {
            // The 32x32 size has only matrices 0 and 3, hence the step of three.
            for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
                // Coded lists for the first of each size, the others predicted.
                const bool coded = matrixId == 0;
                w.Flag(coded);
                if (!coded) {
                    w.Ue(1);
                    continue;
                }
                if (sizeId > 1) {
                    // Lists for 16x16 and larger blocks carry a separate DC value, written less 8.
                    w.Se(8);
                }
                const int coefficients = sizeId == 0 ? 16 : 64;
                for (int i = 0; i < coefficients; ++i) {
                    w.Se(i % 3 - 1);
                }
            }
        }
    }
    w.Flag(true).Flag(true); // amp, SAO
    w.Flag(f.pcm);
    if (f.pcm) {
        w.Bits(7, 4).Bits(7, 4).Ue(0).Ue(1).Flag(true);
    }
    w.Ue(f.referenceSets.size());
    for (std::size_t i = 0; i < f.referenceSets.size(); ++i) {
        WriteReferenceSet(w, f.referenceSets[i], i == 0);
    }
    w.Flag(!f.longTermLsbs.empty());
    if (!f.longTermLsbs.empty()) {
        w.Ue(f.longTermLsbs.size());
        for (const std::uint32_t lsb : f.longTermLsbs) {
            // The width follows the picture order count length, 8 bits by default, so each value
            // must fit in that many bits.
            w.Bits(lsb, static_cast<int>(f.log2MaxPocLsbMinus4 + 4)).Flag(true);
        }
    }
    w.Flag(true).Flag(true); // temporal MVP, strong intra smoothing
    w.Flag(f.vui.has_value());
    if (f.vui) {
        WriteVui(w, *f.vui, f.subLayers);
    }
    w.Flag(false).Trailing(); // sps_extension_present_flag
    return NalUnit(Sps, w.Data());
}

struct PpsFields {
    std::uint32_t id = 0;
    std::uint32_t spsId = 0;
    bool dependentSlices = false;
    bool outputFlag = false;
    std::uint32_t extraBits = 0;
    bool tiles = false;
    bool wavefronts = false;
};

inline Bytes PpsUnit(const PpsFields& f = {})
{
    BitWriter w;
    w.Ue(f.id).Ue(f.spsId).Flag(f.dependentSlices).Flag(f.outputFlag).Bits(f.extraBits, 3);
    w.Flag(false).Flag(true).Ue(2).Ue(1).Se(-3).Flag(false).Flag(true);
    w.Flag(true).Ue(1); // cu_qp_delta
    w.Se(1).Se(-1).Bits(0, 4).Flag(f.tiles).Flag(f.wavefronts);
    if (f.tiles) {
        // Two columns and two rows of uniform spacing, so no explicit column widths or row heights
        // follow.
        w.Ue(1).Ue(1).Flag(true).Flag(true);
    }
    // Loop filter across slices; no deblocking control, scaling lists, list
    // modification, merge level beyond the least, or extensions.
    w.Flag(true).Flag(false).Flag(false).Flag(false).Ue(0).Flag(false).Flag(false).Trailing();
    return NalUnit(Pps, w.Data());
}

struct SliceFields {
    int type = IdrWithRadl;
    int temporalIdPlus1 = 1;
    bool first = true;
    std::uint32_t ppsId = 0;
    bool dependent = false;
    std::uint32_t address = 0;
    int sliceType = SliceI;
    bool output = true;
    std::uint32_t pocLsb = 0;
};

// The segment header up to slice_pic_order_cnt_lsb, then a few bytes that
// stand for the rest of the segment. `addressBits` and `lsbBits` follow the
// SPS, `extraBits`, `dependentSlices` and `outputFlag` the PPS.
struct SliceContext {
    // Five bits because 20 blocks need addresses up to 19. A picture of another size needs its own
    // value.
    int addressBits = 5; // a 320x240 picture of 64-sample CTBs has 20
    int lsbBits = 8;
    std::uint32_t extraBits = 0;
    bool dependentSlices = false;
    bool outputFlag = false;
};

inline Bytes SliceUnit(const SliceFields& s, const SliceContext& c = {})
{
    BitWriter w;
    w.Flag(s.first);
    // Types 16 to 23 are the random access pictures, whose headers carry
    // no_output_of_prior_pics_flag at this place.
    if (s.type >= BlaWithLeadingPictures && s.type <= 23) {
        w.Flag(false);
    }
    w.Ue(s.ppsId);
    if (!s.first) {
        if (c.dependentSlices) {
            // `dependent` makes sense only on a segment that is not the first and with
            // dependentSlices set. Otherwise the flag is not written, yet the fields below are
            // still left out.
            w.Flag(s.dependent);
        }
        w.Bits(s.address, c.addressBits);
    }
    if (!s.dependent) {
        w.Bits(0, static_cast<int>(c.extraBits)).Ue(static_cast<std::uint64_t>(s.sliceType));
        if (c.outputFlag) {
            w.Flag(s.output);
        }
        // An IDR picture's count is zero by definition and is not coded. CRA and BLA pictures do
        // carry theirs.
        if (s.type != IdrWithRadl && s.type != IdrWithoutLeadingPictures) {
            w.Bits(s.pocLsb, c.lsbBits);
        }
    }
    w.Bits(0x5A, 8).Bits(0xC3, 8).Trailing();
    return NalUnit(s.type, w.Data(), s.temporalIdPlus1);
}

} // namespace orvelle::test::h265
