/*
 * Pairs arc-length positions on two guides and hands the result to the base coupling as end limits
 * and inner imposed points. SetMappingOptions stores the end options, and ComputeEndConditions
 * turns them into narrower _Domains. ComputeMapping then picks a solver, and the grid and swarm
 * finders send their paths through RunMappingOfPath. A computed mapping ends in ApplyMapping,
 * which reads _Domains, _Lengths and _NbPoints, so _NbPoints must already match the array it is
 * given. The solvers share one _Function and set its orientations before each run, because they
 * work with different ones.
 */
#include "sweep/coupling/mapping_develop.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/coupling/function_develop.h"
#include "sweep/coupling/path_finder_grid.h"
#include "sweep/coupling/path_finder_pso.h"

namespace galvorn {

// ---- The chain ----

QelMappingChain::QelMappingChain(const QelTolerance* tolerance, int capacity, int dimension)
    : _Tolerance(tolerance), _Capacity(0), _Dimension(dimension) {
  Grow(capacity);
}

// Points lie one after another in each vector, so resizing appends room and leaves the stored
// points at their offsets. It never shrinks and leaves _Count alone: new room only becomes points
// through SetCount.
void QelMappingChain::Grow(int capacity) {
  if (capacity <= _Capacity) return;
  _Capacity = capacity;
  _Coordinates.resize(capacity * _Dimension, 0.0);
  _Flags.resize(capacity, 0);
  _Values.resize(capacity, 0.0);
  _Derivatives.resize(capacity * 4, 0.0);
}

// An index outside the points held is ignored. Coordinates, flag, value and derivatives must move
// together, or a point would carry the state of its neighbour. The capacity stays as it was.
void QelMappingChain::RemovePoint(int k) {
  if (k < 0 || k >= _Count) return;
  for (int j = k; j + 1 < _Count; ++j) {
    std::copy(Point(j + 1), Point(j + 1) + _Dimension, Point(j));
    _Flags[j] = _Flags[j + 1];
    _Values[j] = _Values[j + 1];
    std::copy(Derivatives(j + 1), Derivatives(j + 1) + 4, Derivatives(j));
  }
  --_Count;
}

// ---- The coupling ----

namespace {

/// The switch that replaces the solver mode, read once per process.
int SolverModeSwitch() {
  // The static keeps the first reading, so a change of the environment during the process has no
  // effect. Zero means no override.
  static const int value =
      QelVyrDebugAvailable() ? QelMathDebug::_integerGetEnv("VyrMappingSolverMode") : 0;
  return value;
}

}  // namespace

QelMappingDevelop::QelMappingDevelop(const QelFrFObject& owner, int n,
                                     QelFrFCompositeCurve* const* guides,
                                     QelFrFCompositeCurveMapping* const* mappings)
    : QelFrFImposedPointsCoupling(owner, QelGuideMappingKind::kPrecise, n, guides, nullptr,
                                  mappings),
      _ToleranceObject(&QelToleranceOf(Factory())) {
  const int orientations[2] = {GetGuideOrientation(0), GetGuideOrientation(1)};
  QelFrFCompositeCurve* chains[2] = {GetGuide(0), GetGuide(1)};
  _Function = std::make_unique<QelFunctionDevelop>(
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20 ? GetSoftwareConfiguration() : nullptr,
      _ToleranceObject, n, chains,
      mappings ? const_cast<QelFrFCompositeCurveMapping**>(mappings) : nullptr, orientations);
  QelFrFCompositeCurveMapping** own = GetCompositeCurveMappings();
  if (own == nullptr) {
    QelVyrnull();
  } else {
    for (int i = 0; i < 2; ++i) {
      // A missing mapping counts as length 0. When both are missing the mean length is 0, which
      // the solvers refuse before they start.
      _Lengths[i] = own[i] ? own[i]->GetLength() : 0.0;
      _Domains[i] = QelMathInterval(0.0, _Lengths[i]);
    }
  }
  _MeanLength = (_Lengths[0] + _Lengths[1]) / 2.0;
  const double s = _ToleranceObject->GetScale();
  // The criterion tolerance shrinks as the model scale grows. Dividing it by a length gives the
  // tolerance used for Newton steps.
  _FTol = 1e-8 / s;
  _GTol = _FTol / _MeanLength;
  const double spacing = 1000.0 * _ToleranceObject->GetFineLength();
  if (spacing > 0.0) _DMin = spacing;
  // A tenth of the mean length serves until RunRelaxation replaces it with a value taken from the
  // real ruling lengths.
  if (_MeanLength / 10.0 > 0.0) _Clearance = _MeanLength / 10.0;
}

QelMappingDevelop::~QelMappingDevelop() = default;

int QelMappingDevelop::SetMappingOptions(int mode, const int* endKinds, const int* heldGuides) {
  // A refused mode cannot be mistaken for success: mode 0 gives -1 and mode 3 gives 2, while 1
  // could only come from mode 2, which is accepted.
  if (mode != 1 && mode != 2) return mode - 1;
  _SolverMode = mode;
  for (int e = 0; e < 2; ++e) {
    const int kind = endKinds ? endKinds[e] : 0;
    // The option names the guide to search: holding guide 0 gives option 1, so the zero is looked
    // for along guide 1. -1 leaves the end alone and 2 tries both guides.
    _EndOptions[e] = kind == 0 ? -1 : kind == 2 ? 2 : 1 - (heldGuides ? heldGuides[e] : 0);
  }
  ComputeEndConditions();
  return ApplyMapping(nullptr);
}

double QelMappingDevelop::ComputeMapping() {
  int mode = _SolverMode;
  // The switch wins over the chosen mode. A value of 1 selects the grid finder instead of the
  // relaxation, 2 the swarm, and anything higher raises QelVyrnull.
  if (SolverModeSwitch() >= 1) mode = SolverModeSwitch();
  if (mode == 1) {
    if (SolverModeSwitch() == 0)
      RunRelaxation();
    else
      RunGridPathFinder();
  } else if (mode == 2) {
    RunParticleSwarm();
  } else {
    QelVyrnull();
  }
  return CommonLengthScale();
}

// Answers the zero nearest the given end of the searched domain, the smallest for end 0 and the
// largest for end 1, or NaN when there is none. Callers must test for NaN before comparing.
double QelMappingDevelop::FindEndZero(int end, int searchedGuide, double held) const {
  // The criterion along one guide, the other held: t -> f(held, t) or f(t, held).
  const QelMathLinearX constant(held, 0.0);
  const QelMathLinearX identity(0.0, 1.0);
  const QelMathFunctionX* arguments[2] = {searchedGuide == 1 ? &constant : &identity,
                                          searchedGuide == 1 ? &identity : &constant};
  std::unique_ptr<QelMathFunctionX> along(_Function->CreateCompositionX(arguments));
  QelMathAttrList attributes;
  // The list receives the addresses of these attributes, so they are declared at this level to
  // outlive the solver call.
  QelMathAttrTolObject toleranceAttribute(*_ToleranceObject);
  QelMathAttrScaleOption scaleOption(-1, 1);
  if (QelTolerance_IsScaleNeeded(*_ToleranceObject)) {
    attributes.Append(&toleranceAttribute);
    if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20) attributes.Append(&scaleOption);
  }
  QelMathSetOfPointsND zeros(1, 10);
  SolveFunctionX(*along, _Domains[searchedGuide], zeros, &attributes, GetSoftwareConfiguration());
  if (zeros.GetNumberOfPoints() == 0) return std::nan("");
  std::vector<double> sorted;
  for (int k = 0; k < zeros.GetNumberOfPoints(); ++k) sorted.push_back(zeros.GetPoint(k)[0]);
  std::sort(sorted.begin(), sorted.end());
  return end == 0 ? sorted.front() : sorted.back();
}

