#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "galvorn/core/numerics/quality.h"
#include "galvorn/core/overrides.h"
#include "galvorn/core/results.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/progress_bar.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/cubic_surfaces.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_results.h"
#include "sweep/operator/engine/c1_domains.h"
#include "sweep/operator/engine/engine_run.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/engine/sweep_shape_function.h"

namespace galvorn {

namespace {

/// The degree of the conversion of marched forms: 0 until "QelSweepToNurbsInterpolation" is read
/// (unset gives 5); -3 and -5 are exchanged at every pass, so that Runs alternate.
std::atomic<int> interpolationDegree{0};

void ReadInterpolationDegree() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* value = QelGetEnv("QelSweepToNurbsInterpolation");
    int expected = 0;
    interpolationDegree.compare_exchange_strong(expected, value != nullptr ? std::atoi(value) : 5);
  });
}

void ExchangeNegativeDegrees() {
  int degree = interpolationDegree.load();
  if (degree == -3) {
    interpolationDegree.compare_exchange_strong(degree, -5);
  } else if (degree == -5) {
    interpolationDegree.compare_exchange_strong(degree, -3);
  }
}

/// The tolerance that a switch's text gives: the whole text, blanks around it allowed, read as a
/// finite positive number whatever the locale. Anything else gives none: read as a number, "nan",
/// "inf", "0" or "0.01mm" would become a tolerance that the checks cannot meet or never fail.
std::optional<double> ToleranceOfText(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view rest = text;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

/// "QelVyrSweepResultTolerance", read once; empty when unset or when its text is no tolerance,
/// and the engine then keeps its own.
std::optional<double> ResultToleranceOverride() {
  static const std::optional<double> value =
      ToleranceOfText(QelGetEnv("QelVyrSweepResultTolerance"));
  return value;
}

/// The finest tolerance that the marching keeps, a share of the resolution: that it starts from.
constexpr double kFloorShareOfResolution = 0.49999999;

[[noreturn]] void RaiseInvalidSweep() {
  throw QelGeoOpInError("GeoOpIntSweepInvalidError_ERR_3500", "QelGeometricOperators");
}

/// The same error, with the cause in its parameter.
[[noreturn]] void RaiseInvalidSweep(const char* cause) {
  QelGeoOpInError error("GeoOpIntSweepInvalidError_ERR_3500", "QelGeometricOperators");
  error.SetParameters(cause);
  throw error;
}

}  // namespace

void QelGeneralizedSweepSurfaceCx2::RefuseSweepResults(const char* cause) {
  // A refusal after the run leaves no extruded piece either: they hold its surfaces.
  RemoveSweepResults();
  DestroyExtrudedSweeps();
  RaiseInvalidSweep(cause);
}

void QelGeneralizedSweepSurfaceCx2::RefuseSweepResults(const char* cause, double deviation,
                                                       double tolerance) {
  RemoveSweepResults();
  DestroyExtrudedSweeps();
  QelGeoOpInError error("GeoOpIntSweepInvalidError_ERR_3500", "QelGeometricOperators");
  error.SetParameters(cause, deviation, tolerance);
  throw error;
}

double QelGeneralizedSweepSurfaceCx2::GetMarchedTolerance() const {
  const double floor = kFloorShareOfResolution * _Factory->GetResolution(0);
  const double tolerance = GetMarchedResultTolerance();
  return tolerance > floor ? tolerance : floor;
}

/// A rational profile, and one of several arcs that the converter joins, is approximated within
/// the converter's own deviation, the resolution, and the section that stands for it holds it no
/// closer, whatever the marching keeps: with no tolerance set, or one of 0, the marching keeps just
/// under half the resolution and a profile lay up to the resolution off. Half the marched
/// tolerance leaves the marching the other half along the guides, where the sections' ends stay.
double QelGeneralizedSweepSurfaceCx2::GetSectionConversionDeviation() const {
  if (_Level < QelVyrVersionLevel_Sweep_SectionsConvertedWithinMarchedTolerance ||
      _Factory == nullptr)
    return 0.0;
  const double marched = GetMarchedTolerance();
  return marched < _Factory->GetResolution(0) ? 0.5 * marched : 0.0;
}

double QelGeneralizedSweepSurfaceCx2::GetMarchedResultTolerance() const {
  return ResultToleranceOverride().value_or(_ResultTolerance);
}

