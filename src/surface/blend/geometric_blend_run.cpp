#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/debug_trace.h"
#include "galvorn/core/numerics/quality.h"
#include "galvorn/core/results.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/surface_bending.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/twist_detection.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/cubic_surfaces.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "galvorn/sweep/shape/blext_shapes.h"
#include "surface/blend/geometric_blend_cx2.h"
#include "surface/blend/geometric_blend_joint.h"

namespace galvorn {

namespace {

constexpr const char* kGeometricCatalog = "QelGeometricOperators";
constexpr const char* kTopologicalCatalog = "QelTopologicalOperators";
constexpr const char* kIntersectingCurves = "GeoOpInBlendIntersectingCurves_ERR_3100";
constexpr const char* kBadCorners = "GeoOpInBlendTwist_ERR_3101";
constexpr const char* kTwist = "TopOpInBlendTwist_ERR_7084";
constexpr const char* kCubicRefused = "GeoOpIntSweepInvalidError_ERR_3500";

/// The degree of the interpolated surfaces: 3 when "QelSweepToNurbsInterpolation" says so, else
/// 5. Read once per process.
int InterpolationDegree() {
  static const int degree = [] {
    const char* value = QelGetEnv("QelSweepToNurbsInterpolation");
    return value && std::atoi(value) == 3 ? 3 : 5;
  }();
  return degree;
}

/// Whether every surface is also interpolated once more into the curve factory, a debug aid.
bool IsVerificationOn() {
  static const bool on = QelGetEnv("QelSweepToNurbsInterpolationVerif") != nullptr;
  return on;
}

std::unique_ptr<QelError> GeometricError(const char* message) {
  return std::make_unique<QelGeoOpInError>(message, kGeometricCatalog);
}

/// The blend's side of the measured cubic conversion: one entry a domain, each interpolated on the
/// chord lengths of its own sections (the sum over the poles of their distances), as the
/// conversion unmeasured does, and refused where two coincide as the interpolation refuses them;
/// a marching that does not give what the measure reads raises ERR_3500 with the cause.
class BlendCubicMaker final : public QelCubicSurfaceMaker {
 public:
  BlendCubicMaker(QelFrFMultiFormResult& result, const QelGeoFactory* factory)
      : _Result(result), _Factory(factory) {}

  std::unique_ptr<QelKnotVector> KnotsAcross(int first, int count) override {
    const QelFrFNurbsMultiForm* sections = count == 1 ? _Result.GetNurbsMultiForm(first) : nullptr;
    if (!sections || sections->GetNumberOfForms() < 2) return nullptr;
    const int forms = sections->GetNumberOfForms();
    const std::vector<double> knots = QelChordParametersAcross(*sections);
    std::vector<int> multiplicities(forms, 1);
    multiplicities.front() = multiplicities.back() = 4;
    return std::make_unique<QelKnotVector>(3, 0, forms, knots.data(), multiplicities.data(),
                                           &QelGetDefaultTolerance());
  }
  QelNurbsSurface* SurfaceThrough(int entry, const QelKnotVector&) override {
    return _Result.GetNurbsMultiForm(entry)->InterpolToNurbsSurface(
        _Factory, nullptr, _Result.GetTang(entry), nullptr);
  }
  bool IsWeighted(int) const override { return false; }
  [[noreturn]] void Refuse(const char* cause) override {
    QelGeoOpInError error(kCubicRefused, kGeometricCatalog);
    error.SetParameters(cause);
    throw error;
  }

 private:
  QelFrFMultiFormResult& _Result;
  const QelGeoFactory* _Factory;
};

/// The measure of the quintic conversion, surfaces made as the blend makes them: the parameter
/// across a section is the marching's own.
class BlendQuinticMaker final : public QelCubicSurfaceMaker {
 public:
  BlendQuinticMaker(QelFrFMultiFormResult& result, const QelGeoFactory* factory)
      : _Result(result), _Factory(factory) {}

  std::unique_ptr<QelKnotVector> KnotsAcross(int first, int count) override {
    const QelMathSetOfPointsND* params = count == 1 ? _Result.GetParam(first) : nullptr;
    if (!params || params->GetNumberOfPoints() < 2) return nullptr;
    const int forms = params->GetNumberOfPoints();
    std::vector<double> knots;
    for (int form = 0; form < forms; ++form) knots.push_back(params->GetPoint(form)[0]);
    std::vector<int> multiplicities(forms, 1);
    multiplicities.front() = multiplicities.back() = 6;
    return std::make_unique<QelKnotVector>(5, 0, forms, knots.data(), multiplicities.data(),
                                           &QelGetDefaultTolerance());
  }
  QelNurbsSurface* SurfaceThrough(int entry, const QelKnotVector&) override {
    QelNurbsSurface* surface = _Result.GetNurbsMultiForm(entry)->QuinticInterpolToNurbsSurface(
        _Factory, _Result.GetParam(entry), _Result.GetTang(entry), _Result.GetSecondDeriv(entry),
        nullptr, 3, nullptr);
    if (!surface) Refuse("the marched sections give no quintic surface");
    return surface;
  }
  bool IsWeighted(int) const override { return false; }
  const QelMathSetOfPointsND* SectionParameters(int first) const override {
    return _Result.GetShapeParam(first);
  }
  [[noreturn]] void Refuse(const char* cause) override {
    QelGeoOpInError error(kCubicRefused, kGeometricCatalog);
    error.SetParameters(cause);
    throw error;
  }

 private:
  QelFrFMultiFormResult& _Result;
  const QelGeoFactory* _Factory;
};

}  // namespace

struct QelGeometricBlendSurfaceCx2::RunState {
  ~RunState() { ReleaseMarching(); }

  /// The marching result's multiforms and sets go with it.
  void ReleaseMarching() {
    if (result) {
      result->DeletePointedObject(nullptr);
      delete result;
      result = nullptr;
    }
    marching.reset();
  }

