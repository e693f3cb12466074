/*
 * Takes one single curve and a family of curves that cross it from raw input to oriented, ordered,
 * converted and trimmed chains that a mesh can homogenise. `PrepareAndRelimit` sets the order:
 * closure check, orientation and ordering, conversion to 3D and NURBS, then crossing and cutting.
 * Each stage stores new chains in its own member and the next stage reads them, so a stage cannot
 * be skipped or moved. The crossing positions and cut flags are shared state, rewritten once the
 * curves are cut. The later steps (dominant curve, C0 computation, seam moves, deviations) work on
 * the relimited chains, and the destructor releases what every stage left.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/surface/net/net_adaptation.h"
#include "galvorn/surface/net/orientation_comparison.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "surface/net/homogenization/dominant_c0_computation.h"
#include "surface/net/mesh/closed_curves.h"
#include "surface/net/mesh/one_curve_mesh.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/net_tools.h"
#include "surface/net/trim/relimitation.h"

namespace galvorn {

QelFrFCompositeCurve* CopyOrInvertedConversion(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               QelFrFCompositeCurve* chain, int orientation) {
  // Orientation 1 is the one value that keeps the direction; any other value takes the inversion
  // path.
  if (orientation == 1) {
    QelFrFCompositeCurve* copy =
        CreateCompositeCurve(static_cast<const QelFrFCompositeCurve*>(chain));
    copy->SetSoftwareConfiguration(configuration);
    return copy;
  }
  QelFrFCompositeCurve* inverted = nullptr;
  CreateCompositeCurve_InvertCcv(chain, inverted);
  QelFrFCompositeCurve* converted =
      QelFrFConvertCCVToNurbsCCV(factory, configuration, inverted, 0).GetResult();
  // The inverted chain is the input of the conversion, so it can go only once the converted result
  // has been fetched.
  Remove(inverted);
  return converted;
}

// The factory and every chain are dereferenced here, so null inputs must have been refused
// beforehand, as `CheckOneCurveMeshInput` does. The family array is kept by pointer, not copied,
// and must stay valid as long as the mesh reads it. The vectors with nF + 1 entries start out
// null, and a slot that is never filled is skipped on release.
QelFrFOneCurveMesh::QelFrFOneCurveMesh(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration, int nF,
                                       QelFrFCompositeCurve** family, int dominant,
                                       QelFrFCompositeCurve* single, int level, bool familyIsGuides)
    : _NF(nF),
      _GivenDominant(dominant),
      _Level(level),
      _Factory(factory),
      _Configuration(configuration),
      _InputFamily(family),
      _InputSingle(single),
      _FamilyIsGuides(familyIsGuides),
      _FamilyRanks(nF, 0),
      _Oriented(nF, nullptr),
      _Ordered(nF, nullptr),
      _Family3D(nF, nullptr),
      _NurbsFamily(nF, nullptr),
      _SupportedFamily(nF, nullptr),
      _RelimitedFamily(nF + 1, nullptr),
      _FamilyOnSupport(nF + 1, nullptr),
      _SinglePositions(nF),
      _CrossingPoints(nF),
      _CrossingDistances(nF, 0.0),
      _FamilyIs2D(nF, 0),
      _InnerFamilyCount(nF) {
  for (auto& positions : _FamilyPositions) positions.assign(nF + 1, QelFrFCCvParam());
  // Twenty resolutions: a resolution of 1e-3 gives an arc length tolerance of 0.02, used by the
  // distance searches and by the C0 and seam steps.
  _ArcLengthTolerance = 20 * factory->GetResolution(0);
  // The loop runs one past the family so that its last pass takes the single curve: with nF = 3,
  // passes 0 to 2 read the family and pass 3 the single curve. The set filled here is what stops
  // `ReleaseChain` from removing the caller's curves.
  for (int i = 0; i <= nF; ++i) {
    const QelFrFCompositeCurve* chain = i < nF ? family[i] : single;
    for (int k = 0; k < chain->GetNumberOfCurves(); ++k) _CallerCurves.insert(chain->GetCurve(k));
  }
}

// The helper objects go first, while the chains they were given still exist; `_C0`, for example,
// was built over `_RelimitedSingle`. The chains follow, from the relimited ones back to the
// conversions.
QelFrFOneCurveMesh::~QelFrFOneCurveMesh() {
  _Ordering.reset();
  _Adaptation.reset();
  _Homogenization.reset();
  _C0.reset();
  // Once the relimited curves have been handed out, neither their chains nor the seam pieces
  // belong to the mesh any more, and both are left alone.
  if (_OwnsRelimitedCurves) {
    ReleaseChains(_RelimitedFamily, false);
    ReleaseChain(_RelimitedSingle, false);
    for (const QelCurve* piece : _SeamPieces) _Factory->Remove(piece);
  }
  ReleaseChains(_FamilyOnSupport, false);
  ReleaseChain(_SingleOnSupport, false);
  // The flag decides about the curves, not the chains: the NURBS and 3D chain objects are removed
  // either way, but after a hand-out their curves stay in the factory.
  ReleaseChains(_NurbsFamily, _OwnsRelimitedCurves);
  ReleaseChain(_NurbsSingle, _OwnsRelimitedCurves);
  ReleaseChains(_SupportedFamily, true);
  ReleaseChain(_SupportedSingle, true);
  // `_Ordered` holds the same pointers as `_Oriented` in another order, so releasing it as well
  // would free each chain twice.
  ReleaseChains(_Oriented, true);
  ReleaseChains(_Family3D, _OwnsRelimitedCurves);
  ReleaseChain(_Single3D, _OwnsRelimitedCurves);
  // This frees the array of pointers, not the chains it points to.
  delete[] _Homogenized;
  delete _FailedPoints;
  delete[] _FailedResults;
  delete[] _FailedGaps;
}

/// With its curves, only the curves that are not the caller's leave the factory.
void QelFrFOneCurveMesh::ReleaseChain(QelFrFCompositeCurve*& chain, bool withCurves) const {
  // Null is accepted, so slots never filled, as after a run that ended with the estimate, need no
  // test by the caller.
  if (!chain) return;
  if (withCurves) {
    // The curves are reached through the chain, so they must be removed before it is.
    for (int k = 0; k < chain->GetNumberOfCurves(); ++k) {
      QelCurve* curve = chain->GetCurve(k);
      if (!_CallerCurves.contains(curve)) _Factory->Remove(curve);
    }
  }
  Remove(chain);
  // The caller's pointer is cleared through the reference, which makes a second release of the
  // same member harmless.
  chain = nullptr;
}

void QelFrFOneCurveMesh::ReleaseChains(std::vector<QelFrFCompositeCurve*>& chains,
                                       bool withCurves) const {
  for (QelFrFCompositeCurve*& chain : chains) ReleaseChain(chain, withCurves);
}

QelFrFCompositeCurve* QelFrFOneCurveMesh::Copy(const QelFrFCompositeCurve* ccv) const {
  QelFrFCompositeCurve* copy = CreateCompositeCurve(ccv);
  copy->SetSoftwareConfiguration(_Configuration);
  return copy;
}

// The arrays handed out stay the property of the mesh and are deleted by its destructor, so a
// caller must neither free them nor keep them longer than the mesh. The pointers are null and the
// counts zero until a failed contact has been recorded.
void QelFrFOneCurveMesh::GetSupportAdaptationPoints(int& guideCount, int& profileCount,
                                                    QelMathSetOfPoints*& points, int*& results,
                                                    double*& gaps) {
  guideCount = _FailedGuideContacts;
  profileCount = _FailedProfileContacts;
  points = _FailedPoints;
  results = _FailedResults;
  gaps = _FailedGaps;
}

/// Curves of the family that cross or touch are refused unless a closed curve explains it.
void QelFrFOneCurveMesh::CheckIntersections(const char* /*source*/) {
  // The dominant curve is given counting from 1 and the check takes an index from 0, hence the
  // subtraction: dominant 1 becomes index 0.
  _FamilyClosure = CheckIntersectionsInFamily(_Factory, _NF, _InputFamily, _GivenDominant - 1);
  // The single curve is checked as a family of one, with itself as the reference.
  _SingleClosure = CheckIntersectionsInFamily(_Factory, 1, &_InputSingle, 0);
  // In the guides' terms of the base mesh: the guides closure and the base closure.
  const int guides = _FamilyIsGuides ? _FamilyClosure : _SingleClosure;
  const int bases = _FamilyIsGuides ? _SingleClosure : _FamilyClosure;
  const bool guidesBad = guides == kNetFamilyCrossing || guides == kNetFamilyTouchingEnds;
  // Two cases are refused, both only when the bases are not closed. Guides that cross or touch at
  // their ends are refused even if the bases are apart; guides that are apart are refused when the
  // bases are not apart. So apart guides with touching bases raise the message about bases, and
  // crossing guides with bases apart the one about guides.
  const bool refused =
      (guides == kNetFamilyApart && bases != kNetFamilyApart && bases != kNetReferenceClosed) ||
      (guidesBad && bases != kNetReferenceClosed);
  if (!refused) return;
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation,
                         guidesBad ? "Result with an Intersection between Guides"
                                   : "Result with an Intersection between Bases");
}

