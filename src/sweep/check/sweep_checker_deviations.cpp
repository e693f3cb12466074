// The external analyses of the sweep checker: how far the result lies from its guides and
// profiles, the gaps between guides and profiles, and the warnings drawn from them.

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/maximum_distances.h"
#include "galvorn/sweep/check/sweep_checker.h"

namespace galvorn {

namespace {

/// The checking orders handed to the border checker.
constexpr int kDistanceOnly = 1;
// Added to kDistanceOnly rather than passed alone: a guide named by one tangency request is
// checked with order 1 + 2 = 3, an unnamed one with 1.
constexpr int kTangencyToNeighbours = 2;

}  // namespace

// Only clears switches, never sets them, so it has to run before Run() tests them. The profile
// switch depends on the first entry of its list alone; the guide switch survives if a 1 stands
// anywhere in its list.
void QelFrFSweepChecker::CheckDeviationsToDo() {
  if (_ProfileExternalCheck.empty() || _ProfileExternalCheck[0] == 0) _ProfileMaxDeviation = 0;
  if (std::find(_GuideExternalCheck.begin(), _GuideExternalCheck.end(), 1) ==
      _GuideExternalCheck.end())
    _GuideMaxDeviation = 0;
}

// The order matters. The parametrisation analyses come first because they fill the control-point
// counts and positions that ComputeMaxDist uses to choose its samples. The gaps and deviations
// come before the diagnosis, which compares the deviations with a tolerance widened by the largest
// gap. A switched-off analysis leaves its earlier results as they were.
void QelFrFSweepChecker::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  CheckDeviationsToDo();
  if (_GuideParam) GuideParamAnalysis();
  if (_ProfileParam) ProfileParamAnalysis();
  if (_GuideMaxDeviation || _ProfileMaxDeviation) {
    if (_SurfacesType == kBirailSweep) {
      QelFrFCompositeCurve* profile = nullptr;
      if (ComputeImplicitProfileForBirailSweep(profile)) {
        // The earlier implicit profile is removed only if the checker owns it; one supplied from
        // elsewhere is merely replaced. The flag set below makes the new one removable on the next
        // pass. When the computation fails, the old profile stays in place.
        if (_ImplicitProfileOwned && _ImplicitProfile) Remove(_ImplicitProfile);
        _ImplicitProfile = profile;
        _ImplicitProfileOwned = 1;
      }
    }
    ComputeMaxGapBetweenGuideAndProfile();
    ExternalDevAnalysis();
  }
  if (_InternalDeviations) {
    CurvesContinuityAnalysis();
    SurfacesContinuityAnalysis();
    _InternalDone = 1;
  }
  if (_MaxOffset) MaxOffsetAnalysis();
  if (_MaxGaussian) MaxGaussianCurvatureAnalysis();
  int external = 0, internal = 0;
  // A diagnosis that is not requested, or a run in an untwist mode, leaves its code at 0. One
  // nonzero code is enough to print both lines.
  if (_GlobalExternal && _UnTwistMode == 0) external = GetDiagnosisOfExternalAnalysis();
  if (_GlobalInternal && _UnTwistMode == 0) internal = GetDiagnosisOfInternalAnalysis();
  if (external != 0 || internal != 0) {
    QelVyrOutput::GetOut() << "QelFrFSweepChecker Probleme de diagnostic Diagnost=" << internal
                           << '\n'
                           << "QelFrFSweepChecker Probleme de diagnostic Diagnost=" << external
                           << '\n';
    try {
      qelvyrerrordebugoneshotormore();
    } catch (QelError&) {
      // a diagnosis is a warning, never a failure of the run
    }
  }
}

// Turns a position in the guide list into the number that tangency requests use, which counts from
// 1: a guide whose stored order is 0 answers to request number 1.
int QelFrFSweepChecker::GuideNumber(int guide) const {
  // Without orders no request names the guide.
  if (guide < 0 || guide >= static_cast<int>(_GuideOrders.size()))
    return std::numeric_limits<int>::min();
  return _GuideOrders[guide] + 1;
}