int QelGeneralizedSweepSurfaceCx2::GetApproximationModeOfRun() const {
  if (const QelFrFOpeZAP* record = GetCurrentFrFOpeZAP()) {
    if (record->sweepEngineNumber == 1 || record->sweepEngineNumber == 2)
      return record->sweepEngineNumber;
  }
  return _ApproximationMode;
}

bool QelGeneralizedSweepSurfaceCx2::AreAllDomainsExact() {
  const int count = GetNumberOfExtrudedSweeps();
  bool exact = _MultiShape != nullptr && _CanonicDomains != nullptr && count > 0;
  for (int d = 0; exact && d < count; ++d) exact = _CanonicDomains[d] != 0;
  return exact;
}

/// The marching keeps a sweep to no finer than just under half the resolution, and drops a finer
/// result tolerance without a word: asked a fifth of that floor, pipes, bi-rails, circles and
/// sweeps of one profile answered success up to 4.7 times the tolerance off their inputs, some
/// with checkers that reported less. From the level that says so a tolerance finer than the floor,
/// the switch's where it gives one, is refused before anything is marched, as the loft refuses
/// it; the floor itself is kept.
void QelGeneralizedSweepSurfaceCx2::RefuseResultToleranceBelowFloor() const {
  if (_Level < QelVyrVersionLevel_Sweep_ResultToleranceBelowFloorRefused || _Factory == nullptr)
    return;
  const double tolerance = GetMarchedResultTolerance();
  if (tolerance > 0.0 && tolerance < kFloorShareOfResolution * _Factory->GetResolution(0))
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "ResultTolerance",
        QelDescribeValue("%g is below %g, just under half the resolution, where "
                         "the marching starts",
                         tolerance, kFloorShareOfResolution * _Factory->GetResolution(0)));
}

/// Domains that are all exact march nothing and keep any tolerance, and the approximation road
/// marches nothing either: it fits, within the tolerance asked from the level that says so. A
/// canonical treatment that fails and falls back to the marching is not foreseen.
void QelGeneralizedSweepSurfaceCx2::RefuseQueryBelowFloor() {
  if (GetApproximationModeOfRun() >= 1 || AreAllDomainsExact()) return;
  RefuseResultToleranceBelowFloor();
}

QelSweepEngineRun::QelSweepEngineRun(QelGeneralizedSweepSurfaceCx2& engine) : _E(engine) {}

QelSweepEngineRun::~QelSweepEngineRun() { ReleasePass(); }

/// Releases what one pass made: the marching and its result, the bars, the map.
void QelSweepEngineRun::ReleasePass() {
  if (_Result != nullptr) {
    _Result->DeletePointedObject(_E._Factory);
    delete _Result;
    _Result = nullptr;
  }
  _Marching.reset();
  for (QelVyrProgressBar** bar : {&_MarchingBar, &_SurfaceBar}) {
    if (*bar != nullptr) {
      (*bar)->Complete();
      (*bar)->Release();
      *bar = nullptr;
    }
  }
  _PreviousMap.clear();
}

void QelSweepEngineRun::Run() {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  if (e._Factory == nullptr || (e._Shape == nullptr && e._MultiShape == nullptr)) {
    QelVyrnull();
    return;
  }
  ReadSettings();
  e._MarchedPastToleranceAtLeastStep = false;
  e._UnTwist.Clear();
  if (e._WrapMode) e.ResetWrapData();
  int count = 0;
  _Chain.reset(e.TakeShapeChain(count));
  _ChainCount = count;
  _DomainCount = e.GetNumberOfExtrudedSweeps();
  _Interpolate.assign(_DomainCount, 1);

  bool allCanonical = e._MultiShape != nullptr && e._CanonicDomains != nullptr && _DomainCount > 0;
  for (int d = 0; allCanonical && d < _DomainCount; ++d) allCanonical = e._CanonicDomains[d] != 0;
  bool canonicalHeldError = false;
  if (allCanonical) canonicalHeldError = TreatAllCanonical();

  if (!allCanonical || canonicalHeldError) {
    const bool interpolateAll = e._MultiShape == nullptr ||
                                e._Level < QelVyrVersionLevel_Sweep_DoNotInterpolateCanonicDomains;
    for (int d = 0; d < _DomainCount; ++d) {
      _Interpolate[d] = interpolateAll || e._CanonicDomains == nullptr || e._CanonicDomains[d] == 0;
    }
    _InterpolateAll = interpolateAll;
    if (_ApproximationMode < 1) {
      MarchingRoad();
    } else {
      ApproximationRoad();
    }
  }

  if (e._ProgressBar != nullptr) e._ProgressBar->Complete();
  if (QelCX_NVyr* dump = QelCX_NVyr::GetDebug("SurfaceSweep")) {
    QelList<QelGeometry*> objects;
    for (QelSweepSurface* surface : _Created) objects.Append(surface);
    dump->Save(objects, "SurfaceSweep");
  }
  if (_HeldError) _HeldError->Throw();
}