  std::unique_ptr<QelMarchingOperator> marching;
  QelFrFMultiFormResult* result = nullptr;
  int degree = 5;
  int count = 0;
  int twistCount = 0;
  QelList<QelBody*> firstBodies;
  QelList<QelBody*> secondBodies;
  /// One multiform a domain in multiform output mode, owned.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> domainForms;
  std::unique_ptr<QelError> pending;
  /// The pending error is a border that leaves its curve, or misses its support's tangency or
  /// curvature.
  bool continuityMissed = false;
  /// The distance the march held its section points to.
  double marchedLength = 0.0;
  /// The distance a border may leave its curve by: the tolerance of the first march, or the
  /// blend's own when that is larger. A closer march keeps it.
  double heldLength = 0.0;
  /// The share of the blend's tolerance that this march is held to.
  double toleranceShare = 1.0;
  /// The share of this march's tolerance that its misses ask for (`CloserShare`); of the miss
  /// that asks for the least, the figure over what it may reach (above 1), and the power of the
  /// share that brings it to `kTargetMiss`.
  double missShare = 1.0;
  double missRatio = 0.0;
  double missPower = 1.0;
  /// A surface of this march missed between its marched sections (`MeasureQuinticDomain`).
  bool sectionsMissed = false;
  /// This march holds the section poles of its check samples at one parameter of a segment
  /// (`QelMarchingOperator::SetSectionsAtOneParameter`).
  bool sectionsAtOneParameter = false;
  /// This march's measure reads a span beside a jump of the shape's sections against both sides
  /// of it (`QelMeasureCubicSurfaces`).
  bool readsBesideJumps = false;
  /// This march is cut at the knots of its supports with its sections there along their iso
  /// lines (`MarchCutAtSupportKnots`); a closer march of it is too.
  bool knotCutsAlongIsoLines = false;
  /// Of the marches cut at the knots of the supports that missed a continuity, the refusal of the
  /// one that missed least and its figure (`missRatio`); null when none did.
  std::unique_ptr<QelError> cutMiss;
  double cutMissRatio = 0.0;
  /// A march cut at those knots was made and refused.
  bool cutMarched = false;
};

QelMarchingOperator* QelGeometricBlendSurfaceCx2::CreateMarchingOperator() {
  // The marching keeps the array, not a copy: it lives in the operator.
  _MarchedShape = _Shape;
  return ::galvorn::CreateMarchingOperator(_Factory, 1, &_MarchedShape);
}

// Past the infinite length of the model the rounding of a support's pole outgrows any tolerance:
// the intersection of the curves on it and the march walk their step bounds on rounding alone (a
// pole at 1e300 took seconds). The surface extension and the fits refuse such supports too.
void QelGeometricBlendSurfaceCx2::RequireSupportsWithinModel() const {
  const double bound = QelToleranceOf(_CurveFactory).GetInfiniteLength();
  for (int i = 0; i < _NbCurves; ++i) {
    const QelFrFCompositeCurve* chain = _Curves[i];
    for (int k = 0; chain && k < chain->GetNumberOfCurves(); ++k) {
      const QelPCurve* onSupport = QelCast<QelPCurve>(chain->GetCurve(k));
      const QelSurface* support = onSupport ? onSupport->GetSupport() : nullptr;
      const QelNurbsSurface* nurbs =
          support ? QelCast<QelNurbsSurface>(support->GetBasicSurface()) : nullptr;
      if (nurbs) QelRequirePolesWithin(*nurbs, bound, "support", QelInputErrorClass::kOperator);
    }
  }
}

void QelGeometricBlendSurfaceCx2::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  qelfrfblenddebug("QelGeometricBlendSurfaceCx2::Run", QelFrFDebugEnter);
  if (!_Factory || !_CurveFactory || !_Shape) QelVyrRaiseNull();
  _Shape->SetSoftwareConfiguration(GetSoftwareConfiguration());
  if (GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_SupportWithinInfiniteLength) {
    RequireSupportsWithinModel();
  }
  if (_NbCurves == 2) {
    AnalyseCurves(true);
    if (_NbIntersections > 0) CheckIntersections();
    if (_Kind != 3) _Shape->SetTangentLengthMode(_ShapeOption);
  }
  // A former run's cuts at the knots of a support go: each run decides them again.
  auto* blextShape = dynamic_cast<QelFrFGeneralBlextShapeCx2*>(_Shape);
  if (blextShape && blextShape->IsCutAtSupportKnots()) {
    blextShape->RemoveSupportKnotCuts();
    _NbSurfaces = 1;
  }

  // A later run refills the surfaces only when the chain holds one result a domain.
  if (_Computed) {
    int held = 0;
    for (QelBlendSurfaceResult* result = _Results; result; result = result->Next()) ++held;
    if (held != _NbSurfaces) ClearResults();
  }