// Measures each family at most once: the done flags make a later call skip it and keep its
// figures. The results are reset to zero before measuring, so an input that is skipped or cannot
// be measured reads as deviation 0 with no points.
void QelFrFSweepChecker::ExternalDevAnalysis() {
  const bool guides = _GuideCount != 0 && _GuideMaxDeviation && !_GuideExternalDone;
  const bool profiles = _ProfileCount != 0 && _ProfileMaxDeviation && !_ProfileExternalDone;
  if (guides) {
    _GuideDeviations.assign(_GuideCount, {0, 0, 0, 0, 0});
    _GuidePositions.assign(_GuideCount, {});
  }
  if (profiles) {
    _ProfileDeviations.assign(_ProfileCount, {0, 0, 0, 0, 0});
    _ProfilePositions.assign(_ProfileCount, {});
  }
  if (guides) {
    for (int g = 0; g < _GuideCount; ++g) {
      if (_GuideExternalCheck[g] == 0) continue;  // not measured: 0
      // A guide with a radius law is judged on its radius instead of its distance. The size test
      // comes first because the list of radii may be shorter than the list of guides.
      const bool radius = g < static_cast<int>(_GuideRadii.size()) && _GuideRadii[g] != nullptr;
      // References are added to the points only after a successful measure. On failure the record
      // is emptied, so that no half-filled position reaches the warnings.
      if (radius ? ComputeRadiusDevForOneGuide(g) : ComputeMaxDevForOneGuide(g))
        AddRefMaxDevPoint(_GuidePositions[g]);
      else
        _GuidePositions[g] = {};
    }
    _GuideExternalDone = 1;
  }
  if (profiles) {
    for (int p = 0; p < _ProfileCount; ++p) {
      // Tangency is measured only at the two ends of the sweep: with three profiles, p = 0 for the
      // start request and p = 2 for the end request. With a single profile, either request selects
      // it.
      const bool tangency = (_ProfileStartTangency == 1 && p == 0) ||
                            (_ProfileEndTangency == 1 && p == _ProfileCount - 1);
      if (tangency ? ComputeMaxTgtForOneProfile(p) : ComputeMaxDevForOneProfile(p))
        AddRefMaxDevPoint(_ProfilePositions[p]);
      else
        _ProfilePositions[p] = {};
    }
    _ProfileExternalDone = 1;
  }
}

// Tries the methods from the most specific to the most general. With profiles, a border matched to
// the guide is preferred. Without profiles, the guide is first tried as an outer boundary of the
// result, then measured against the surfaces it runs along. The return value is 1 when a figure
// was stored.
int QelFrFSweepChecker::ComputeMaxDevForOneGuide(int guide) {
  if (_ProfileCount >= 1) {
    if (ComputeMaxDevForOneGuideWithExpliciteProfile(guide)) return 1;
    // No border of the result could be matched to the guide: the first section does not reach
    // it, so the sweep left it. Its distance to the surfaces is the figure, not 0.
    return ComputeMaxDevForOneGuideToSurfaces(guide);
  }
  if (ComputeMaxDevForOneBoundaryGuide(guide)) return 1;
  return ComputeMaxDevForOneNonIsoparametricGuide(guide);
}