void QelSweepEngineRun::ReadSettings() {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  _ApproximationMode = e.GetApproximationModeOfRun();
  if (const QelFrFOpeZAP* record = GetCurrentFrFOpeZAP())
    _WrapPostProcessing = record->sweepEngineFlag;
  _PlanesMode = e._Level >= QelVyrVersionLevel_Sweep_PlanesDetectionV4   ? 3
                : e._Level >= QelVyrVersionLevel_Sweep_PlanesDetectionV2 ? 2
                                                                         : 1;
  _MappingMode = e._Level >= QelVyrVersionLevel_Sweep_PlanesDetectionV3 ? 1 : 2;
  _TwistedPlanesAllowed = e._Level >= QelVyrVersionLevel_Sweep_AuthorizeTwistedPlanarSurfaces;
  _GeneralCylinders = e._Level >= QelVyrVersionLevel_Sweep_CylinderDetectionWithoutMapping;
  _Cubic = std::abs(interpolationDegree.load()) == 3;
}

/// Every domain is exact: each piece gets the canonical treatment. Answers whether an error is
/// held, in which case the domains are computed after all.
bool QelSweepEngineRun::TreatAllCanonical() {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  int d = 0;
  for (e.BeginningExtrudedSweep(); e.NextExtrudedSweep(); ++d) {
    QelExtrudedSweepSurface** pieces = e.GetExtrudedSurfaces();
    const int n = e.GetNumberOfExtrudedSurfaces();
    for (int j = 0; j < n; ++j) {
      e.TreatCanonicalSurface(pieces[j], true, _HeldError);
      if (e._ProgressBar != nullptr) e._ProgressBar->SetProgress(j + 1 + d * n, n * _DomainCount);
    }
  }
  return _HeldError != nullptr;
}

// ---- The marching road ----

void QelSweepEngineRun::MarchingRoad() {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  e.RefuseResultToleranceBelowFloor();
  for (_Pass = 1; _Pass <= 2; ++_Pass) {
    StartPass();
    DropFormerResults();
    if (e._MultiShape == nullptr) {
      StoreSweepResults();
      break;
    }
    int process = 1, secondPass = 0;
    if (!_Cubic && e._SplitMode == 1 && _Pass == 1) {
      QelSweepC1Domains(e, *this).BuildC1Domains(_NoC1Domain, process, secondPass);
    }
    if (secondPass) {
      ReleasePass();
      continue;
    }
    if (process) ProcessDomains();
    if (!_Cubic && e._WrapMode && _WrapPostProcessing) {
      e.WrapUntwist(_Result, e._MultiShape->GetMovingFrame());
    }
    break;
  }
}

