#pragma once

// The input of the factory fuzzer, which its seed writer shares: the first byte chooses the
// operator, the second the family of its valid input, the third the shape of that input; every
// four bytes after them spoil it once.

#include <array>
#include <cstddef>
#include <cstdint>

namespace galvorn::factory_fuzz {

enum class Operator : std::uint8_t {
  kBiRail,
  kPipe,
  kRuled,
  kCurveCurve,
  kCurveUnspecified,
  kFill,
  kNet,
  kGeometricMatch,
  kAnalyticMatch,
  kGeometricBlend,
  kAnalyticBlend,
  kOffset,
  kExtrusion,
  kDevelopment,
  kFairing,
  kSpineFit,
  kConcatenation,
  kBlendCurve,
  kMatchCurve,
  kBreakCurve,
  kCurveDegree,
  kSegmentation,
  kPointSmoothing,
  kCurveExtension,
  kCurveIntersection,
  kSurfaceDegree,
  kSurfaceExtension,
  kSkinning,
  kSurfaceExtrapolation,
  kOneArc,
  kHomogenization,
  kMirrorMatch,
  kGeometricExtrapolation,
  kGlobalDeformation,
  kMonoMesh,
  kPointChainDistance,
  kCnToC2,
  kSurfaceConversion,
  kChainMapping,
  kQualityAnalysis,
  kChainToWire,
  kExactExtraction,
  kSurfacePointInterpolation,
  kSweepOrdering,
  kOrientationComparison,
  kParamOrdering,
  kNetTrim,
  kNetAdaptation,
  kNetFrame,
  kMultiSmoothing,
  kFilletBlend,
  kBlext,
  kProjection,
  kExtrudedPiece,
  kPocketWall,
  kEdgeCurve,
  kMixCurves,
};
constexpr int kOperatorCount = 57;

/// The names of the operators, as their corpus folders are named.
constexpr std::array<const char*, kOperatorCount> kOperatorNames = {"bi_rail_sweep",
                                                                    "pipe_sweep",
                                                                    "ruled_sweep",
                                                                    "curve_curve_sweep",
                                                                    "curve_unspecified_sweep",
                                                                    "fill",
                                                                    "net_mesh_fill",
                                                                    "geometric_match",
                                                                    "analytic_match",
                                                                    "geometric_blend",
                                                                    "analytic_blend",
                                                                    "offset",
                                                                    "extrusion",
                                                                    "ruled_development",
                                                                    "fairing",
                                                                    "spine_fit",
                                                                    "curve_concatenation",
                                                                    "curve_blend",
                                                                    "curve_end_match",
                                                                    "curve_break",
                                                                    "curve_degree",
                                                                    "curve_segmentation",
                                                                    "point_smoothing",
                                                                    "curve_extension",
                                                                    "curve_intersection",
                                                                    "surface_degree",
                                                                    "surface_parametric_extension",
                                                                    "curve_skinning",
                                                                    "surface_extension",
                                                                    "one_arc_fit",
                                                                    "homogenization",
                                                                    "mirror_match",
                                                                    "geometric_extrapolation",
                                                                    "global_deformation",
                                                                    "mono_net_mesh",
                                                                    "point_chain_distance",
                                                                    "cn_to_c2",
                                                                    "surface_conversion",
                                                                    "chain_mapping",
                                                                    "curve_quality",
                                                                    "chain_to_wire",
                                                                    "exact_extraction",
                                                                    "surface_point_interpolation",
                                                                    "sweep_ordering",
                                                                    "chain_orientation",
                                                                    "chain_position_ordering",
                                                                    "net_trim",
                                                                    "net_adaptation",
                                                                    "net_frame",
                                                                    "multi_smoothing",
                                                                    "geometric_fillet_blend",
                                                                    "geometric_blext",
                                                                    "surface_projection",
                                                                    "extruded_sweep_piece",
                                                                    "pocket_wall",
                                                                    "edge_curve",
                                                                    "curve_mix"};

/// The family byte: where the model lies (the low two bits: near the origin, 1e4 away, at scale
/// 1e-3, at scale 1e3), whether its curves are rational, whether they run backwards, and in the
/// high four bits the variant of the operator's options (for the geometric blend, 8 and above
/// put its curves on the borders of two patches, tangent to them, of curvature from 12 on).
constexpr std::uint8_t kRationalBit = 4, kReversedBit = 8;
constexpr std::size_t kHeaderSize = 3, kSpoilSize = 4;

/// How a spoil changes the input: its first byte modulo the count.
enum class Spoil : std::uint8_t {
  kMovePole,
  kNonFinitePole,
  kWeight,
  kKnot,
  kTolerance,
  kValue,
  kDropSide,
  kReverseSide,
  kModelScale,
  kOption,
};
constexpr int kSpoilCount = 10;

}  // namespace galvorn::factory_fuzz