// Compares the input with one or two candidate borders and stores the result of the one that
// deviates more. Exactly one of `guide` and `profile` should be non-negative: `profile` selects
// the sampling, while `guide` selects the slot that is written. With no border at all, nothing is
// stored.
void QelFrFSweepChecker::ComputeMaxDist(QelFrFCompositeCurve* input, QelFrFCompositeCurve* first,
                                        QelFrFCompositeCurve* second, int guide, int profile,
                                        int& order) {
  if (!first && !second) return;
  const bool onProfile = profile >= 0;
  int n = onProfile ? _ProfileSampling : _GuideSampling;
  const QelRawColldouble* params = nullptr;
  const QelRawCollint* curves = nullptr;
  if (onProfile && profile < static_cast<int>(_ProfileVertexTotals.size())) {
    // The count is raised to at least one sample for each control point: with a sampling of 20 and
    // 35 control points, n becomes 35. If the sampling is the larger, the stored positions no
    // longer match n and are not used below.
    n = std::max(n, _ProfileVertexTotals[profile]);
    params = &_ProfileVertexParams[profile];
    curves = &_ProfileVertexCurves[profile];
  } else if (!onProfile && guide >= 0 && guide < static_cast<int>(_GuideVertexTotals.size())) {
    n = std::max(n, _GuideVertexTotals[guide]);
    params = &_GuideVertexParams[guide];
    curves = &_GuideVertexCurves[guide];
  }
  // The control points are placed by ratios of their curves' limits: on the input's own
  // parameters, or the samples would crowd into the first stretch of a curve of a longer range.
  QelRawColldouble onInput;
  // These collections count from 1, while the curve numbers stored in them count from 0. Both
  // sizes must equal n, or a sample would lack its parameter or its curve.
  if (n > 20 && params && curves && params->Size() == n && curves->Size() == n) {
    for (int i = 1; i <= n; ++i) {
      const QelCrvLimits limits = input->GetCurveLimits((*curves)[i]);
      const double low = limits.GetLow().GetParam(), high = limits.GetHigh().GetParam();
      // A ratio of 0.25 on a curve limited to [2, 10] becomes 2 + 0.25 * 8 = 4.
      onInput.Append(low + (*params)[i] * (high - low));
    }
  }
  std::unique_ptr<QelBorderTransitionChecker> kept;
  double keptDistance = -1;
  // A new checker is made for each border and only the one with the larger distance is kept alive,
  // since its positions are read after the loop. On a tie the first border wins.
  for (QelFrFCompositeCurve* border : {first, second}) {
    if (!border) continue;
    auto checker = std::make_unique<QelBorderTransitionChecker>(
        _Factory, _Configuration.GetSoftwareConfiguration(), input, border);
    checker->SetTransitionCheckingOrder(order);
    checker->SetNumberOfSamplePoints(n);
    checker->SetCouplingMode(2);
    if (_Level >= QelVyrVersionLevel_SweepChecker_SamplesOnEverySpan) {
      // Even samples of the input's parameter pass between the knots that a fit crowds round a
      // fast turn, and the peak of the border there with them.
      QelRawColldouble given;
      QelRawCollint givenCurves;
      // The curve list is passed only together with a full parameter list; otherwise both are
      // empty and the samples come from the spans alone.
      SamplesOnEverySpan(*input, *border, onInput, onInput.Size() == n ? *curves : QelRawCollint(),
                         given, givenCurves);
      // The number of samples may differ from n here, so the count is set again from the list
      // actually given.
      checker->SetNumberOfSamplePoints(given.Size());
      checker->SetOfSamplePoints(given, givenCurves);
    } else if (onInput.Size() == n) {
      // The control-point positions serve only when there is one for each sample.
      checker->SetOfSamplePoints(onInput, *curves);
    }
    checker->Run();
    double distance = -1;
    checker->GetDeviation(distance);
    if (!kept || distance > keptDistance) {
      kept = std::move(checker);
      keptDistance = distance;
    }
  }
  QelTransitionDeviationResult& deviation =
      guide >= 0 ? _GuideDeviations[guide] : _ProfileDeviations[profile];
  CheckerPositionResult& record = guide >= 0 ? _GuidePositions[guide] : _ProfilePositions[profile];
  // `kept` cannot be null: at least one border was present, and the first one examined is kept
  // whatever its distance.
  kept->GetMaxDeviation(order, deviation, record.position);
}