// Fills `_Oriented` in the caller's order and `_Ordered` in the order along the single curve, and
// keeps in `_FamilyRanks` the way from one to the other. The orientation comes first because the
// ordering is computed on the oriented chains.
void QelFrFOneCurveMesh::OrientAndOrder() {
  {
    std::unique_ptr<QelFrFCCVsOrientationComparison> comparison(
        QelFrFCreateCCVsOrientationComparison(_Factory, _Configuration, _NF, _InputFamily,
                                              _GivenDominant, _InputSingle, QelSkillBasic));
    // The orientations are read while the comparison that supplies them is alive; the enclosing
    // block ends its life before the ordering starts.
    const int* orientations = comparison->GetOrientations();
    for (int i = 0; i < _NF; ++i) {
      _Oriented[i] =
          CopyOrInvertedConversion(_Factory, _Configuration, _InputFamily[i], orientations[i]);
    }
  }
  QelFrFCompositeCurve* single = _InputSingle;
  // Guides are passed as the first set and profiles as the second, whichever of them is the
  // family. The ranks below must therefore be read with the getter of the matching side.
  _Ordering.reset(_FamilyIsGuides ? CreateSweepOrdering(_Factory, _NF, _Oriented.data(), 1, &single,
                                                        QelSkillBasic, nullptr, _Configuration)
                                  : CreateSweepOrdering(_Factory, 1, &single, _NF, _Oriented.data(),
                                                        QelSkillBasic, nullptr, _Configuration));
  for (int i = 0; i < _NF; ++i) {
    const int k = _FamilyIsGuides ? _Ordering->GetRankOfFirst(i) : _Ordering->GetRankOfSecond(i);
    _FamilyRanks[i] = k;
    _Ordered[k] = _Oriented[i];
    // The dominant curve follows its chain to the new place, still counted from 1: if the third
    // input curve gets rank 0, `_DominantFamily` becomes 1.
    if (i == _GivenDominant - 1) _DominantFamily = k + 1;
  }
  _SingleRank = _FamilyIsGuides ? _Ordering->GetRankOfSecond(0) : _Ordering->GetRankOfFirst(0);
}