void QelSweepEngineRun::StartPass() {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  _Marching.reset(CreateMarchingOperator(e._Factory, _ChainCount,
                                         reinterpret_cast<QelFrFGeneratingShape**>(_Chain.get())));
  _PreviousMap.assign(_DomainCount, -1);
  _Marching->SetSoftwareConfiguration(e._Configuration);
  _Marching->SetRefinementFactor(e._MarchingCount);
  if (e._ProgressBar != nullptr) {
    _MarchingBar = e._ProgressBar->CreateChild(0, e._TwistDetection ? 60 : 100);
    _SurfaceBar = e._ProgressBar->CreateChild(e._TwistDetection ? 60 : 100, 100);
    _Marching->SetProgressBar(_MarchingBar);
  }
  e._ResultTolerance = e.GetMarchedResultTolerance();
  _Marching->SetTolerances(e._ResultTolerance, e._AngularTolerance);

  if (e._SplitMode == 1 && _Pass == 1) {
    QelRawCollint flags;
    for (int d = 0; d < _DomainCount; ++d) flags.Append(_Interpolate[d]);
    _Marching->SetDomainsToCompute(flags);
    _Marching->SetG1DiscontinuityMode(1);
  } else {
    MapPreviousSurfaces();
    QelRawCollint flags;
    for (int d = 0; d < _DomainCount; ++d) flags.Append(_Interpolate[d] && _PreviousMap[d] < 0);
    _Marching->SetDomainsToCompute(flags);
  }

  ReadInterpolationDegree();
  ExchangeNegativeDegrees();
  try {
    _Result = _Cubic ? _Marching->GetCubicResult() : _Marching->GetQuinticResult();
  } catch (const QelError&) {
    if (_HeldError) _HeldError->Throw();
    throw;
  }
  if (e._CallBacks != nullptr && _Marching->IsPatchMinReached()) {
    const QelVyrDiagnosis warning("GeoOpInSweepSurfaceConstructionPatchMin_WAR_3042",
                                  "QelGeometricOperators");
    e._CallBacks->AddDiagnosis(&warning);
  }
  if (_Result == nullptr) RaiseInvalidSweep();
  e._MarchedPastToleranceAtLeastStep = _Marching->IsLeastStepPastTolerance();
  QelRawCollint computed;
  int c1Found = 0;
  _Marching->GetComputedDomains(computed, c1Found);
  _C1Flags = computed;
  _NoC1Domain = c1Found == 0;
}

/// Reads the previous surface counts into one entry a domain: -1 for a computed domain, else the
/// index of its first previous surface. A map that does not fit, or a list that holds a null
/// surface, drops every previous surface.
void QelSweepEngineRun::MapPreviousSurfaces() {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  _PreviousMap.assign(_DomainCount, -1);
  if (e._PreviousCounts.IsEmpty() || _ChainCount == 0 || _Chain[0] == nullptr) return;
  QelFrFSweepShape* first = _Chain[0];
  const int perDomain = first->GetNbOfArcs();
  const int domains = first->GetNbDomains();
  if (domains >= 2 && first->GetDomain(domains - 1) != nullptr && first->GetDomain(0) != nullptr &&
      first->GetDomain(domains - 1)->GetStart() < first->GetDomain(0)->GetEnd()) {
    QelVyrOutput::GetOut() << "Domaine et spine inversées" << std::endl;
    ReverseEachDomain(perDomain);
  }
  std::vector<int> map;
  int next = 0;
  for (int count : e._PreviousCounts) {
    if (count == -1) {
      map.push_back(-1);
      continue;
    }
    for (int k = 0; k < (count == 0 ? 1 : count + 1); ++k) {
      map.push_back(next);
      next += perDomain;
    }
  }
  int reused = 0;
  for (int d = 0; d < static_cast<int>(map.size()) && d < _DomainCount; ++d) {
    const bool canonical = e._CanonicDomains != nullptr && e._CanonicDomains[d] != 0;
    if (!canonical && map[d] != -1) ++reused;
  }
  // A null surface in the list, given by the caller or left by a piece of a cut domain that gave
  // none, fits no domain either: reused, it left a piece without surface after a Run that raised
  // nothing.
  const bool holdsNull = e._PreviousSurfaces.Locate(nullptr) != 0;
  if (static_cast<int>(map.size()) != _DomainCount ||
      e._PreviousSurfaces.Size() != reused * perDomain || holdsNull) {
    e.DropPreviousSurfaces();
    e._PreviousCounts.RemoveAll();
    return;
  }
  _PreviousMap = map;
}

/// The pieces of a domain were stored along the spine; the domains run the other way.
void QelSweepEngineRun::ReverseEachDomain(int perDomain) {
  QelListPtrQelSurface& surfaces = _E._PreviousSurfaces;
  if (perDomain <= 0) return;
  for (int start = 1; start + perDomain - 1 <= surfaces.Size(); start += perDomain) {
    for (int a = start, b = start + perDomain - 1; a < b; ++a, --b) surfaces.Swap(a, b);
  }
}

/// The surfaces of an earlier Run leave the factory.
void QelSweepEngineRun::DropFormerResults() { _E.RemoveSweepResults(); }