// Looks for a side of the surface grid whose two end corners coincide with the ends of the guide,
// builds the boundary curve of that side and compares it with the guide. It returns 0 when neither
// side fits, which lets the caller fall back on the non-isoparametric measure.
int QelFrFSweepChecker::ComputeMaxDevForOneBoundaryGuide(int g) {
  QelFrFCompositeCurve* guide = _Guides ? _Guides[g] : nullptr;
  if (!_Factory || !guide) {
    QelVyrnull();
    return 0;
  }
  const double resolution = _Factory->GetResolution(0);
  // The tests below use squared distances, so the resolution is squared too.
  const double squared = resolution * resolution;
  QelFrFCCvParam start, end;
  guide->GetLimits(start, end);
  QelMathPoint a = guide->EvalPoint(start), b = guide->EvalPoint(end);
  // The ends are put in the direction of the master guide, because the corners below are taken
  // from the first row of surfaces to the last.
  if (_GuideOrientations[g] != _MasterGuideOrientation) std::swap(a, b);
  // A guide that closes on itself has no distinct ends to tell the sides apart, so it is not
  // matched.
  if (a.SquareDistanceTo(b) < squared) return 0;
  QelSurface* firstSurface[2] = {Surface(0, 0), Surface(_U - 1, 0)};
  QelSurface* lastSurface[2] = {Surface(0, _V - 1), Surface(_U - 1, _V - 1)};
  int side = -1;
  // Side 0 is the low V edge of the first column of surfaces, side 1 the high V edge of the last.
  // The spine orientation decides which U limit is the start. Both ends must agree within the
  // resolution; one common corner is not enough. The first side that fits is taken.
  for (int s = 0; s < 2 && side < 0; ++s) {
    if (!firstSurface[s] || !lastSurface[s]) continue;
    const QelSurLimits& l0 = firstSurface[s]->GetLimits();
    const QelSurLimits& l1 = lastSurface[s]->GetLimits();
    const double v0 = s == 0 ? l0.GetVLow() : l0.GetVHigh();
    const double v1 = s == 0 ? l1.GetVLow() : l1.GetVHigh();
    const bool forward = _SpineOrientation != -1;
    const QelMathPoint c0 =
        firstSurface[s]->EvalPoint(QelSurParam(forward ? l0.GetULow() : l0.GetUHigh(), v0));
    const QelMathPoint c1 =
        lastSurface[s]->EvalPoint(QelSurParam(forward ? l1.GetUHigh() : l1.GetULow(), v1));
    if (a.SquareDistanceTo(c0) < squared && b.SquareDistanceTo(c1) < squared) side = s;
  }
  if (side < 0) return 0;
  std::vector<QelSurface*> column(_V);
  for (int j = 0; j < _V; ++j) column[j] = Surface(side == 0 ? 0 : _U - 1, j);
  // The surfaces are listed in the order in which the guide itself runs, so that the pieces of the
  // boundary follow the same sequence as its curves.
  if (_GuideOrientations[g] != 1) std::reverse(column.begin(), column.end());
  QelFrFCompositeCurve* boundary = nullptr;
  int vertexCount = 0;
  QelRawColldouble params;
  QelRawCollint curves;
  CreateBoundary(0, side, _V, column.data(), boundary, vertexCount, params, curves);
  if (!boundary) return 0;
  int order = kDistanceOnly;
  // Tangency is added to the order only when a request names this guide by its number, not by its
  // position g.
  for (int k = 0; k < _GuideTangencyCount; ++k)
    if (_GuideTangencyNumbers[k] == GuideNumber(g)) order += kTangencyToNeighbours;
  int result = 1;
  try {
    ComputeMaxDist(guide, boundary, nullptr, g, -1, order);
  } catch (QelError&) {
    result = 0;  // the guide counts as not measured
  }
  // Also reached after a caught QelError, so the temporary boundary is removed on both paths.
  Remove(boundary);
  return result;
}

// Builds one composite curve from an edge line on each of the n surfaces, along U for direction 0
// and along V otherwise. A missing surface or knot vector, or a failed creation, leaves `boundary`
// null, which callers must test. The caller has to remove a boundary it receives.
void QelFrFSweepChecker::CreateBoundary(int direction, int side, int n, QelSurface** surfaces,
                                        QelFrFCompositeCurve*& boundary, int& vertexCount,
                                        QelRawColldouble& params, QelRawCollint& curves) {
  boundary = nullptr;
  vertexCount = 1;
  std::vector<QelCurve*> lines;
  for (int k = 0; k < n; ++k) {
    QelSurface* surface = surfaces[k] ? surfaces[k]->GetBasicSurface() : nullptr;
    const QelKnotVector* knots =
        !surface ? nullptr
                 : (direction == 0 ? surface->GetKnotVectorV() : surface->GetKnotVectorU());
    if (!surface || !knots) {
      QelVyrnull();
      // No composite owns the lines yet, so those already made are removed one by one.
      for (QelCurve* line : lines) _Factory->Remove(line);
      return;
    }
    const QelSurLimits& limits = surface->GetLimits();
    const double value = side == 0 ? knots->GetFirstKnot() : knots->GetLastKnot();
    QelSurParam from, to;
    if (direction == 0) {
      from = QelSurParam(limits.GetULow(), side == 0 ? limits.GetVLow() : value);
      to = QelSurParam(limits.GetUHigh(), side == 0 ? value : limits.GetVHigh());
    } else {
      from = QelSurParam(side == 0 ? limits.GetULow() : value, limits.GetVLow());
      to = QelSurParam(side == 0 ? value : limits.GetUHigh(), limits.GetVHigh());
    }
    lines.push_back(static_cast<QelCurve*>(_Factory->CreatePLine(from, to, surface)));
    // The positions of the control points along the boundary, normalised on each curve.
    const QelKnotVector* along =
        direction == 0 ? surface->GetKnotVectorU() : surface->GetKnotVectorV();
    if (!along) continue;
    const int m = along->GetNumberOfVertices();
    const double t1 = along->ParameterAssociatedToVertexRank(1);
    const double tm = along->ParameterAssociatedToVertexRank(m);
    if (tm - t1 > 0) {
      // The last control point of a curve lies where the next one begins, so it is listed only for
      // the final curve. Three surfaces with 4 control points each give 3 + 3 + 4 = 10 positions,
      // equal to the count 1 + 3 * 3.
      const int last = k == n - 1 ? m : m - 1;
      for (int r = 1; r <= last; ++r) {
        params.Append((along->ParameterAssociatedToVertexRank(r) - t1) / (tm - t1));
        curves.Append(k);
      }
    }
    vertexCount += m - 1;
  }
  boundary = QelInternalCreateCompositeCurve(n, lines.data());
  if (!boundary) return;
  boundary->SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
  // Hands the lines over to the composite, so that removing the boundary is enough to release
  // them.
  boundary->SetRemoveCurvesOnRelease(1);
}