void QelMappingDevelop::ComputeEndConditions() {
  const double s = _ToleranceObject->GetScale();
  const double tolerance = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20 ? 0.01 * s : 0.01;
  // End 0 is settled first, and a start it moves already narrows the interval in which end 1 is
  // searched.
  for (int e = 0; e < 2; ++e) {
    const int option = _EndOptions[e];
    if (option == -1) continue;
    auto bound = [&](int guide) {
      return e == 0 ? _Domains[guide].GetStart() : _Domains[guide].GetEnd();
    };
    // Search A holds guide 1 and looks along guide 2; search B the other way.
    const double zeroA = option == 1 || option == 2 ? FindEndZero(e, 1, bound(0)) : std::nan("");
    const double zeroB = option == 0 || option == 2 ? FindEndZero(e, 0, bound(1)) : std::nan("");
    int searched = -1;
    double zero = 0.0;
    if (!std::isnan(zeroA) && !std::isnan(zeroB)) {
      // When both searches succeed, the smaller move wins and a tie goes to guide 0. With both
      // starts at 0, zeroB = 3 and zeroA = 5, guide 0 then starts at 3 and guide 1 keeps 0.
      const bool useB = std::abs(bound(0) - zeroB) <= std::abs(bound(1) - zeroA);
      searched = useB ? 0 : 1;
      zero = useB ? zeroB : zeroA;
    } else if (!std::isnan(zeroA)) {
      searched = 1;
      zero = zeroA;
    } else if (!std::isnan(zeroB)) {
      searched = 0;
      zero = zeroB;
    }
    if (searched < 0) continue;
    // The zero is an arc length: compare it with the bound it would move.
    if (std::abs(zero - bound(searched)) > tolerance) {
      QelMathInterval& domain = _Domains[searched];
      domain = e == 0 ? QelMathInterval(zero, domain.GetEnd())
                      : QelMathInterval(domain.GetStart(), zero);
    }
  }
}