/// Without multi-shape: one sweep result a sub-shape, pushed in front of the chain.
void QelSweepEngineRun::StoreSweepResults() {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  int consumed = 0, domain = 0;
  for (int s = 0; s < _ChainCount; ++s) {
    QelFrFSweepShape* shape = _Chain[s];
    const int n = shape != nullptr ? shape->GetNbOfArcs() : 0;
    // Every form is converted before any is wrapped, so that a refusal leaves no surface behind.
    std::vector<QelTemporary<QelNurbsSurface>> converted;
    if (IsCubicMeasured()) {
      converted = MeasuredCubicSurfaces(domain, consumed, n);
    } else {
      std::unique_ptr<QelKnotVector> knots;
      if (_Cubic) knots = CommonKnotVector(consumed, n);
      converted.reserve(n);
      for (int j = 0; j < n; ++j) converted.emplace_back(Convert(consumed + j, 3, knots.get()));
    }
    if (shape != nullptr) domain += shape->GetNbDomains();
    auto** surfaces = new QelSweepSurface*[n > 0 ? n : 1]();
    for (int j = 0; j < n; ++j) surfaces[j] = Wrap(converted[j].Release());
    consumed += n;
    auto* result = new QelSweepSurfaceResult(surfaces, n);
    if (e._SweepHead != nullptr) e._SweepHead->Add(result);
    e._SweepHead = result;
  }
}

QelSweepSurface* QelSweepEngineRun::Wrap(QelNurbsSurface* nurbs) {
  QelSweepSurface* surface = GetFactoryProtectedInterface(_E._Factory)->CreateSweepSurface(nurbs);
  // The sweep surface takes the NURBS surface over.
  _E._Factory->Remove(nurbs, 0);
  _Created.push_back(surface);
  return surface;
}

/// The NURBS surface of one marched form: quintic Hermite in mode 3 or 4, or cubic on a common
/// knot vector. A form that gives no surface raises the invalid-sweep error with its cause: a
/// result with a hole in it would read as a success.
QelNurbsSurface* QelSweepEngineRun::Convert(int form, int mode, const QelKnotVector* knots) {
  QelFrFNurbsMultiForm* multiForm = _Result->GetNurbsMultiForm(form);
  if (multiForm == nullptr) RaiseInvalidSweep("a marched form is missing");
  if (_Cubic && _E._Level >= QelVyrVersionLevel_Sweep_CubicRationalSections)
    return CubicThroughSections(form, knots);
  if (_Cubic) {
    try {
      return multiForm->InterpolToNurbsSurface(_E._Factory, knots, _Result->GetTang(form));
    } catch (const QelMathInputError& error) {
      RaiseInvalidSweep(error.GetNbParameters() >= 2 ? error.GetParameter(2) : "");
    }
  }
  QelNurbsSurface* surface = multiForm->QuinticInterpolToNurbsSurface(
      _E._Factory, _Result->GetParam(form), _Result->GetTang(form), _Result->GetSecondDeriv(form),
      nullptr, mode, nullptr);
  if (surface == nullptr) {
    RaiseInvalidSweep(
        "the marched sections give no quintic surface: their parameters do not increase, a value "
        "is not finite or a weight is not positive");
  }
  return surface;
}

/// Whether the marched sections of a form are weighted: poles (x w, y w, z w, w) and their
/// derivatives, four values a pole, as the sections of circles and conics give them.
bool QelSweepEngineRun::IsWeighted(int form) const {
  const QelFrFNurbsMultiForm* multiForm = _Result->GetNurbsMultiForm(form);
  const QelMathSetOfPointsND* tangents = _Result->GetTang(form);
  return multiForm != nullptr && tangents != nullptr &&
         tangents->GetDimension() == 4 * multiForm->GetNumberOfCPsByForm();
}