// Measures each curve of the guide against the surface of the same rank along the sweep and keeps
// the worst distance and the worst tangency separately, as they may lie on different curves.
int QelFrFSweepChecker::ComputeMaxDevForOneNonIsoparametricGuide(int g) {
  QelFrFCompositeCurve* guide = _Guides ? _Guides[g] : nullptr;
  if (!_Factory || !guide) {
    QelVyrnull();
    return 1;
  }
  // Only the first _GuideTangencyCount entries are searched, so comparing with that end, not with
  // the end of the list, tells whether a request was found.
  const bool tangency =
      std::find(_GuideTangencyNumbers.begin(), _GuideTangencyNumbers.begin() + _GuideTangencyCount,
                GuideNumber(g)) != _GuideTangencyNumbers.begin() + _GuideTangencyCount;
  double maxDistance = -1, maxTangency = -1;
  QelCurve* distanceCurve = nullptr;
  QelCurve* tangencyCurve = nullptr;
  QelSurface* distanceSurface = nullptr;
  QelSurface* tangencySurface = nullptr;
  QelCrvParam distanceOnCurve, tangencyOnCurve;
  QelSurParam distanceOnSurface, tangencyOnSurface;
  const int curveCount = guide->GetNumberOfCurves();
  for (int j = 0; j < _V; ++j) {
    // A guide that runs against the surfaces is read backwards: with _V = 4, surface 0 takes curve
    // 3 and surface 3 takes curve 0.
    const int c = _GuideOrientations[g] == 1 ? j : _V - j - 1;
    QelSurface* surface = j < static_cast<int>(_Surfaces.size()) ? _Surfaces[j] : nullptr;
    // A missing partner abandons the whole guide before anything is stored, rather than reporting
    // a maximum over part of it.
    if (!surface || c < 0 || c >= curveCount) {
      QelVyrnull();
      return 0;
    }
    QelCurve* curve = guide->GetCurve(c);
    QelFrFDistanceMaxCrvSur measure(_Factory, curve, surface, guide->GetCurveLimits(c),
                                    surface->GetLimits(), QelSkillValue(1),
                                    _Configuration.GetSoftwareConfiguration());
    measure.SetNbOfDiscretizedPoints(_GuideSampling);
    if (tangency) measure.SetMaxTangencyDeviationComputation();
    measure.Run();
    // Starting at -1 with >= lets a distance of exactly 0 still record its curve and surface, so
    // that a perfect fit has points too. Among equal distances the last one is kept.
    if (measure.GetMaxDistance() >= maxDistance) {
      maxDistance = measure.GetMaxDistance();
      measure.GetParams(distanceOnCurve, distanceOnSurface);
      distanceCurve = curve;
      distanceSurface = surface;
    }
    if (tangency && measure.GetMaxTangencyDeviation() >= maxTangency) {
      maxTangency = measure.GetMaxTangencyDeviation();
      measure.GetTangencyParams(tangencyOnCurve, tangencyOnSurface);
      tangencyCurve = curve;
      tangencySurface = surface;
    }
  }
  // A tangency that was not measured is still -1 here and is stored as 0.
  _GuideDeviations[g] = {std::max(maxDistance, 0.0), std::max(maxTangency, 0.0), 0, 0, 0};
  CheckerPositionResult& record = _GuidePositions[g];
  record = {};
  if (distanceCurve) {
    // Points 0 and 1 hold the distance pair, 2 and 3 the tangency pair, each with the curve first
    // and the surface second. The diagnosis reads them by this layout.
    record.position.points[0] = ProtectedCreatePointOnCurve(distanceOnCurve, distanceCurve);
    record.position.points[1] = _Factory->CreatePointOnSurface(distanceOnSurface, distanceSurface);
  }
  if (tangencyCurve) {
    record.position.points[2] = ProtectedCreatePointOnCurve(tangencyOnCurve, tangencyCurve);
    record.position.points[3] = _Factory->CreatePointOnSurface(tangencyOnSurface, tangencySurface);
  }
  return 1;
}