// The limits come from _Domains, not from the first and last pairs of the array, which are
// skipped. With fewer than three points only the limits are set and a null array is accepted.
int QelMappingDevelop::ApplyMapping(const double* points) {
  QelFrFCompositeCurveMapping** mappings = GetCompositeCurveMappings();
  if (mappings == nullptr) {
    QelVyrnull();
    return 0;
  }
  for (int i = 0; i < 2; ++i)
    for (int e = 0; e < 2; ++e) {
      const double bound = e == 0 ? _Domains[i].GetStart() : _Domains[i].GetEnd();
      int curve = 0;
      const QelCrvParam param = mappings[i]->GetCrvParam(bound / _Lengths[i], curve);
      SetGuideLimit(i, e, QelFrFCCvParam(curve, param, 0.0));
    }
  ClearImposedPoints();
  if (_NbPoints - 2 < 1) {
    SetImposedPoints(0, nullptr);
    return 1;
  }
  if (points == nullptr) {
    QelVyrnull();
    return 0;
  }
  // With _NbPoints = 5 there are three inner pairs, read from points[2] to points[7]. The row
  // tables point into the flat vectors, which must not be resized after this.
  const int inner = _NbPoints - 2;
  std::vector<int> curves(inner * 2);
  std::vector<QelCrvParam> params(inner * 2);
  std::vector<int*> curveRows(inner);
  std::vector<QelCrvParam*> paramRows(inner);
  for (int k = 1; k <= inner; ++k) {
    for (int i = 0; i < 2; ++i) {
      // GetCrvParam writes the curve index through this reference, straight into the flat table,
      // and returns the parameter on that curve.
      int& curve = curves[(k - 1) * 2 + i];
      params[(k - 1) * 2 + i] = mappings[i]->GetCrvParam(points[2 * k + i] / _Lengths[i], curve);
    }
    curveRows[k - 1] = &curves[(k - 1) * 2];
    paramRows[k - 1] = &params[(k - 1) * 2];
  }
  SetImposedPointsByCrvParams(inner, curveRows.data(), paramRows.data());
  return 1;
}

void QelMappingDevelop::RunMappingOfPath(const std::vector<double>& path, int count,
                                         bool normalised) {
  // The finders search unreversed guides: a reversed guide reads its path from the end.
  std::vector<double> points(2 * count);
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < 2; ++i) {
      // A normalised 0.25 on a guide of length 200 becomes 50. If that guide is reversed, the next
      // line turns it into 150.
      const double v = normalised ? path[2 * k + i] * _Lengths[i] : path[2 * k + i];
      points[2 * k + i] = GetGuideOrientation(i) < 1 ? _Lengths[i] - v : v;
    }
  // ApplyMapping takes its pair count from this member, so it is set before the call.
  _NbPoints = count;
  ApplyMapping(points.data());
}

void QelMappingDevelop::RunGridPathFinder() {
  if (!_Function || _MeanLength <= 0.0) {
    QelVyrnull();
    return;
  }
  // The relaxation leaves the function with direct orientations, so the real ones are restored
  // before the search.
  const int orientations[2] = {GetGuideOrientation(0), GetGuideOrientation(1)};
  _Function->SetOrientations(orientations);
  QelPathFinderXY finder(Factory(), GetSoftwareConfiguration(), _Function.get());
  const QelMathInterval box[2] = {QelMathInterval(0.0, _Lengths[0]),
                                  QelMathInterval(0.0, _Lengths[1])};
  finder.SetDomain(new QelMathIntervalND(2, box));
  finder.Run();
  const int count = finder.GetNumberOfPoints();
  std::vector<double> path(2 * count);
  std::vector<double*> rows(count);
  for (int k = 0; k < count; ++k) rows[k] = &path[2 * k];
  finder.GetResult(rows.data());
  RunMappingOfPath(path, count, false);
}

void QelMappingDevelop::RunParticleSwarm() {
  if (!_Function || _MeanLength <= 0.0) {
    QelVyrnull();
    return;
  }
  const int orientations[2] = {GetGuideOrientation(0), GetGuideOrientation(1)};
  _Function->SetOrientations(orientations);
  _Function->SetMode(3);  // the squared distance of the two points, from now on
  std::unique_ptr<QelPathFinderPSO_XY> finder(QelCreatePathFinderPSO_XY(_Function.get(), 2, 5));
  if (!finder) {
    QelVyrnull();
    return;
  }
  const QelMathInterval box[2] = {QelMathInterval(0.0, _Lengths[0]),
                                  QelMathInterval(0.0, _Lengths[1])};
  finder->SetDomain(new QelMathIntervalND(2, box));
  const std::clock_t start = std::clock();
  finder->Run();
  const float elapsed = static_cast<float>(std::clock() - start) / 1000.0f;
  QelVyrOutput::GetOut() << "CPU developFinderPSO->Run(): " << static_cast<double>(elapsed) << '\n';
  const int count = finder->GetNumberOfPoints();
  std::vector<double> path(2 * count);
  std::vector<double*> rows(count);
  for (int k = 0; k < count; ++k) rows[k] = &path[2 * k];
  finder->GetPath(rows.data());
  // The swarm path comes as fractions of the guide lengths, unlike the grid path, hence the last
  // argument.
  RunMappingOfPath(path, count, true);
}

}  // namespace galvorn