  auto state = std::make_unique<RunState>();
  MarchAndMakeSurfaces(*state);
  if (state->continuityMissed) MarchCloser(state);
  if (CutsAtSupportKnots()) {
    if (GetVyrLevel() < QelVyrVersionLevel_GeometricBlend_KnotCutAlongSupportIsoLine) {
      if (state->continuityMissed) MarchCutAtSupportKnots(state);
    } else {
      // A march that reads as twisted is cut as well: where a support's curvature across jumps
      // the sections kink at the knot, which the twist test reads as a twist. Where the cut with
      // square sections still misses, the sections at the cuts leave along the supports' iso
      // lines through their knots.
      const auto missed = [&] {
        return state->continuityMissed ||
               (!state->pending && _QualityStatus == 0 && state->twistCount > 0);
      };
      // A crossing sought down to the noise length may stand a noise length off the knot, on one
      // side of it, where the domain beyond reads the other patch's curvature at its end. The
      // cuts of an extrapolation lie on the knots themselves; those of a blend, once the former
      // cuts have missed.
      if (_NbCurves == 2) {
        if (missed()) MarchCutAtSupportKnots(state);
        if (missed()) MarchCutAtSupportKnots(state, true);
        if (missed() && GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_KnotCutOnTheKnots) {
          MarchCutAtSupportKnots(state, true, true);
        }
      } else {
        if (missed()) MarchCutAtSupportKnots(state, false, true);
        if (missed()) MarchCutAtSupportKnots(state, true, true);
      }
    }
    if (!state->pending && _QualityStatus == 0 && state->twistCount > 0) {
      ReportMissAtSupportKnots(*state);
    }
  }
  if (state->pending) {
    state->ReleaseMarching();
    DropResultChain();
  } else if (_QualityStatus != 0) {
    if (_OutputMode == 1) MergeMultiForms(*state);
    if (!_PolesVisualisation) _Computed = 1;
  }
  state->ReleaseMarching();
  RaiseFailure(*state);
  qelfrfblenddebug("QelGeometricBlendSurfaceCx2::Run", QelFrFDebugExit);
}

bool QelGeometricBlendSurfaceCx2::CutsAtSupportKnots() const {
  if (_NbCurves == 2) return GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_CutAtSupportKnots;
  return _NbCurves == 1 &&
         GetVyrLevel() >= QelVyrVersionLevel_GeometricExtrapolation_CutAtSupportKnots;
}

void QelGeometricBlendSurfaceCx2::MarchAndMakeSurfaces(RunState& state) {
  state.marching.reset(CreateMarchingOperator());
  if (!state.marching) QelVyrRaiseNull();
  state.marching->SetSoftwareConfiguration(GetSoftwareConfiguration());
  state.marching->SetBlendMode();
  if (state.sectionsAtOneParameter) state.marching->SetSectionsAtOneParameter();
  SetTolerances(state);

  state.degree = InterpolationDegree();
  state.result =
      state.degree == 3 ? state.marching->GetCubicResult() : state.marching->GetQuinticResult();
  if (!state.result) QelVyrRaiseNull();
  state.count = state.result->GetNumberOfMultiForm();

  AverageJunctions(state);
  CheckQuality(state);
  if (IsTwistDetectionOn()) DetectTwists(state);
  if (state.twistCount > 0) _QualityStatus = 0;
  if (_QualityStatus != 0) MakeSurfaces(state);
}

void QelGeometricBlendSurfaceCx2::MarchCloser(std::unique_ptr<RunState>& state) {
  // Below this level the marching keeps its own tolerance when given a smaller one.
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_Well_Balanced_Samples) return;
  std::unique_ptr<RunState> best;
  MarchCloserKeeping(state, best, false);
  // A refused blend reports the march that missed least: a closer march may miss more, where it
  // samples the border elsewhere or its sections cross a sharper swing of the curvature.
  if (best && state->continuityMissed && best->missShare > state->missShare)
    state = std::move(best);
  // Still missing between its sections, a blend without curvature sides marches closer again
  // with the sections held at one parameter of a segment; the marches above, and every blend they
  // bring within, stay as they were.
  if (GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_SectionsHeldAtOneParameter &&
      state->continuityMissed && state->sectionsMissed && HighestSideContinuity() < 2) {
    best.reset();
    MarchCloserKeeping(state, best, true);
    if (best && state->continuityMissed && best->missShare > state->missShare)
      state = std::move(best);
  }
  // Where the shape's own sections jump, at a crease of a support or a corner of its curve, no
  // continuous surface follows them on both sides, however close the march: the spans beside
  // the jump are read against both sides of it, every march above standing as it was.
  if (GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_SectionsReadBesideJumps &&
      state->continuityMissed && state->sectionsMissed) {
    MarchReadingJumps(state);
  }
}

void QelGeometricBlendSurfaceCx2::MarchReadingJumps(std::unique_ptr<RunState>& state) {
  state->ReleaseMarching();
  if (!_Computed) DropResultChain();
  auto beside = std::make_unique<RunState>();
  beside->readsBesideJumps = true;
  beside->knotCutsAlongIsoLines = state->knotCutsAlongIsoLines;
  const int quality = _QualityStatus;
  try {
    MarchAndMakeSurfaces(*beside);
    if (_QualityStatus != 0 && !beside->pending) {
      state = std::move(beside);
      return;
    }
  } catch (const QelError&) {
    // Refused, the march leaves the miss before it as the answer, as a closer march does.
  }
  _QualityStatus = quality;
}

void QelGeometricBlendSurfaceCx2::MarchCloserKeeping(std::unique_ptr<RunState>& state,
                                                     std::unique_ptr<RunState>& best,
                                                     bool sectionsAtOneParameter) {
  const bool keepBest = GetVyrLevel() >= QelVyrVersionLevel_Blend_BestCloserMarch;
  const bool measured = GetVyrLevel() >= QelVyrVersionLevel_Blend_CloserMarchFromMiss;
  double share = 1.0;
  for (int march = 0; march < kCloserMarches && state->continuityMissed; ++march) {
    state->ReleaseMarching();
    // The surfaces of a first run go; those of a later run are refilled in place.
    if (!_Computed) DropResultChain();
    const double missBefore = state->missRatio, powerBefore = state->missPower;
    const double step = measured ? CloserShare(*state) : kCloserShare;
    share *= step;
    auto closer = std::make_unique<RunState>();
    closer->toleranceShare = share;
    closer->sectionsAtOneParameter = sectionsAtOneParameter;
    closer->knotCutsAlongIsoLines = state->knotCutsAlongIsoLines;
    const int quality = _QualityStatus;
    bool made = false;
    try {
      MarchAndMakeSurfaces(*closer);
      made = _QualityStatus != 0 && (!closer->pending || closer->continuityMissed);
    } catch (const QelError&) {
      // A march this close may be refused (too many segments, a tolerance under the rounding of
      // the coordinates): like a closer march rejected for its quality or twist, it leaves the
      // border's own miss as the answer.
    }
    if (!made) {
      _QualityStatus = quality;
      return;
    }
    // The march replaced missed: it is kept while it missed less than any before it.
    if (keepBest && (!best || state->missShare > best->missShare)) best = std::move(state);
    state = std::move(closer);
    // A miss that a march a thousand times closer leaves no lower, of the same kind, is one that
    // marching does not remove (a crease of a support, a kink). After a shorter step a miss may
    // rise: the closer march samples the border elsewhere.
    if (measured && state->continuityMissed && step <= kSmallestCloserShare &&
        state->missPower == powerBefore && state->missRatio >= missBefore) {
      return;
    }
  }
}