// Measures the curves of the profile against the row of surfaces that it crosses and stores the
// largest distance with its two points. Tangency is left at 0, since end profiles with a tangency
// request take another method.
int QelFrFSweepChecker::ComputeMaxDevForOneProfile(int p) {
  if (_ProfileCount == 0) return 0;
  QelFrFCompositeCurve* profile = _Profiles ? _Profiles[p] : nullptr;
  if (!_Factory || !profile) {
    QelVyrnull();
    return 0;
  }
  // The domain is looked up by the rank of the profile along the master guide. When that guide is
  // reversed, profile 0 of 3 has rank 2.
  const int row = GetProfileDomain(_MasterGuideOrientation == 1 ? p : _ProfileCount - p - 1);
  if (row < 0) return 0;  // in no domain: not measured
  double maxDistance = -1;
  QelCurve* bestCurve = nullptr;
  QelSurface* bestSurface = nullptr;
  QelCrvParam onCurve;
  QelSurParam onSurface;
  const int curveCount = profile->GetNumberOfCurves();
  for (int i = 0; i < _U; ++i) {
    // The surfaces keep their order and the curve index is mirrored when the profile runs the
    // other way: with _U = 3, surface 0 takes curve 2.
    const int c = _ProfileOrientations[p] == 1 ? i : _U - i - 1;
    QelSurface* surface = Surface(i, row);
    if (!surface || c < 0 || c >= curveCount) {
      QelVyrnull();
      return 0;
    }
    QelCurve* curve = profile->GetCurve(c);
    QelFrFDistanceMaxCrvSur measure(_Factory, curve, surface, profile->GetCurveLimits(c),
                                    surface->GetLimits(), QelSkillValue(1),
                                    _Configuration.GetSoftwareConfiguration());
    measure.SetNbOfDiscretizedPoints(_ProfileSampling);
    measure.Run();
    if (measure.GetMaxDistance() >= maxDistance) {
      maxDistance = measure.GetMaxDistance();
      measure.GetParams(onCurve, onSurface);
      bestCurve = curve;
      bestSurface = surface;
    }
  }
  _ProfileDeviations[p] = {std::max(maxDistance, 0.0), 0, 0, 0, 0};
  CheckerPositionResult& record = _ProfilePositions[p];
  record = {};
  if (bestCurve) {
    record.position.points[0] = ProtectedCreatePointOnCurve(onCurve, bestCurve);
    record.position.points[1] = _Factory->CreatePointOnSurface(onSurface, bestSurface);
  }
  return 1;
}

// Finds, for each guide, the profile that passes farthest from it. Each distance is the minimum
// between the two curves, so a profile that touches the guide counts as 0 and the maximum over the
// profiles is the gap. A null guide keeps its former entry.
void QelFrFSweepChecker::ComputeMaxGapBetweenGuideAndProfile() {
  if (_GuideCount <= 0 || _ProfileCount <= 0 || !_Guides || !_Profiles) return;
  if (!_Factory) {
    QelVyrnull();
    return;
  }
  for (int g = 0; g < _GuideCount; ++g) {
    if (!_Guides[g]) continue;
    double largest = 0;
    for (int p = 0; p < _ProfileCount; ++p) {
      if (!_Profiles[p]) continue;
      QelFrFDistanceMinCcvCcv distance(_Factory, _Profiles[p], _Guides[g],
                                       _Configuration.GetSoftwareConfiguration());
      distance.Run();
      const double d = distance.GetMinDist();
      // With >=, even a gap of 0 records its points, and the last of several equal profiles
      // supplies them.
      if (d >= largest) {
        largest = d;
        // The parameters are numbered in the order of the constructor arguments: 1 for the
        // profile, 2 for the guide.
        _GapPointsOnProfiles[g] = _Profiles[p]->EvalPoint(*distance.GetResultingCCVParam(1));
        _GapPointsOnGuides[g] = _Guides[g]->EvalPoint(*distance.GetResultingCCVParam(2));
      }
    }
    _MaxGaps[g] = largest;
  }
  _GapsDone = 1;
}