namespace {

// The mesh's conversion options in one bundle, so that the single curve and each family curve are
// converted under the same settings.
struct Conversion3D {
  bool imposedCubicDegree;
  bool offset;
  bool reparam;
  bool subdivision;
};

// The options have to be set before `Run`, and the arc count and the result are read after it.
// `arcs` is an output, overwritten on each call.
QelFrFCompositeCurve* To3D(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelFrFCompositeCurve* chain, const Conversion3D& options,
                           bool maxArcsFlag, int maxArcs, int& arcs) {
  QelFrFConvert2DCCVTo3DCCV conversion(factory, configuration, chain);
  conversion.SetTestC1Mode(1);
  conversion.SetImposedCubicDegree(options.imposedCubicDegree ? 1 : 0);
  conversion.SetOptionForSDSOffset(options.offset ? 1 : 0);
  conversion.SetOptionReparam(options.reparam ? 1 : 0);
  // Without an explicit limit from the caller the conversion keeps its own, so the default of 20
  // in the mesh's members is not imposed here.
  if (maxArcsFlag) conversion.SetImposedMaxArcs(1, maxArcs);
  conversion.SetSubdivisionOption(options.subdivision ? 1 : 0);
  conversion.Run();
  arcs = conversion.GetNbOfArcs();
  QelFrFCompositeCurve* result = nullptr;
  conversion.GetResultBis(result);
  return result;
}

/// The chain as cubic NURBS curves; `is2D` says whether every curve lay on a surface.
QelFrFCompositeCurve* ToNurbs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              QelFrFCompositeCurve* chain, int& is2D) {
  const QelFrFConvertCCVToNurbsCCV conversion(factory, configuration, chain, 3);
  is2D = conversion.Is2D();
  return conversion.GetResult();
}

double ChainLength(const QelFrFCompositeCurve* chain) {
  QelFrFCCvParam start;
  QelFrFCCvParam end;
  chain->GetLimits(start, end);
  // The absolute value keeps the length positive whatever sign the chain reports between its
  // limits.
  return std::fabs(chain->GetLength(start, end));
}

}  // namespace