void QelGeometricBlendSurfaceCx2::MarchCutAtSupportKnots(std::unique_ptr<RunState>& state,
                                                         bool alongIsoLines, bool onTheKnots) {
  auto* shape = dynamic_cast<QelFrFGeneralBlextShapeCx2*>(_Shape);
  if (!shape || shape->HasOwnDomains() || _DomainIndices[0] || !MarchesItsOwnShape()) return;
  const std::vector<KnotCut> found = FindSupportKnotCuts(onTheKnots);
  if (found.empty()) return;
  std::vector<double> cuts;
  std::vector<int> sides;
  for (const KnotCut& cut : found) cuts.push_back(cut.w), sides.push_back(cut.sides);
  state->ReleaseMarching();
  if (!_Computed) DropResultChain();
  if (!shape->CutAtSupportKnots(static_cast<int>(cuts.size()), cuts.data(), sides.data(),
                                alongIsoLines)) {
    return;
  }
  const int domains = _NbSurfaces = static_cast<int>(cuts.size()) + 1;
  // A later run refills its surfaces in place only when it makes as many.
  if (_Computed) {
    int held = 0;
    for (QelBlendSurfaceResult* result = _Results; result; result = result->Next()) ++held;
    if (held != domains) ClearResults();
  }
  const int quality = _QualityStatus;
  auto cut = std::make_unique<RunState>();
  cut->knotCutsAlongIsoLines = alongIsoLines;
  try {
    MarchAndMakeSurfaces(*cut);
    if (cut->continuityMissed) MarchCloser(cut);
  } catch (const QelError&) {
    // A cut march refused is no better than the march through the knots: its refusal stands.
    cut.reset();
  }
  if (cut && !cut->pending && _QualityStatus != 0) {
    state = std::move(cut);
    return;
  }
  state->cutMarched = true;
  if (cut && cut->pending && cut->continuityMissed &&
      (!state->cutMiss || cut->missRatio < state->cutMissRatio)) {
    state->cutMiss = std::move(cut->pending);
    state->cutMissRatio = cut->missRatio;
  }
  if (cut) cut->ReleaseMarching();
  if (!_Computed) DropResultChain();
  _QualityStatus = quality;
  shape->RemoveSupportKnotCuts();
  _NbSurfaces = 1;
}

void QelGeometricBlendSurfaceCx2::ReportMissAtSupportKnots(RunState& state) const {
  // Cut there, a march that missed a continuity failed by its own figure: that is the refusal.
  if (state.cutMiss) {
    state.pending = std::move(state.cutMiss);
    state.continuityMissed = true;
    return;
  }
  const std::vector<KnotCut> cuts = FindSupportKnotCuts();
  if (cuts.empty()) return;
  const double miss = MissAtSupportKnots(cuts);
  if (!(miss > 1.0)) return;
  // Otherwise the cut marches read as twisted too, or none could be cut: the figure is that of a
  // section square to the border there, and the message says whether cut marches were tried.
  const bool cutAlongIsoLines =
      state.cutMarched &&
      GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_KnotCutAlongSupportIsoLine;
  state.pending = std::make_unique<QelFrFOpeInputError>(
      QelFrFOpeInputError::InvalidInputValue, "GeoBlendContinuity", "curvature",
      QelDescribeValue(cutAlongIsoLines
                           ? "missed by %g times what the result holds square to the border, at "
                             "a knot of a support where its curvature across jumps; cut there, "
                             "square and along the support's iso line, the sections read as "
                             "twisted"
                           : "missed by %g times what the result holds, at a knot of a support "
                             "where its curvature across jumps",
                       miss));
  state.continuityMissed = true;
}

double QelGeometricBlendSurfaceCx2::CloserShare(const RunState& state) {
  return std::clamp(state.missShare, kSmallestCloserShare, kCloserShare);
}