namespace {

/// Weighted sections read as rational sections: the forms with each pole H / w and their weights,
/// and the end tangents as the derivatives of those poles, P' = (H' - P w') / w. A weight that is
/// not positive is kept as it stands, for the interpolation to refuse.
struct RationalSections {
  QelMathNurbsMultiForm forms;
  QelMathSetOfPointsND ends{3};
};

RationalSections RationalOfWeighted(const QelMathNurbsMultiForm& weighted,
                                    const QelMathSetOfPointsND& tangents) {
  const int poles = weighted.GetNumberOfCPsByForm();
  const int last = weighted.GetNumberOfForms();
  RationalSections sections{QelPolesOverWeights(weighted), QelMathSetOfPointsND(3 * poles, 2)};
  std::vector<double> derivative(3 * static_cast<std::size_t>(poles));
  for (int end = 0; end < std::min(2, tangents.GetNumberOfPoints()); ++end) {
    const int section = end == 0 ? 1 : last;
    const double* h = tangents.GetPoint(end);  // (x w, y w, z w, w)' a pole
    for (int pole = 0; pole < poles; ++pole) {
      const double w = weighted.GetOneWeight(pole + 1, section);
      const double* point = sections.forms.GetOneControlPoint(pole + 1, section).Data();
      for (int c = 0; c < 3; ++c) {
        derivative[3 * pole + c] =
            w != 0.0 ? (h[4 * pole + c] - point[c] * h[4 * pole + 3]) / w : 0.0;
      }
    }
    sections.ends.AddPoint(derivative.data());
  }
  return sections;
}

}  // namespace

/// The C2 cubic surface through the marched sections of one form, weighted sections read as
/// rational sections. Where the weights interpolated across fall to zero or below, each section's
/// weights are scaled by its own factor, which leaves the section where it is; when no factors
/// keep them positive the first refusal stands.
QelNurbsSurface* QelSweepEngineRun::CubicThroughSections(int form, const QelKnotVector* knots) {
  const QelFrFNurbsMultiForm& marched = *_Result->GetNurbsMultiForm(form);
  const QelMathSetOfPointsND* tangents = _Result->GetTang(form);
  std::optional<RationalSections> rational;
  if (IsWeighted(form)) rational = RationalOfWeighted(marched, *tangents);
  const QelMathNurbsMultiForm& sections =
      rational ? rational->forms : static_cast<const QelMathNurbsMultiForm&>(marched);
  const QelMathSetOfPointsND* ends = rational ? &rational->ends : tangents;
  try {
    return sections.InterpolToNurbsSurface(_E._Factory, knots, ends);
  } catch (const QelMathInputError& error) {
    if (QelNurbsSurface* surface =
            QelInterpolToNurbsSurfaceWithWeightFactors(sections, _E._Factory, knots, ends))
      return surface;
    RaiseInvalidSweep(error.GetNbParameters() >= 2 ? error.GetParameter(2) : "");
  }
}

/// One knot a section, on the chord lengths of the positions of all the forms of the group.
std::unique_ptr<QelKnotVector> QelSweepEngineRun::CommonKnotVector(int first, int count) {
  if (count <= 0 || _Result->GetNurbsMultiForm(first) == nullptr) return nullptr;
  const int sections = _Result->GetNurbsMultiForm(first)->GetNumberOfForms();
  std::vector<double> knots(sections, 0.0);
  for (int k = 1; k < sections; ++k) {
    double squared = 0.0;
    for (int j = 0; j < count; ++j) {
      const QelFrFNurbsMultiForm* m = _Result->GetNurbsMultiForm(first + j);
      if (m == nullptr) continue;
      const int poles = m->GetNumberOfCPsByForm();
      // The positions of weighted sections are their poles H / w, from the level that reads them.
      const bool weighted =
          _E._Level >= QelVyrVersionLevel_Sweep_CubicRationalSections && IsWeighted(first + j);
      const auto position = [&](int p, int section) {
        const QelMathPoint pole = m->GetOneControlPoint(p, section);
        const double w = weighted ? m->GetOneWeight(p, section) : 1.0;
        return w != 0.0 ? pole / w : pole;
      };
      for (int p = 1; p <= poles; ++p) {
        squared += position(p, k + 1).SquareDistanceTo(position(p, k));
      }
    }
    knots[k] = knots[k - 1] + std::sqrt(squared);
  }
  if (sections < 2 || knots.back() <= 0.0) return nullptr;
  std::vector<int> multiplicities(sections, 1);
  multiplicities.front() = multiplicities.back() = 4;
  return std::make_unique<QelKnotVector>(3, 0, sections, knots.data(), multiplicities.data(),
                                         &QelGetDefaultTolerance());
}