// Turns the stored deviations into warnings with their points. Several may be added, but only the
// last code is returned, and the guides come after the profiles; kNoWarning means that nothing was
// added.
QelFrFSweepChecker_Diagnostic QelFrFSweepChecker::GetDiagnosisOfExternalAnalysis() {
  if (!_Factory) {
    QelVyrnull();
    return kNoWarning;
  }
  const double r = _Factory->GetResolution(0);
  // The tangency deviations are in degrees, as is the smoothing angle. Below the checker's V2
  // level they are radians, and still meet these figures.
  double angle = kTangencyBreakDegrees;
  // Smoothing can only loosen the limit for guides, never tighten it below the fixed break angle.
  // The profile test keeps the fixed angle.
  if (_SmoothOption) angle = std::max(kTangencyBreakDegrees, _SmoothAngle);
  const double largestGap =
      _MaxGaps.empty() ? 0.0 : *std::max_element(_MaxGaps.begin(), _MaxGaps.end());
  // A profile that does not meet its guides cannot be followed exactly, so the largest gap is
  // allowed on top of the approximation tolerances. With r = 0.001, a gap of 0.02 and tolerances
  // of 0.1 and 0, the limit is 0.121. The outer maximum keeps it from falling below r if a term is
  // negative.
  const double profileTolerance =
      std::max(r, r + largestGap + _ProfileApproxTolerance + _GlobalApproxTolerance);
  const double guideTolerance = std::max(r, r + _GuideApproxTolerance + _GlobalApproxTolerance);
  QelFrFSweepChecker_Diagnostic last = kNoWarning;
  // Pair 0 takes points 0 and 1, the distance; pair 1 takes points 2 and 3, the tangency.
  const auto add = [&](QelFrFSweepChecker_Diagnostic code, const CheckerPositionResult& record,
                       int pair) {
    AddWarning(code, record.position.points[2 * pair], record.position.points[2 * pair + 1]);
    last = code;
  };
  for (int p = 0; p < static_cast<int>(_ProfileDeviations.size()); ++p) {
    if (!_ProfileMaxDeviation || !_InternalDeviations) break;
    if (_ProfileDeviations[p].distance > profileTolerance)
      add(kProfileDeviation, _ProfilePositions[p], 0);
    const bool tangent =
        (p == 0 && _ProfileStartTangency) || (p == _ProfileCount - 1 && _ProfileEndTangency);
    if (tangent && _ProfileDeviations[p].normalAngle > kTangencyBreakDegrees)
      add(kProfileTangency, _ProfilePositions[p], 1);
  }
  for (int g = 0; g < static_cast<int>(_GuideDeviations.size()); ++g) {
    if (!_GuideMaxDeviation || !_InternalDeviations) break;
    const bool radius = g < static_cast<int>(_GuideRadii.size()) && _GuideRadii[g] != nullptr;
    // A guide of a nonzero kind is not judged, unless it has a radius law, whose deviation was
    // measured in its place.
    if (g < static_cast<int>(_GuideKinds.size()) && _GuideKinds[g] != 0 && !radius) continue;
    if (_GuideDeviations[g].distance > guideTolerance) add(kGuideDeviation, _GuidePositions[g], 0);
    // The request that names this guide, by its order, carries its direction.
    const QelMathVector* direction = nullptr;
    // If several requests name the guide, the last one gives the direction. If none does, or its
    // direction is null, no tangency warning is possible.
    for (int k = 0; k < _GuideTangencyCount; ++k)
      if (_GuideTangencyNumbers[k] == GuideNumber(g)) direction = _GuideTangencyDirections[k];
    if (direction && _GuideDeviations[g].normalAngle > angle)
      add(kGuideTangency, _GuidePositions[g], 1);
  }
  return last;
}

}  // namespace galvorn