void QelGeometricBlendSurfaceCx2::CheckIntersections() {
  if (!_Shape || !_Coupling) QelVyrRaiseNull();
  const int nbDomains = _Shape->GetNbDomains();
  const QelMathInterval* first = _Shape->GetDomain(0);
  const QelMathInterval* last = _Shape->GetDomain(nbDomains - 1);
  if (!first || !last) QelVyrRaiseNull();
  const double a = first->GetStart();
  const double b = last->GetEnd();
  QelFrFCCvParam atA[2];
  QelFrFCCvParam atB[2];
  _Coupling->GetCcvParamsOnAllGuides(a, atA);
  _Coupling->GetCcvParamsOnAllGuides(b, atB);
  const double middle = 0.5 * (a + b);

  // The nearest intersection at or above the middle, and the nearest below it, on either curve.
  struct Candidate {
    int curve = -1;
    const QelFrFCCvParam* position = nullptr;
    double w = 0.0;
  };
  Candidate above;
  Candidate below;
  for (int k = 0; k < _NbIntersections; ++k) {
    for (int curve = 0; curve < 2; ++curve) {
      QelFrFCCvParam& position = _Intersections[curve][k];
      double w = 0.0;
      if (!_Coupling->GetCouplingParam(curve, position.GetCurveIndex(), position.GetCrvParam(),
                                       w)) {
        QelRaiseInvalidValue(QelInputErrorClass::kOperator, "InvEvalProbleme",
                             QelDescribeValue("the coupling gives no parameter to intersection %d "
                                              "on curve %d",
                                              k + 1, curve + 1));
      }
      position.SetValue(w);
      Candidate& side = w >= middle ? above : below;
      const bool better = w >= middle ? w < side.w : w > side.w;
      if (!side.position || better) side = {curve, &position, w};
    }
  }
  for (const Candidate* candidate : {&above, &below}) {
    if (!candidate->position) continue;
    const int curve = candidate->curve;
    const int placement =
        _Curves[curve]->GetPositionInRange(*candidate->position, atA[curve], atB[curve]);
    if (placement == QelFrFCompositeCurve::kInside) {
      throw QelGeoOpInError(kIntersectingCurves, kGeometricCatalog);
    }
  }
  if (!above.position && !below.position) {
    throw QelGeoOpInError(kIntersectingCurves, kGeometricCatalog);
  }
}

void QelGeometricBlendSurfaceCx2::SetTolerances(RunState& state) {
  const int level = GetVyrLevel();
  QelMarchingOperator& marching = *state.marching;
  double t3d = _Tolerance;
  if (_ToleranceMode == 0) {
    t3d = std::max(_CurveFactory->GetResolution(0), _Tolerance);
    if (level < QelVyrVersionLevel_Blend_Smooth) {
      marching.SetBlendCheckOption();
      if (level < QelVyrVersionLevel_Sweep_Well_Balanced_Samples) t3d *= 5.0;
    }
  } else if (_ToleranceMode == 2 && level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples) {
    t3d = 0.25 * _Tolerance;
  }
  double t2 = 0.2 * _CurveFactory->GetResolution(1);
  if (level >= QelVyrVersionLevel_Blend_NoSmoothOnSingleEdgeWire && _NbCurves == 2 &&
      _Curves[0]->GetNumberOfCurves() == 1 && _Curves[1]->GetNumberOfCurves() == 1 &&
      _Constraints[0]->GetContinuity() >= FrFG2 && _Constraints[1]->GetContinuity() >= FrFG2) {
    t2 *= 0.01;
  }
  state.marchedLength = t3d * state.toleranceShare;
  state.heldLength = std::max(t3d, _Tolerance);
  marching.SetTolerances(state.marchedLength, t2);
  // The refinement: 0 (the marching takes at least 1), or 1 from generation 12.
  marching.SetRefinementFactor(0);
  if (_GenerationLevel >= 12) marching.SetRefinementFactor(1);
}

void QelGeometricBlendSurfaceCx2::AverageJunctions(RunState& state) {
  const int n = state.count;
  if (n == 0) return;
  QelFrFMultiFormResult& result = *state.result;
  const auto average = [](QelFrFNurbsMultiForm& before, int beforeForm, QelFrFNurbsMultiForm& after,
                          int afterForm, int row) {
    const QelMathPoint& p = before.GetOneControlPoint(row, beforeForm);
    const QelMathPoint& q = after.GetOneControlPoint(row, afterForm);
    const QelMathPoint mean((p.GetX() + q.GetX()) * 0.5, (p.GetY() + q.GetY()) * 0.5,
                            (p.GetZ() + q.GetZ()) * 0.5);
    before.SetOneControlPoint(row, beforeForm, mean);
    after.SetOneControlPoint(row, afterForm, mean);
  };
  const int rows = result.GetNurbsMultiForm(0)->GetNumberOfCPsByForm();
  for (int i = 1; i < n; ++i) {
    QelFrFNurbsMultiForm& before = *result.GetNurbsMultiForm(i - 1);
    QelFrFNurbsMultiForm& after = *result.GetNurbsMultiForm(i);
    for (int r = 1; r <= rows; ++r) average(before, before.GetNumberOfForms(), after, 1, r);
  }
  // A closed curve makes the first and the last sections meet on its side.
  QelFrFNurbsMultiForm& firstForm = *result.GetNurbsMultiForm(0);
  QelFrFNurbsMultiForm& lastForm = *result.GetNurbsMultiForm(n - 1);
  const int c = QelFrFShapeConstraint::FrFContinuityLevel(_Constraints[0]->GetContinuity());
  if (_Curves[0]->IsClosed()) {
    for (int r = 1; r <= std::min(c + 1, rows); ++r) {
      average(lastForm, lastForm.GetNumberOfForms(), firstForm, 1, r);
    }
  }
  if (_NbCurves == 2 && _Curves[1]->IsClosed() && c + 1 < rows) {
    for (int r = c + 2; r <= rows; ++r) {
      average(lastForm, lastForm.GetNumberOfForms(), firstForm, 1, r);
    }
  }
}

void QelGeometricBlendSurfaceCx2::CheckQuality(RunState& state) {
  _QualityStatus = 1;
  QelFrFMultiFormResult& result = *state.result;
  for (int i = 0; i < state.count && i < _NbSurfaces; ++i) {
    int quality = -1;
    if (_Shape->GetNbOfPoints() > 2 && _TwistCheck && _NbCurves == 2) {
      quality = FrFNurbsMFQuality(_Factory, GetSoftwareConfiguration(), result.GetNurbsMultiForm(i),
                                  result.GetTang(i), result.GetSecondDeriv(i));
    }
    if (quality == 0) {
      _QualityStatus = 0;
      return;
    }
    if (quality != 1) _QualityStatus = -1;
  }
}