void QelSweepEngineRun::ProcessDomains() {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  // The cubic result holds the forms of every domain, the quintic one those of the marched
  // domains only; below its level a canonical domain consumed none in either.
  const bool everyDomainHeld =
      _Cubic && e._Level >= QelVyrVersionLevel_Sweep_CubicFormsOfEveryDomain;
  int consumed = 0;
  int d = 0;
  for (e.BeginningExtrudedSweep(); e.NextExtrudedSweep(); ++d) {
    QelExtrudedSweepSurface** pieces = e.GetExtrudedSurfaces();
    const int n = e.GetNumberOfExtrudedSurfaces();
    const bool canonical = e._CanonicDomains != nullptr && e._CanonicDomains[d] != 0;
    if (canonical) {
      for (int j = 0; j < n; ++j) e.TreatCanonicalSurface(pieces[j], true, _HeldError);
      if (_InterpolateAll || everyDomainHeld) consumed += n;
      continue;
    }
    if (d < static_cast<int>(_PreviousMap.size()) && _PreviousMap[d] >= 0) {
      for (int j = 0; j < n; ++j) {
        pieces[j]->SetTwistDetection(e._TwistDetection);
        const int position = _PreviousMap[d] + 1 + j;  // the list counts from 1
        pieces[j]->SetSweepSurface(
            position <= e._PreviousSurfaces.Size() ? e._PreviousSurfaces[position] : nullptr);
      }
      if (everyDomainHeld) consumed += n;
      continue;
    }
    ComputeDomain(d, pieces, n, consumed);
    consumed += n;
  }
}

/// The surfaces of one marched domain, form by form.
void QelSweepEngineRun::ComputeDomain(int d, QelExtrudedSweepSurface** pieces, int n,
                                      int consumed) {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  std::unique_ptr<QelKnotVector> knots;
  std::vector<QelTemporary<QelNurbsSurface>> measured;
  if (IsCubicMeasured()) {
    measured = MeasuredCubicSurfaces(d, consumed, n);
  } else if (_Cubic) {
    knots = CommonKnotVector(consumed, n);
  }
  if (!_Cubic && e._WrapMode && d < static_cast<int>(e._Wrap.size())) e._Wrap[d].surfaceCount = n;
  for (int j = 0; j < n; ++j) {
    const int form = consumed + j;
    QelFrFNurbsMultiForm* multiForm = _Result->GetNurbsMultiForm(form);
    QelMathSetOfPointsND* tangents = _Result->GetParam(form);
    QelMathSetOfPointsND* extra = _Result->GetTang(form);
    QelExtrudedSweepSurface* piece = pieces[j];

    QelGeneralizedSweepSurfaceCx2::FormTwist twist;
    QelRawCollint discontinuities;
    if (_Result->GetDiscontinuity(form).Size() > 0)
      discontinuities = _Result->GetDiscontinuity(form);
    e.DetectFormTwist(_Result, multiForm, form, piece, tangents, extra,
                      _Result->GetSecondDeriv(form), discontinuities, d, twist);
    if (_SurfaceBar != nullptr) _SurfaceBar->SetProgress(d * n + j, _DomainCount * n);

    QelNurbsSurface* nurbs = nullptr;
    QelSurface** precomputed = _Result->GetSurface();
    if (precomputed != nullptr && precomputed[form] != nullptr) {
      nurbs = dynamic_cast<QelNurbsSurface*>(precomputed[form]);
    }
    if (nurbs == nullptr && !measured.empty()) {
      nurbs = measured[j].Release();
    } else if (nurbs == nullptr) {
      const int perSection = multiForm != nullptr ? 3 * multiForm->GetNumberOfCPsByForm() : 0;
      const int mode = extra != nullptr && extra->GetDimension() != perSection ? 4 : 3;
      nurbs = Convert(form, mode, knots.get());
    }
    bool cornerOnly = false;
    if (e._Level >= QelVyrVersionLevel_Blend_TopoSweepInfra &&
        !CheckCornerNormal(e._Factory, e._Configuration, nurbs)) {
      cornerOnly = !twist.twisted;
      twist.twisted = 1;
    }
    QelSweepSurface* surface = Wrap(nurbs);
    piece->SetSweepSurface(surface);
    if (e._TwistDetection) {
      int second = twist.wrapped;
      if (e._WrapMode || e._UnTwistMode == 1) {
        piece->IsTwisted(1, twist.twisted, second, &twist.twistedSurfaces);
      } else {
        piece->IsTwisted(1, twist.twisted, second, &twist.twistedSurface);
      }
      piece->IsTooSharp(1, twist.tooSharp);
    }
    const int canonicMode = e._CanonicDetection ? (_GeneralCylinders ? 11 : 1) : 0;
    e.RecognizeCanonicSurface(e._PlanesDetection, canonicMode, _PlanesMode, _MappingMode, piece,
                              multiForm, extra, surface);
    if (_TwistedPlanesAllowed && cornerOnly) {
      QelSurface* support = piece->GetSupportSurface();
      if (support != nullptr && support->IsATypeOf(QelPlaneType)) {
        int twisted = 0, second = 0;
        piece->IsTwisted(0, twisted, second, static_cast<QelSurface**>(nullptr));
        twisted = 0;
        piece->IsTwisted(1, twisted, second, static_cast<QelListPtrQelSurface*>(nullptr));
      }
    }
  }
}