/// The single curve and the ordered family to 3D, with their arc estimates, then to NURBS chains;
/// very long curves are cut into their C2 pieces.
void QelFrFOneCurveMesh::Convert() {
  const Conversion3D options{_ImposedCubicDegree, _OffsetOption, _ReparamOption, _Subdivision};
  int arcs = 0;
  _Single3D = To3D(_Factory, _Configuration, _InputSingle, options, _SingleMaxArcsFlag,
                   _SingleMaxArcs, arcs);
  // With 5 family curves and 4 arcs the estimate is 3 + 4 = 7. When the conversion reports no arc,
  // the default of 20 stands in and gives 23. The `max` keeps a family of one from lowering the
  // estimate.
  _EstimatedSingleArcs = std::max(_NF - 2, 0) + (arcs < 1 ? _EstimatedSingleArcs : arcs);
  _MaxSingleCurves = std::max(_MaxSingleCurves, _InputSingle->GetNumberOfCurves());
  int best = 0;
  for (int i = 0; i < _NF; ++i) {
    _Family3D[i] = To3D(_Factory, _Configuration, _Ordered[i], options, _FamilyMaxArcsFlag,
                        _FamilyMaxArcs, arcs);
    // The family curve with the most arcs replaces the dominant curve found by the ordering. The
    // comparison is strict, so the first of equals wins: arc counts of 3, 7 and 7 make curve 2
    // dominant and the family estimate 7 + 1 = 8. If no curve reports an arc, the earlier dominant
    // curve and estimate stay.
    if (arcs > best) {
      best = arcs;
      _DominantFamily = i + 1;
    }
    _MaxFamilyCurves = std::max(_MaxFamilyCurves, _Ordered[i]->GetNumberOfCurves());
  }
  if (best > 0) _EstimatedFamilyArcs = best;
  _EstimatedFamilyArcs += 1;
  ConvertToNurbsChains();
}

void QelFrFOneCurveMesh::ConvertToNurbsChains() {
  const double scale = _Factory->GetTolerance()->GetScale();
  _NurbsSingle = ToNurbs(_Factory, _Configuration, _Single3D, _SingleIs2D);
  // The length limit grows with the scale of the model: at scale 1 a chain of 12000 is split and
  // one of exactly 10000 is not. Chains whose curves lay on a surface are left whole.
  if (ChainLength(_NurbsSingle) > 10000 * scale && !_SingleIs2D) {
    SplitCCVInC2Pieces(_Factory, _Configuration, _NurbsSingle);
  }
  double longest = 0.0;
  for (int i = 0; i < _NF; ++i) {
    _NurbsFamily[i] = ToNurbs(_Factory, _Configuration, _Family3D[i], _FamilyIs2D[i]);
    longest = std::max(longest, ChainLength(_NurbsFamily[i]));
  }
  // What the conversions moved a curve is reported with what the homogenisation moved it,
  // measured from the caller's curve: a curve turned round was already converted when it was
  // inverted, and its inverted copy is no longer rational. Rational curves come out approximated,
  // and so do curves with knots close together (a guide 0.77 resolutions off whose move was not
  // reported, for knots 1e-5 of its range apart), and so do curves of other kinds but lines and
  // conics; a curve handed back as it was moved nowhere.
  _SingleConversionDeviation =
      IsNurbsChain(*_InputSingle)
          ? 0.0
          : ConversionDeviation(_Factory, _Configuration, _InputSingle, _NurbsSingle);
  // The caller's curves are in input order and the NURBS chains in sweep order, so the rank has to
  // pair them; index i on both sides would compare different curves.
  for (int i = 0; i < _NF; ++i) {
    _FamilyConversionDeviation = std::max(
        _FamilyConversionDeviation, ConversionDeviation(_Factory, _Configuration, _InputFamily[i],
                                                        _NurbsFamily[_FamilyRanks[i]]));
  }
  // One long curve is enough to have the whole family split, apart from the curves that lay on a
  // surface. This comes after the deviations, which are thus measured on the family's unsplit
  // chains.
  if (longest > 10000 * scale) {
    for (int i = 0; i < _NF; ++i) {
      if (!_FamilyIs2D[i]) SplitCCVInC2Pieces(_Factory, _Configuration, _NurbsFamily[i]);
    }
  }
}