bool QelGeometricBlendSurfaceCx2::IsTwistDetectionOn() const {
  const int level = GetVyrLevel();
  bool on = level >= QelVyrVersionLevel_Extrapol_Until_NoTwistDetectionInFirstStage
                ? _TwistCheck != 0
                : _AutomaticTwist != 0;
  if (_QualityStatus == 0) on = false;
  if (_NbCurves == 1 && level < QelVyrVersionLevel_Extrapol_DeploySoftwareConfiguration) {
    on = false;
  }
  if (_NbCurves == 2 && _Constraints[0]->GetContinuity() == FrFG0 &&
      _Constraints[1]->GetContinuity() == FrFG0 &&
      (level < QelVyrVersionLevel_Blend_TwistDetection_2 || _ToleranceMode == 2)) {
    on = false;
  }
  return on && level >= QelVyrVersionLevel_Blend_TwistDetection;
}

void QelGeometricBlendSurfaceCx2::DetectTwists(RunState& state) {
  QelFrFMultiFormResult& result = *state.result;
  for (int i = 0; i < state.count; ++i) {
    _Shape->SetCurrentDomain(i);
    QelFrFMovingFrame* frame = _Shape->GetMovingFrame();
    if (!frame) QelVyrRaiseNull();
    frame->SetCurrentDomain(i);
    QelTwistDetectionOnSweep detection(_Factory, result.GetShapeParam(i), result.GetParam(i),
                                       result.GetNurbsMultiForm(i), result.GetTang(i),
                                       result.GetSecondDeriv(i));
    detection.SetMovingFrame(frame);
    if (GetSoftwareConfiguration()) detection.SetSoftwareConfiguration(GetSoftwareConfiguration());
    detection.Run();
    if (!detection.IsTwisted()) continue;
    ++state.twistCount;
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "******************************\n"
        << "***     BlendTwist  Surf= " << i << " ***\n"
        << "******************************\n";
    QelNurbsSurface* interpolated = result.GetNurbsMultiForm(i)->QuinticInterpolToNurbsSurface(
        _Factory, result.GetParam(i), result.GetTang(i), result.GetSecondDeriv(i), nullptr, 3,
        nullptr);
    QelNurbsSurface* twisted = detection.GetTwistedSurf();
    if (_CallBacks) {
      QelBody* first = nullptr;
      QelBody* second = nullptr;
      if (interpolated) {
        _CallBacks->CreateBodyFromSurface(_Factory, GetSoftwareConfiguration(), interpolated,
                                          first);
      }
      if (twisted) {
        _CallBacks->CreateBodyFromSurface(_Factory, GetSoftwareConfiguration(), twisted, second);
      }
      if (first) state.firstBodies.Append(first);
      if (second) state.secondBodies.Append(second);
    }
    // The surfaces leave the model; a body made on one keeps it as long as the body lives.
    if (interpolated) _Factory->Remove(interpolated);
    if (twisted) _Factory->Remove(twisted);
    if (!_CallBacks) break;
  }
}

void QelGeometricBlendSurfaceCx2::MakeSurfaces(RunState& state) {
  QelBlendSurfaceResult* last = nullptr;
  if (_Computed) _Cursor = nullptr;
  // A visualising run shows the poles of every domain, in place of those of the former run.
  if (_PolesVisualisation) ClearVisualisation();
  for (int i = 0; i < state.count && !state.pending; ++i) {
    QelNurbsSurface* surface = nullptr;
    if (!MakeDomainSurface(state, i, surface)) continue;
    if (_Computed) continue;
    auto* result = new QelBlendSurfaceResult(surface);
    if (!_Results) _Results = result;
    if (last) last->SetNext(result);
    last = result;
  }
}

bool QelGeometricBlendSurfaceCx2::MakeDomainSurface(RunState& state, int domain,
                                                    QelNurbsSurface*& surface) {
  QelFrFMultiFormResult& result = *state.result;
  QelFrFNurbsMultiForm* multiform = result.GetNurbsMultiForm(domain);
  if (!multiform) QelVyrRaiseNull();
  QelMathSetOfPointsND* tangents = result.GetTang(domain);
  QelMathSetOfPointsND* params = state.degree == 5 ? result.GetParam(domain) : nullptr;
  QelMathSetOfPointsND* second = state.degree == 5 ? result.GetSecondDeriv(domain) : nullptr;
  if (_PolesVisualisation) {
    QelCartesianPoint** points = nullptr;
    QelLine** lines = nullptr;
    int nbPoints = 0, nbLines = 0;
    multiform->VisuPoles(_CurveFactory, points, nbPoints, lines, nbLines);
    _VisuPoints.insert(_VisuPoints.end(), points, points + nbPoints);
    _VisuLines.insert(_VisuLines.end(), lines, lines + nbLines);
    delete[] points;
    delete[] lines;
    return false;
  }
  // A marched result that no surface interpolates is the blend's own failure, below: the cubic
  // interpolation's refusal counts as no surface, as the quintic's null does.
  const auto interpolate = [&](const QelGeoFactory* factory,
                               QelNurbsSurface* existing) -> QelNurbsSurface* {
    if (state.degree != 3) {
      return multiform->QuinticInterpolToNurbsSurface(factory, params, tangents, second, existing,
                                                      3, nullptr);
    }
    try {
      return multiform->InterpolToNurbsSurface(factory, nullptr, tangents, existing);
    } catch (const QelMathInputError&) {
      return nullptr;
    }
  };
  // From its level the cubic is measured between the marched sections first, which adds the
  // marching's sections where it misses: every surface below goes through all of them.
  QelTemporary<QelNurbsSurface> measured;
  if (state.degree == 3 &&
      GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_CubicMeasuredBetweenSections &&
      !MeasureCubicDomain(state, domain, measured)) {
    return false;
  }
  // The verification copy stays in the curve factory: it is only there to be looked at.
  if (IsVerificationOn()) interpolate(_CurveFactory, nullptr);

  QelNurbsSurface* existing = nullptr;
  if (_Computed) {
    _Cursor = _Cursor ? _Cursor->Next() : _Results;
    if (!_Cursor) QelVyrRaiseNull();
    existing = _Cursor->GetSurface();
  }
  surface = measured && !existing ? measured.Release() : interpolate(_Factory, existing);
  if (!surface) {
    state.pending = GeometricError(kIntersectingCurves);
    return false;
  }
  if (!_Computed && GetVyrLevel() >= QelVyrVersionLevel_Blend_CheckNormal &&
      CheckCornerNormal(_CurveFactory, GetSoftwareConfiguration(), surface) == 0) {
    _Factory->Remove(surface);
    surface = nullptr;
    state.pending = GeometricError(kBadCorners);
    return false;
  }
  if (std::unique_ptr<QelError> missed = CheckJoints(*surface, state)) {
    if (!_Computed) _Factory->Remove(surface);
    surface = nullptr;
    state.pending = std::move(missed);
    state.continuityMissed = true;
    return false;
  }
  // A folded surface is refused as folded: from the level that measures tangent sides it is
  // judged before its sections are, whose miss would ask for closer marches that do not unfold it.
  const bool foldFirst = GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_TangentSectionsMeasured;
  const auto sectionsMissed = [&] {
    if (state.degree != 5 || !MeasuresQuinticSections()) return false;
    std::unique_ptr<QelError> missed = MeasureQuinticDomain(state, domain);
    if (!missed) return false;
    if (!_Computed) _Factory->Remove(surface);
    surface = nullptr;
    state.pending = std::move(missed);
    state.continuityMissed = true;
    state.sectionsMissed = true;
    return true;
  };
  if (!foldFirst && sectionsMissed()) return false;
  if (GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_FoldedSurfacesRefused &&
      IsTwistDetectionOn() && IsFolded(*surface)) {
    if (!_Computed) _Factory->Remove(surface);
    surface = nullptr;
    state.pending = std::make_unique<QelTopOpInError>(kTwist, kTopologicalCatalog);
    return false;
  }
  if (foldFirst && sectionsMissed()) return false;
  if (_OutputMode == 1) {
    state.domainForms.push_back(
        std::make_unique<QelFrFNurbsMultiForm>(GetSoftwareConfiguration(), 1, surface, nullptr));
  }
  return true;
}