// ---- The approximation road ----

void QelSweepEngineRun::ApproximationRoad() {
  QelGeneralizedSweepSurfaceCx2& e = _E;
  if (e._MultiShape == nullptr) {
    QelVyrnull();
    return;
  }
  const bool measured = e._Level >= QelVyrVersionLevel_Sweep_ApproximationWithinTolerance;
  const double resolution = e._Factory->GetResolution(0);
  const double bound = measured ? ApproximationBound() : resolution;
  QelSweepShapeFunction fitting(e._Factory, e._MultiShape, _DomainCount, e._CanonicDomains);
  fitting.SetApproximationOption(_ApproximationMode == 2 ? 2 : 1);
  fitting.SetSoftwareConfiguration(e._Configuration);
  QelScopeExit removeUntaken([&] { fitting.RemoveSurfaces(); });
  if (measured) fitting.SetFittingTolerance(std::min(0.5 * resolution, bound));
  fitting.SetWeightsFollowed(e._Level >= QelVyrVersionLevel_Sweep_ApproximationOfWeightedSections);
  const auto fitWithin = [&] {
    return fitting.Run() == 0 && fitting.GetMaxDeviation() <= bound &&
           (!measured || fitting.MeasureDeviation() <= bound);
  };
  if (!fitWithin()) {
    // Free knots cannot follow the jump of the spine's curvature where a curve of it is not C2:
    // the fit is made again with a knot there. A fit within the bound keeps its free knots.
    if (e._Level < QelVyrVersionLevel_Sweep_ApproximationKnotsAtSpineJoints ||
        !fitting.HasSpineJoints())
      RaiseInvalidSweep();
    fitting.RemoveSurfaces();
    fitting.SetSpineJointsKept(true);
    if (!fitWithin()) RaiseInvalidSweep();
  }
  const int m = fitting.GetProfileCurveCount();
  int d = 0;
  for (e.BeginningExtrudedSweep(); e.NextExtrudedSweep(); ++d) {
    QelExtrudedSweepSurface** pieces = e.GetExtrudedSurfaces();
    const int n = e.GetNumberOfExtrudedSurfaces();
    const bool canonical = e._CanonicDomains != nullptr && e._CanonicDomains[d] != 0;
    for (int j = 0; j < n; ++j) {
      if (canonical) {
        e.TreatCanonicalSurface(pieces[j], true, _HeldError);
        continue;
      }
      pieces[j]->SetTwistDetection(e._TwistDetection);
      QelNurbsSurface* nurbs = j < m ? fitting.TakeSurface(d, j) : nullptr;
      pieces[j]->SetSweepSurface(nurbs != nullptr ? Wrap(nurbs) : nullptr);
    }
  }
}

/// The deviation the approximation road answers within: the resolution, as the road always
/// allowed, or a finer result tolerance asked (the switch's where it gives one). The fit keeps no
/// floor, as the marching does, so a tolerance below the marching's is fitted too, or refused
/// where the fit cannot reach it.
double QelSweepEngineRun::ApproximationBound() const {
  const double resolution = _E._Factory->GetResolution(0);
  const double tolerance = _E.GetMarchedResultTolerance();
  return tolerance > 0.0 ? std::min(tolerance, resolution) : resolution;
}

void QelGeneralizedSweepSurfaceCx2::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  QelSweepEngineRun run(*this);
  run.Run();
}

}  // namespace galvorn