QelFrFOneCurveMesh::Crossing QelFrFOneCurveMesh::Cross(QelFrFCompositeCurve* family,
                                                       QelFrFCompositeCurve* single) const {
  // The base mesh measures from the guide, the guide mesh from the guide too: the guide first.
  QelFrFDistanceMinCcvCcv distance(_Factory, _FamilyIsGuides ? family : single,
                                   _FamilyIsGuides ? single : family, _Configuration);
  distance.SetArcLengthTolerance(_ArcLengthTolerance);
  distance.Run();
  Crossing crossing;
  // `f` is the side of the search that holds the family, and 3 - f the other: 1 pairs with 2, and
  // 2 with 1. The start and end flags below follow the same choice.
  const int f = _FamilyIsGuides ? 1 : 2;
  // The positions are copied out of the search object, which ends with this method.
  crossing.onFamily = *distance.GetResultingCCVParam(f);
  crossing.onSingle = *distance.GetResultingCCVParam(3 - f);
  crossing.familyAtStart = f == 1 ? distance.Min1IsTheStart() : distance.Min2IsTheStart();
  crossing.familyAtEnd = f == 1 ? distance.Min1IsTheEnd() : distance.Min2IsTheEnd();
  crossing.singleAtStart = f == 1 ? distance.Min2IsTheStart() : distance.Min1IsTheStart();
  crossing.singleAtEnd = f == 1 ? distance.Min2IsTheEnd() : distance.Min1IsTheEnd();
  crossing.distance = distance.GetMinDist();
  return crossing;
}

/// The base is pulled onto the guides (a platform error there is traced and dropped); each
/// profile onto the guide, where a changed split is an internal fault.
void QelFrFOneCurveMesh::PullOntoCrossings() {
  const double tolerance = 2 * _Factory->GetResolution(0);
  int changed = 0;
  if (_FamilyIsGuides) {
    try {
      RecalageOfCCV(_Factory, _Configuration, _NF, _NurbsFamily.data(), tolerance, _NurbsSingle,
                    changed);
    } catch (const QelError&) {
      // Dropped: the preparation goes on with the base as it then is.
      QelVyrOutput::GetOut() << "@@@@@@@ Exception raised in RecalageOfCCV @@@@@@@" << '\n';
    }
    return;
  }
  // Here the single curve acts as a family of one and stays fixed while each profile is moved. In
  // the guides' case above it is the single curve that moves, and `changed` is not examined.
  for (int j = 0; j < _NF; ++j) {
    RecalageOfCCV(_Factory, _Configuration, 1, &_NurbsSingle, tolerance, _NurbsFamily[j], changed);
    if (changed != 0) throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "Pb Interne");
  }
}