bool QelGeometricBlendSurfaceCx2::MeasureCubicDomain(RunState& state, int domain,
                                                     QelTemporary<QelNurbsSurface>& surface) {
  BlendCubicMaker maker(*state.result, _Factory);
  QelMeasuredCubicSurfaces measured;
  try {
    measured = QelMeasureCubicSurfaces(*state.marching, *state.result, _Factory, domain, domain, 1,
                                       state.heldLength, maker, SectionsMeasure(true, state));
  } catch (const QelMathInputError&) {
    // The interpolation's refusal counts as no surface, as it does unmeasured.
    state.pending = GeometricError(kIntersectingCurves);
    return false;
  } catch (const QelError& error) {
    state.pending = error.Clone();
    return false;
  }
  if (!(measured.worst <= state.heldLength)) {
    auto error = std::make_unique<QelGeoOpInError>(kCubicRefused, kGeometricCatalog);
    error->SetParameters("CubicSectionsBeyondTolerance", measured.worst, state.heldLength);
    state.pending = std::move(error);
    return false;
  }
  if (measured.surfaces.size() == 1) surface = std::move(measured.surfaces.front());
  return true;
}

int QelGeometricBlendSurfaceCx2::HighestSideContinuity() const {
  int highest = 0;
  for (int side = 0; side < _NbCurves && side < static_cast<int>(_Constraints.size()); ++side) {
    if (_Constraints[side]) {
      highest = std::max(
          highest, QelFrFShapeConstraint::FrFContinuityLevel(_Constraints[side]->GetContinuity()));
    }
  }
  return highest;
}

bool QelGeometricBlendSurfaceCx2::MeasuresQuinticSections() const {
  const int highest = HighestSideContinuity();
  if (GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_PositionSectionsMeasured) return true;
  if (GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_TangentSectionsMeasured)
    return highest >= 1;
  return GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_CurvatureSectionsMeasured &&
         highest >= 2;
}

bool QelGeometricBlendSurfaceCx2::ClimbsAcrossSections() const {
  return GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_SectionPeaksClimbed;
}

QelSectionsMeasure QelGeometricBlendSurfaceCx2::SectionsMeasure(bool refine,
                                                                const RunState& state) const {
  QelSectionsMeasure how;
  how.refine = refine;
  how.climbAcross = ClimbsAcrossSections();
  how.besideJumps = state.readsBesideJumps;
  how.unreadClimbMisses = GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_UnreadClimbIsAMiss;
  how.jumpWithinItsReach =
      GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_JumpReadWithinItsReach;
  how.eighthsRead = GetVyrLevel() >= QelVyrVersionLevel_GeometricBlend_SpansReadAtTheirEighths;
  return how;
}

std::unique_ptr<QelError> QelGeometricBlendSurfaceCx2::MeasureQuinticDomain(RunState& state,
                                                                            int domain) {
  BlendQuinticMaker maker(*state.result, _CurveFactory);
  QelMeasuredCubicSurfaces measured;
  try {
    measured = QelMeasureCubicSurfaces(*state.marching, *state.result, _Factory, domain, domain, 1,
                                       state.heldLength, maker, SectionsMeasure(false, state));
  } catch (const QelError& error) {
    return error.Clone();
  }
  if (measured.worst <= state.heldLength) return nullptr;
  // The section between the marched ones falls as the march's tolerance: a closer march is asked
  // for the share that brings it to the target, as for a border that leaves its curve.
  const double ratio = measured.worst / state.heldLength;
  const double share = kTargetMiss / ratio;
  if (share < state.missShare) {
    state.missShare = share;
    state.missRatio = ratio;
    state.missPower = 1.0;
  }
  auto error = std::make_unique<QelGeoOpInError>(kCubicRefused, kGeometricCatalog);
  error->SetParameters("QuinticSectionsBeyondTolerance", measured.worst, state.heldLength);
  return error;
}