// The curves are pulled together, crossed to decide the cuts, cut, then crossed again. The trim
// modes, the inner counts and the cuts all depend on the flags of the first crossing pass, so
// these steps cannot trade places.
void QelFrFOneCurveMesh::CrossAndRelimit() {
  PullOntoCrossings();
  const auto measure = [&](const std::vector<QelFrFCompositeCurve*>& family,
                           QelFrFCompositeCurve* single, bool decide) {
    // Both passes write the same arrays, so after the second one the positions, points and
    // distances refer to the relimited curves.
    for (int i = 0; i < _NF; ++i) {
      QelFrFCCvParam end;
      family[i]->GetLimits(_FamilyPositions[0][i], end);
      _FamilyPositions[2][i] = end;
      const Crossing crossing = Cross(family[i], single);
      _FamilyPositions[1][i] = crossing.onFamily;
      _SinglePositions[i] = crossing.onSingle;
      if (decide) {
        // One curve that meets the single curve at its start is enough to mark the start of the
        // whole family; later curves cannot clear the flag.
        if (!_CutFamilyStart) _CutFamilyStart = crossing.familyAtStart;
        if (!_CutFamilyEnd) _CutFamilyEnd = crossing.familyAtEnd;
        // The ends of the single curve are judged by the first and last family curves in sweep
        // order. With a family of one, the same crossing decides both ends.
        if (i == 0) _CutSingleStart = crossing.singleAtStart;
        if (i == _NF - 1) _CutSingleEnd = crossing.singleAtEnd;
      }
      // The target of the adapted curve lies on the other one.
      _CrossingPoints[i] = _FamilyIsGuides ? family[i]->EvalPoint(crossing.onFamily)
                                           : single->EvalPoint(crossing.onSingle);
      _CrossingDistances[i] = crossing.distance;
    }
  };
  measure(_NurbsFamily, _NurbsSingle, true);

  // Mode 1 cuts at the start and mode 3 at the end. If the crossings already lie at the start,
  // mode 3 would keep the part before them, which is nothing, so it turns into mode 1; mode 1
  // turns into 3 likewise at the end. Each mode is switched at most once.
  for (auto [mode, start, end] : {std::tuple{&_SingleTrimMode, _CutSingleStart, _CutSingleEnd},
                                  std::tuple{&_FamilyTrimMode, _CutFamilyStart, _CutFamilyEnd}}) {
    if (*mode == 3 && start) {
      *mode = 1;
    } else if (*mode == 1 && end) {
      *mode = 3;
    }
  }
  // A family of one gives a single crossing, so one side at most is cut by the mode. With two or
  // more curves, any mode but 2 cuts the single curve at both its first and last crossings.
  if (_NF < 2) {
    if (_SingleTrimMode == 1) _CutSingleStart = 1;
    if (_SingleTrimMode == 3) _CutSingleEnd = 1;
  } else if (_SingleTrimMode != 2) {
    _CutSingleStart = 1;
    _CutSingleEnd = 1;
  }
  if (_FamilyTrimMode == 1) _CutFamilyStart = 1;
  if (_FamilyTrimMode == 3) _CutFamilyEnd = 1;

  // Crossings that become ends are no longer inner ones: 5 family curves with both ends of the
  // single curve cut leave 3.
  if (_CutSingleStart) --_InnerFamilyCount;
  if (_CutSingleEnd) --_InnerFamilyCount;
  if (_CutFamilyStart) {
    --_InnerSingleCount;
    _FirstSingleRow = 1;
  }
  // The inner count of the single curve starts at 1, and the test keeps it from reaching -1 when
  // both family flags are set.
  if (_CutFamilyEnd && _InnerSingleCount > 0) --_InnerSingleCount;

  const auto relimitFamily = [&] {
    // A closed family is kept whole: clearing both flags makes `RelimitFamily` copy the chains.
    // The counts above were taken before this and keep their values.
    if (_FamilyClosure == kNetReferenceClosed) _CutFamilyStart = _CutFamilyEnd = 0;
    RelimitFamily(_NurbsFamily, _FamilyPositions[1], _RelimitedFamily);
  };
  const auto relimitSingle = [&](QelFrFCompositeCurve* last) {
    if (_SingleClosure == kNetReferenceClosed) _CutSingleStart = _CutSingleEnd = 0;
    _RelimitedSingle = RelimitSingle(_NurbsSingle, _SinglePositions, last);
  };
  // The order differs because the last cut on the single curve is searched against the last family
  // curve: the base is cut against the relimited last guide, while the guide is cut first, against
  // the last profile still whole.
  if (_FamilyIsGuides) {
    relimitFamily();
    relimitSingle(_RelimitedFamily[_NF - 1]);
  } else {
    relimitSingle(_NurbsFamily[_NF - 1]);
    relimitFamily();
    CutTouchingProfiles();
  }
  // The cuts made the first positions obsolete, as they refer to the uncut chains. Passing `false`
  // leaves the cut flags as decided.
  measure(_RelimitedFamily, _RelimitedSingle, false);
}

void QelFrFOneCurveMesh::RelimitFamily(const std::vector<QelFrFCompositeCurve*>& curves,
                                       const std::vector<QelFrFCCvParam>& positions,
                                       std::vector<QelFrFCompositeCurve*>& out) const {
  // The family is cut on one side only. Both flags can be set when one curve meets the single
  // curve at its start and another at its end, and keeping both sides' cuts at one crossing would
  // leave nothing.
  if (_CutFamilyStart && _CutFamilyEnd) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "impossible relimitation");
  }
  for (int i = 0; i < _NF; ++i) {
    if (!_CutFamilyStart && !_CutFamilyEnd) {
      out[i] = Copy(curves[i]);
    } else {
      // A cut start keeps what follows the crossing, a cut end what precedes it.
      out[i] = RelimitAtPosition(_Factory, _Configuration, curves[i], &positions[i],
                                 _CutFamilyStart ? kNetKeepAfter : kNetKeepBefore, false);
    }
  }
}

/// The single curve from its first crossing, up to its last, or both; the last crossing is found
/// again on the part kept from the first.
QelFrFCompositeCurve* QelFrFOneCurveMesh::RelimitSingle(
    QelFrFCompositeCurve* single, const std::vector<QelFrFCCvParam>& positions,
    QelFrFCompositeCurve* lastFamily) const {
  if (!_CutSingleStart && !_CutSingleEnd) return Copy(single);
  if (!_CutSingleEnd) {
    return RelimitAtPosition(_Factory, _Configuration, single, &positions[0], kNetKeepAfter, false);
  }
  if (!_CutSingleStart) {
    return RelimitAtPosition(_Factory, _Configuration, single, &positions[_NF - 1], kNetKeepBefore,
                             false);
  }
  QelFrFCompositeCurve* part =
      RelimitAtPosition(_Factory, _Configuration, single, &positions[0], kNetKeepAfter, false);
  // `positions[_NF - 1]` belongs to the uncut curve and is not valid on `part`, so the last
  // crossing is searched anew.
  const Crossing crossing = Cross(lastFamily, part);
  QelFrFCompositeCurve* result =
      RelimitAtPosition(_Factory, _Configuration, part, &crossing.onSingle, kNetKeepBefore, false);
  // `part` must last until the second cut has been made from it; then its chain object goes alone.
  Remove(part);
  return result;
}

/// Consecutive profiles that touch are cut at their contact, on the side that the profile cuts
/// leave free.
void QelFrFOneCurveMesh::CutTouchingProfiles() {
  if (_NF < 2) return;
  const double r = _Factory->GetResolution(0);
  for (int j = 0; j + 1 < _NF; ++j) {
    // Each pair is read from the current chains, so a profile already cut against its predecessor
    // is compared with its successor in its cut form.
    QelFrFDistanceMinCcvCcv distance(_Factory, _RelimitedFamily[j], _RelimitedFamily[j + 1],
                                     _Configuration);
    distance.SetArcLengthTolerance(_ArcLengthTolerance);
    distance.Run();
    // Profiles count as touching when their distance is at most one resolution.
    if (distance.GetMinDist() > r) continue;
    if (_CutFamilyEnd && _CutFamilyStart) continue;
    const int side = _CutFamilyEnd ? kNetKeepAfter : kNetKeepBefore;
    // Both positions are copied before either profile is replaced, since they refer to the chains
    // as they were when measured.
    const QelFrFCCvParam u = *distance.GetResultingCCVParam(1);
    const QelFrFCCvParam v = *distance.GetResultingCCVParam(2);
    for (auto [index, position] : {std::pair{j, u}, std::pair{j + 1, v}}) {
      QelFrFCompositeCurve* cut = RelimitAtPosition(
          _Factory, _Configuration, _RelimitedFamily[index], &position, side, false);
      Remove(_RelimitedFamily[index]);
      _RelimitedFamily[index] = cut;
    }
  }
}

/// Homogenisation mode 1 or 2, or 1 with the dominant curve picked again: the one with the most
/// knots when it has the highest degree, else the first of that degree.
void QelFrFOneCurveMesh::ChooseDominantFamilyCurve(int mode) {
  // Any mode other than 1, 2 or 3 changes nothing.
  if (mode == 1 || mode == 3) _HomogenizationMode = 1;
  if (mode == 2) _HomogenizationMode = 2;
  if (mode != 3) return;
  int highest = -1;
  int firstOfHighest = 0;
  int mostKnots = -1;
  int withMostKnots = 0;
  std::vector<int> degrees(_NF);
  for (int i = 0; i < _NF; ++i) {
    // The degree and knots are read from the relimited chains, so this must run after
    // `CrossAndRelimit`.
    const std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
        ChainMultiForm(_Factory, _Configuration, _RelimitedFamily[i]));
    const QelKnotVector& knots = *multiForm->GetKnotVector();
    degrees[i] = knots.GetDegree();
    if (degrees[i] > highest) {
      highest = degrees[i];
      firstOfHighest = i;
    }
    if (knots.GetNumberOfKnots() > mostKnots) {
      mostKnots = knots.GetNumberOfKnots();
      withMostKnots = i;
    }
  }
  // Degrees 3, 5, 5 with 12, 8, 10 knots: the first curve has the most knots but not the highest
  // degree, so the first of degree 5 is taken and the result is 2. With 8, 9, 12 knots the third
  // curve meets both conditions and the result is 3.
  _DominantFamily = (degrees[withMostKnots] == highest ? withMostKnots : firstOfHighest) + 1;
}