/// Whether the surface's normal turns back or vanishes inside: a fold that the twist test of the
/// sections can miss, as where an extension is carried past the border's radius of curvature.
bool QelGeometricBlendSurfaceCx2::IsFolded(const QelNurbsSurface& surface) const {
  QelTwistAnalysis analysis(_Factory, GetSoftwareConfiguration(), &surface, surface.GetLimits());
  analysis.Run();
  return analysis.IsTwisted();
}

std::unique_ptr<QelError> QelGeometricBlendSurfaceCx2::CheckJoints(const QelNurbsSurface& surface,
                                                                   RunState& state) const {
  const double angleResolution = _Factory->GetResolution(1);
  const double heldLength = state.heldLength;
  const bool atKnots = GetVyrLevel() >= QelVyrVersionLevel_Blend_JointBesideKnots;
  const bool focusedClimbs = GetVyrLevel() >= QelVyrVersionLevel_Blend_JointClimbsItsOwnFigure;
  const bool sidedKnots = state.knotCutsAlongIsoLines;
  // Below its level the distances run at level 0, which seeks a helix's nearest points on its tree
  // of pieces.
  const QelSoftwareConfiguration* distances =
      GetVyrLevel() >= QelVyrVersionLevel_Blend_JointDistancesAtTheCallersLevel
          ? GetSoftwareConfiguration()
          : nullptr;
  const BorderChoice choice = GetVyrLevel() >= QelVyrVersionLevel_Blend_JointCoverWithinTheCurve
                                  ? BorderChoice::kCoveringWithinTheCurve
                              : GetVyrLevel() >= QelVyrVersionLevel_Blend_JointOnTheCoveringBorder
                                  ? BorderChoice::kCovering
                                  : BorderChoice::kNearest;
  // The first miss found is the error; every figure that misses, on every side, asks for its
  // share of the tolerance, and the state keeps the smallest.
  std::unique_ptr<QelError> first;
  const auto miss = [&](const char* what, double ratio, double power) {
    const double share = std::pow(kTargetMiss / ratio, power);
    if (share < state.missShare) {
      state.missShare = share;
      state.missRatio = ratio;
      state.missPower = power;
    }
    if (!first) {
      first = std::make_unique<QelFrFOpeInputError>(
          QelFrFOpeInputError::InvalidInputValue, "GeoBlendContinuity", what,
          QelDescribeValue("missed by %g times what the result holds", ratio));
    }
  };
  for (int side = 0; side < _NbCurves; ++side) {
    const QelFrFShapeConstraint* constraint =
        side < static_cast<int>(_Constraints.size()) ? _Constraints[side] : nullptr;
    const int level =
        constraint ? QelFrFShapeConstraint::FrFContinuityLevel(constraint->GetContinuity()) : 0;
    if (!_Curves[side]) continue;
    const BlendJoint joint =
        MeasureBlendJoint(_Factory, distances, surface, *_Curves[side], level, state.marchedLength,
                          heldLength, atKnots, choice, focusedClimbs, sidedKnots);
    if (!joint.found) continue;
    // Written so that a figure that is not a number misses.
    if (!(joint.gap <= heldLength)) miss("position", joint.gap / heldLength, 1.0);
    if (level >= 1 && !(joint.angle <= angleResolution)) {
      miss("tangency", joint.angle / angleResolution, 1.2);
    }
    if (level >= 2 && !(joint.curvatureExcess <= 1.0)) {
      miss("curvature", joint.curvatureExcess, 1.5);
    }
  }
  return first;
}

void QelGeometricBlendSurfaceCx2::MergeMultiForms(RunState& state) {
  if (state.domainForms.empty()) return;
  const QelTolerance& tolerance = QelToleranceOf(_CurveFactory);
  const double gap = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15
                         ? tolerance.GetResolution()
                         : tolerance.GetUnitResolution();
  std::vector<const QelFrFNurbsMultiForm*> pieces;
  for (const auto& form : state.domainForms) pieces.push_back(form.get());
  delete _MultiForm;
  _MultiForm = new QelFrFNurbsMultiForm(GetSoftwareConfiguration(), pieces.data(),
                                        static_cast<int>(pieces.size()), gap, &tolerance);
  state.domainForms.clear();
}

void QelGeometricBlendSurfaceCx2::DropResultChain() {
  for (QelBlendSurfaceResult* result = _Results; result; result = result->Next()) {
    if (result->GetSurface()) _Factory->Remove(result->GetSurface());
  }
  Destroy(_Results);
  _Results = nullptr;
  _Cursor = nullptr;
  _Computed = 0;
}

void QelGeometricBlendSurfaceCx2::RaiseFailure(RunState& state) {
  if (!state.pending && _QualityStatus == 0) {
    if (state.twistCount == 0) {
      state.pending = GeometricError(kIntersectingCurves);
    } else {
      auto twist = std::make_unique<QelTopOpInError>(kTwist, kTopologicalCatalog);
      if (state.firstBodies.Size() > 0 || state.secondBodies.Size() > 0) {
        QelVyrDiagnosis diagnosis(kTwist, kTopologicalCatalog);
        diagnosis.SetLocation(state.firstBodies, state.secondBodies);
        twist->SetDiagnosisList({diagnosis});
      }
      state.pending = std::move(twist);
    }
  }
  if (!state.pending) return;
  qelfrfblenddebug("QelGeometricBlendSurfaceCx2::Run THROW", QelFrFDebugLine);
  state.pending->Throw();
}

}  // namespace galvorn