bool QelFrFOneCurveMesh::PrepareAndRelimit(const char* singleSource) {
  CheckIntersections(singleSource);
  OrientAndOrder();
  Convert();
  // The arc estimates are complete once `Convert` returns, so an estimate ends here, before
  // anything is crossed or cut.
  if (_EstimateOnly) return false;
  if (HasSupport()) PrepareSupportData();
  CrossAndRelimit();
  if (HasSupport()) ApplySupportConditions();
  return true;
}

// The positions must be those of the second crossing pass, which lie on `_RelimitedSingle`; the
// first pass measured on the uncut curve.
void QelFrFOneCurveMesh::RunDominantC0() {
  _C0 = std::make_unique<QelFrFNetC0DominantComputation>(
      _Factory, _Configuration, _RelimitedSingle, _RelimitedSingle->GetNumberOfCurves(),
      _ArcLengthTolerance, _NF, _SinglePositions.data(), 1);
  _C0->Run();
}

void QelFrFOneCurveMesh::MoveFamilySeamsToSingle() {
  for (int i = 0; i < _NF; ++i) {
    QelFrFCompositeCurve* moved = MoveSeam(_Factory, _Configuration, _RelimitedSingle,
                                           _RelimitedFamily[i], nullptr, _ArcLengthTolerance);
    // Curves are told apart by pointer: if the old chain lists A and B and the moved one P and B,
    // P alone is noted for the destructor to remove.
    for (int k = 0; k < moved->GetNumberOfCurves(); ++k) {
      const QelCurve* curve = moved->GetCurve(k);
      bool old = false;
      for (int m = 0; m < _RelimitedFamily[i]->GetNumberOfCurves() && !old; ++m) {
        old = _RelimitedFamily[i]->GetCurve(m) == curve;
      }
      if (!old) _SeamPieces.push_back(curve);
    }
    // The old chain can go only after the comparison, and without its curves, because the moved
    // chain may still use them.
    ReleaseChain(_RelimitedFamily[i], false);
    _RelimitedFamily[i] = moved;
  }
}

double QelFrFOneCurveMesh::SingleDeviation(const QelFrFCompositeCurve* chain) const {
  if (!chain || !_RelimitedSingle) return 0.0;
  // The input runs on past the relimitation, so the way back starts from the relimited curve,
  // which the conversion to NURBS may have moved from the input: that move is added. An input of
  // other curves than NURBS is measured on its own curves, not on a conversion of them.
  if (!IsNurbsChain(*_InputSingle)) {
    // Suppose the chain is 0.002 from the input, the way back is 0.001 and the conversion moved
    // the curve by 0.0015: the result is max(0.002, 0.0025) = 0.0025.
    return std::max(LargestDistanceToCurvesOf(_Factory, _Configuration, *chain, *_InputSingle),
                    LargestDistanceFromChain(_Factory, _Configuration, _RelimitedSingle, chain) +
                        _SingleConversionDeviation);
  }
  // For a NURBS input the conversion deviation was set to 0, so nothing is added to the way back.
  return std::max(LargestDistanceFromChain(_Factory, _Configuration, chain, _InputSingle),
                  LargestDistanceFromChain(_Factory, _Configuration, _RelimitedSingle, chain));
}

// Needs `_Homogenization` to have been created; it is dereferenced without a test.
double QelFrFOneCurveMesh::HomogenizedMaxDeviation() const {
  double deviation = 0.0;
  for (int i = 0; i < _NF; ++i)
    deviation = std::max(deviation, _Homogenization->GetMaxDeviation(i));
  return deviation;
}

// The two moves are added for each curve before the largest is taken. Moves of 0.3 + 0.1 and 0.1 +
// 0.4 give 0.5, whereas adding the two separate maxima would give 0.7, more than either curve
// moved. Both the homogenisation and the adaptation must exist.
double QelFrFOneCurveMesh::AdaptedMaxDeviation() const {
  double deviation = 0.0;
  for (int i = 0; i < _NF; ++i) {
    deviation =
        std::max(deviation, _Homogenization->GetMaxDeviation(i) + _Adaptation->GetMaxDeviation(i));
  }
  return deviation;
}

void CheckOneCurveMeshInput(QelGeoFactory* factory, int count, QelFrFCompositeCurve** family,
                            QelFrFCompositeCurve* single) {
  if (!factory) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFNetMesh", "QelGeoFactory");
  }
  // The order of the tests matters: the count and the array are checked before `all_of` walks the
  // array, so a null array or a negative count never reaches it.
  if (count < 1 || !family || !single ||
      !std::all_of(family, family + count, [](QelFrFCompositeCurve* c) { return c; })) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetMesh");
  }
}

}  // namespace galvorn
