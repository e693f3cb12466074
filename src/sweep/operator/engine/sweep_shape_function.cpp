#include "sweep/operator/engine/sweep_shape_function.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "galvorn/curve/approximation/multi_curve_fitting.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"

namespace galvorn {

namespace {

std::atomic<int> evaluationCount{0};

}  // namespace

// ---- The control-point trajectories ----

QelShapeMultiCurveFunction::QelShapeMultiCurveFunction(QelFrFSweepShape* shape, int count,
                                                       QelGeoFactory* factory,
                                                       const QelTolerance* tolerance,
                                                       QelTrajectoryKind kind,
                                                       const QelHomogeneousFrame& frame)
    : QelMultiCurveFunction(FunctionCount(count, kind), factory),
      _Shape(shape),
      _Count(count),
      _Kind(kind),
      _Frame(frame),
      _Scale(shape != nullptr ? shape->GetParameterScale() : 1.0),
      _Derivatives(shape != nullptr && shape->QuerySectionDataC()),
      _Tolerance(tolerance) {
  if (_Shape != nullptr) {
    if (const QelMathInterval* domain = _Shape->GetDomain(_Shape->GetCurrentDomain())) {
      _Start = domain->GetStart();
      _End = domain->GetEnd();
    }
    // Four doubles a pole: a conic profile gives the derivatives of its homogeneous poles.
    _Buffer.resize(4 * std::max(count, _Shape->GetNbOfPoints()));
    if (_Kind != QelTrajectoryKind::kCartesian) _Homogeneous.resize(_Buffer.size());
  }
  SetFirstDerivativeAvailable(_Derivatives);
  QelRawColldouble& limits = *GetListOfLimits();
  limits.RemoveAll();
  for (int k = 0; k < FunctionCount(count, kind); ++k) {
    limits.Append(0.0);
    limits.Append((_End - _Start) * _Scale);
  }
}

int QelShapeMultiCurveFunction::FunctionCount(int count, QelTrajectoryKind kind) {
  return kind == QelTrajectoryKind::kHomogeneous ? count + (count + 2) / 3 : count;
}

QelShapeMultiCurveFunction::~QelShapeMultiCurveFunction() {
  QelVyrOutput::GetOut() << " ShapeFunction Nombre d'eval de la Shape " << evaluationCount.load()
                         << std::endl;
  evaluationCount = 0;
}

int QelShapeMultiCurveFunction::GetEvaluationCount() { return evaluationCount.load(); }

int QelShapeMultiCurveFunction::Check() {
  if (_Shape == nullptr) return 1;
  if (!(_End > _Start)) return 2;
  if (_Tolerance != nullptr && _Tolerance->GetNoiseLength() > _Scale) return 3;
  return 0;
}

void QelShapeMultiCurveFunction::EvalAllPoints(double t, double* values) {
  ++evaluationCount;
  if (_Kind == QelTrajectoryKind::kHomogeneous) {
    _Shape->EvalPointsWithOption(_Start + t / _Scale, _Homogeneous.data());
    return WriteHomogeneous(_Homogeneous.data(), values);
  }
  _Shape->EvalPoints(_Start + t / _Scale, _Buffer.data());
  std::copy(_Buffer.begin(), _Buffer.begin() + 3 * _Count, values);
}

void QelShapeMultiCurveFunction::EvalAllFirstDerivs(double t, double* values) {
  if (!_Derivatives) return;
  const double w = _Start + t / _Scale;
  _Shape->EvalProfilePoints(w, _Buffer.data());
  switch (_Kind) {
    case QelTrajectoryKind::kCartesian:
      for (int k = 0; k < 3 * _Count; ++k) values[k] = _Buffer[k] / _Scale;
      return;
    case QelTrajectoryKind::kCartesianOfWeighted:
      _Shape->EvalPointsWithOption(w, _Homogeneous.data());
      return WriteQuotientDerivatives(_Buffer.data(), values);
    case QelTrajectoryKind::kHomogeneous:
      return WriteHomogeneousDerivatives(_Buffer.data(), values);
  }
}

/// The homogeneous poles H = w P, four doubles each, as the trajectories hold them: w (P - O) / W
/// for each pole, then L w / W for the poles 3i, 3i + 1 and 3i + 2 (0 past the last).
void QelShapeMultiCurveFunction::WriteHomogeneous(const double* homogeneous, double* values) const {
  const double inverse = 1.0 / _Frame.weightScale;
  const double origin[3] = {_Frame.origin.GetX(), _Frame.origin.GetY(), _Frame.origin.GetZ()};
  double* weights = values + 3 * _Count;
  std::fill(weights, weights + 3 * ((_Count + 2) / 3), 0.0);
  for (int k = 0; k < _Count; ++k) {
    const double* h = homogeneous + 4 * k;
    for (int i = 0; i < 3; ++i) values[3 * k + i] = (h[i] - (h[3] * origin[i])) * inverse;
    weights[k] = _Frame.length * h[3] * inverse;
  }
}

/// The derivatives by t of what `WriteHomogeneous` writes, from those of H and w by w.
void QelShapeMultiCurveFunction::WriteHomogeneousDerivatives(const double* derivatives,
                                                             double* values) const {
  const double inverse = 1.0 / (_Frame.weightScale * _Scale);
  const double origin[3] = {_Frame.origin.GetX(), _Frame.origin.GetY(), _Frame.origin.GetZ()};
  double* weights = values + 3 * _Count;
  std::fill(weights, weights + 3 * ((_Count + 2) / 3), 0.0);
  for (int k = 0; k < _Count; ++k) {
    const double* d = derivatives + 4 * k;
    for (int i = 0; i < 3; ++i) values[3 * k + i] = (d[i] - (d[3] * origin[i])) * inverse;
    weights[k] = _Frame.length * d[3] * inverse;
  }
}

/// P' = (H' - P w') / w for each pole, by t, from H and w (`_Homogeneous`) and their derivatives
/// by w.
void QelShapeMultiCurveFunction::WriteQuotientDerivatives(const double* derivatives,
                                                          double* values) const {
  for (int k = 0; k < _Count; ++k) {
    const double* h = &_Homogeneous[4 * k];
    const double* d = derivatives + 4 * k;
    const double w = h[3];
    for (int i = 0; i < 3; ++i) values[3 * k + i] = (d[i] - (h[i] / w) * d[3]) / (w * _Scale);
  }
}

// ---- The driver ----

QelSweepShapeFunction::QelSweepShapeFunction(QelGeoFactory* factory, QelFrFSweepShape* shape,
                                             int domainCount, const int* domainTypes)
    : _Factory(factory), _Shape(shape), _DomainCount(domainCount), _DomainTypes(domainTypes) {}

QelSweepShapeFunction::~QelSweepShapeFunction() {
  _Factory = nullptr;
  _Shape = nullptr;
  if (_Configuration != nullptr) _Configuration->Release();
}

void QelSweepShapeFunction::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  if (configuration != nullptr) configuration->AddRef();
  if (_Configuration != nullptr) _Configuration->Release();
  _Configuration = configuration;
}

QelNurbsSurface* QelSweepShapeFunction::GetSurface(int domain, int curve) const {
  const std::size_t k = static_cast<std::size_t>(domain) * _CurveCount + curve;
  return k < _Surfaces.size() ? _Surfaces[k] : nullptr;
}

QelNurbsSurface* QelSweepShapeFunction::TakeSurface(int domain, int curve) {
  const std::size_t k = static_cast<std::size_t>(domain) * _CurveCount + curve;
  if (k >= _Surfaces.size()) return nullptr;
  QelNurbsSurface* surface = _Surfaces[k];
  _Surfaces[k] = nullptr;
  return surface;
}

void QelSweepShapeFunction::RemoveSurfaces() {
  for (QelNurbsSurface*& surface : _Surfaces) {
    if (surface != nullptr && _Factory != nullptr) _Factory->Remove(surface, 0);
    surface = nullptr;
  }
}

int QelSweepShapeFunction::Run() {
  if (_Factory == nullptr || _Shape == nullptr) return 1;
  const int saved = _Shape->GetCurrentDomain();
  const int structure = ReadProfileStructure();
  _Shape->SetCurrentDomain(saved);
  if (structure != 0) return structure;
  RemoveSurfaces();
  _MaxDeviation = 0.0;
  _Surfaces.assign(static_cast<std::size_t>(_DomainCount) * _CurveCount, nullptr);
  int answer = 0;
  for (int d = 0; d < _DomainCount && answer == 0; ++d) {
    if (_DomainTypes != nullptr && _DomainTypes[d] != 0) continue;
    _Shape->SetCurrentDomain(d);
    answer = FitDomain(d);
  }
  _Shape->SetCurrentDomain(saved);
  return answer;
}

/// The knot vectors, pole counts and weights of the profile curves, from the section at the start
/// of domain 0. A placement is affine, so the weights are those of every section.
int QelSweepShapeFunction::ReadProfileStructure() {
  const QelMathInterval* first = _Shape->GetDomain(0);
  if (first == nullptr) return 1;
  _Shape->SetCurrentDomain(0);
  const int m = _Shape->GetNbOfArcs();
  std::unique_ptr<QelFrFNurbsMultiForm*[]> arcs(_Shape->EvalArcs(first->GetStart()));
  if (!arcs) return 1;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> owned;
  for (int j = 0; j < m; ++j) owned.emplace_back(arcs[j]);
  _Curves.clear();
  _PoleCount = 0;
  for (int j = 0; j < m; ++j) {
    if (!owned[j] || owned[j]->GetKnotVector() == nullptr) return 1;
    ProfileCurve curve;
    curve.knots = std::make_unique<QelKnotVector>(*owned[j]->GetKnotVector(), 1.0, 0.0,
                                                  &QelGetDefaultTolerance());
    curve.poleCount = owned[j]->GetNumberOfCPsByForm();
    if (owned[j]->IsRational()) {
      const double* weights = owned[j]->GetWeights();
      curve.weights.assign(weights, weights + curve.poleCount);
    }
    _PoleCount += curve.poleCount;
    _Curves.push_back(std::move(curve));
  }
  _CurveCount = m;
  return 0;
}

int QelSweepShapeFunction::FitDomain(int domain) {
  QelHomogeneousFrame frame;
  const QelTrajectoryKind kind = TrajectoryKindOf(domain, frame);
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> fitted;
  const int answer = FitTrajectories(kind, frame, fitted);
  if (answer != 0) return answer;
  int first = 0;
  for (int j = 0; j < _CurveCount; ++j) {
    const int built = kind == QelTrajectoryKind::kHomogeneous
                          ? BuildHomogeneousSurface(domain, j, frame, fitted, first)
                          : BuildSurface(domain, j, fitted, first);
    if (built != 0) return built;
    first += _Curves[j].poleCount;
  }
  return 0;
}

namespace {

/// The sections a domain is sampled at to see how its weights go, ends included.
constexpr int kWeightSamples = 33;

}  // namespace

/// What the sampled sections of a domain say of their weights.
struct QelSweepShapeFunction::WeightSamples {
  bool keptRatios = true;  ///< every weight in the first section's ratio to the first one
  double least = INFINITY, largest = 0.0;
  std::vector<QelMathPoint> poles;  ///< of every sampled section, in turn
};

/// Weighted sections whose weights keep the ratios of the first section's are fitted on their
/// poles, and the surfaces keep those weights; where the ratios change along the domain (a
/// circle's arcs as the angle opens, a conic as its shape changes), the homogeneous poles are
/// fitted and the weights with them, counted about the centre of the sampled poles.
QelTrajectoryKind QelSweepShapeFunction::TrajectoryKindOf(int domain, QelHomogeneousFrame& frame) {
  const QelMathInterval* range = _Shape->GetDomain(domain);
  if (!_WeightsFollowed || range == nullptr || !_Shape->QuerySectionDataE())
    return QelTrajectoryKind::kCartesian;
  const WeightSamples samples = SampleWeights(*range);
  if (!(samples.least > 0.0)) return QelTrajectoryKind::kCartesian;  // no section of such weights
  if (samples.keptRatios) return QelTrajectoryKind::kCartesianOfWeighted;
  QelMathVector sum;
  for (const QelMathPoint& pole : samples.poles) sum += pole - QelMathPoint();
  frame.origin = QelMathPoint() + sum / static_cast<double>(samples.poles.size());
  frame.weightScale = samples.largest;
  frame.leastWeight = samples.least / samples.largest;
  frame.length = _Factory->GetResolution(0);
  for (const QelMathPoint& pole : samples.poles)
    frame.length = std::max(frame.length, (pole - frame.origin).Norm());
  return QelTrajectoryKind::kHomogeneous;
}

/// The weights and poles of `kWeightSamples` sections evenly across the range, against the
/// weights of the first section of the profile.
QelSweepShapeFunction::WeightSamples QelSweepShapeFunction::SampleWeights(
    const QelMathInterval& range) {
  std::vector<double> first;
  for (const ProfileCurve& curve : _Curves)
    first.insert(first.end(), curve.weights.begin(), curve.weights.end());
  WeightSamples samples;
  if (static_cast<int>(first.size()) != _PoleCount) {
    samples.least = 0.0;  // a curve of the profile without weights
    return samples;
  }
  const double ratio = QelGetDefaultTolerance().GetNoiseRatio();
  std::vector<double> homogeneous(4 * std::max(_PoleCount, _Shape->GetNbOfPoints()));
  for (int i = 0; i < kWeightSamples; ++i) {
    _Shape->EvalPointsWithOption(range.GetStart() + range.GetLength() * i / (kWeightSamples - 1),
                                 homogeneous.data());
    const double reference = homogeneous[3];
    for (int k = 0; k < _PoleCount; ++k) {
      const double* h = &homogeneous[4 * k];
      // w_k / w_0 against the first section's, crosswise.
      samples.keptRatios = samples.keptRatios && std::abs(h[3] * first[0] - reference * first[k]) <=
                                                     ratio * std::abs(reference * first[k]);
      samples.largest = std::max(samples.largest, h[3]);
      samples.least = std::min(samples.least, h[3]);
      samples.poles.emplace_back(h[0] / h[3], h[1] / h[3], h[2] / h[3]);
    }
  }
  return samples;
}

int QelSweepShapeFunction::FitTrajectories(
    QelTrajectoryKind kind, const QelHomogeneousFrame& frame,
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fitted) {
  const QelTolerance* tolerance =
      _Factory->GetTolerance() != nullptr ? _Factory->GetTolerance() : &QelGetDefaultTolerance();
  QelShapeMultiCurveFunction functions(_Shape, _PoleCount, _Factory, tolerance, kind, frame);
  if (functions.Run() != 0) return 1;
  QelList<QelMathCurveFunction*>& list = *functions.GetListOfMathCurveFunction();
  const int count = QelShapeMultiCurveFunction::FunctionCount(_PoleCount, kind);
  if (list.Size() != count) return 1;
  QelRawCollQelLONG32 orientations;
  for (int k = 0; k < count; ++k) orientations.Append(1);
  double within = _FittingTolerance > 0.0 ? _FittingTolerance : 0.5 * _Factory->GetResolution(0);
  // An error e of the homogeneous trajectories moves a point by up to 2 e over the least weight.
  if (kind == QelTrajectoryKind::kHomogeneous) within *= 0.5 * frame.leastWeight;
  std::unique_ptr<QelMultiCurveFitting> fitting(QelCreateMultiCurveFitting(
      _Factory, _Configuration, within, QelListPtrQelCurve(), QelListPtrQelCrvLimits(), list,
      *functions.GetListOfLimits(), orientations, QelSkillAdvanced));
  if (!fitting) return 1;
  // The weights of a section move far less than its poles, often not at all, and a span too
  // short for them would forbid the cuts that the poles need.
  if (kind == QelTrajectoryKind::kHomogeneous) {
    for (int k = _PoleCount + 1; k <= count; ++k) fitting->SetMinSpanLength(0.0, k);
  }
  if (_SpineJointsKept) {
    const QelRawColldouble cuts = SpineJointCuts();
    if (cuts.Size() > 0) {
      for (int k = 1; k <= count; ++k) fitting->SetFirstValueList(cuts, k);
    }
  }
  fitting->SetApproxOption(_Option);
  const int answer = fitting->Run();
  if (answer != 0) return 1;
  _MaxDeviation = std::max(_MaxDeviation, fitting->GetMaxDeviation());
  for (int k = 1; k <= count; ++k) fitted.emplace_back(fitting->GetResult(k));
  return 0;
}

bool QelSweepShapeFunction::HasSpineJoints() {
  if (_Shape == nullptr) return false;
  const int saved = _Shape->GetCurrentDomain();
  QelScopeExit restore([&] { _Shape->SetCurrentDomain(saved); });
  for (int d = 0; d < _DomainCount; ++d) {
    if (_DomainTypes != nullptr && _DomainTypes[d] != 0) continue;
    _Shape->SetCurrentDomain(d);
    if (SpineJointCuts().Size() > 0) return true;
  }
  return false;
}

/// The places t = (w - a) S of the current domain [a, b] where a curve of the spine is not C2
/// inside itself. The spine's joints between curves are the ends of domains.
QelRawColldouble QelSweepShapeFunction::SpineJointCuts() const {
  QelRawColldouble cuts;
  QelFrFMovingFrame* frame = _Shape->GetMovingFrame();
  const QelMathInterval* range = _Shape->GetDomain(_Shape->GetCurrentDomain());
  QelFrFCompositeCurveMapping* mapping = frame != nullptr ? frame->GetSpineMapping() : nullptr;
  const QelFrFCompositeCurve* spine = mapping != nullptr ? mapping->GetCompositeCurve() : nullptr;
  if (range == nullptr || spine == nullptr) return cuts;
  const double scale = _Shape->GetParameterScale();
  const double margin = QelToleranceOf(_Factory).GetNoiseRatio() * range->GetLength();
  std::vector<double> found;
  for (int i = 0; i < spine->GetNumberOfCurves(); ++i) {
    const QelCurve* curve = spine->GetCurve(i);
    if (curve == nullptr) continue;
    std::unique_ptr<QelCrvContAnalysis> analysis(
        QelCreateCrvContAnalysis(_Configuration, curve, spine->GetCurveLimits(i)));
    analysis->SetOrder(2);
    analysis->Run();
    for (int k = 0; k < analysis->GetNumberOfDiscontinuities(); ++k) {
      double w = 0.0;
      frame->GetFrameParam(QelFrFCCvParam(i, analysis->GetDiscontinuity(k)), w);
      if (range->GetStart() + margin < w && w < range->GetEnd() - margin)
        found.push_back((w - range->GetStart()) * scale);
    }
  }
  std::sort(found.begin(), found.end());
  // A joint read from the curves on both sides of it, a rounding apart, is one knot.
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (k == 0 || found[k] - found[k - 1] > margin * scale) cuts.Append(found[k]);
  }
  return cuts;
}

/// The surface of profile curve j: row r of its net holds the r-th fitted control point of each of
/// its trajectories; a rational curve gives its weights to every row.
int QelSweepShapeFunction::BuildSurface(
    int domain, int curve, const std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fitted,
    int first) {
  const ProfileCurve& profile = _Curves[curve];
  const int n = profile.poleCount;
  if (first >= static_cast<int>(fitted.size()) || !fitted[first]) return 1;
  const QelKnotVector* u = fitted[first]->GetKnotVector();
  if (u == nullptr) return 1;
  const int p = fitted[first]->GetNumberOfCPsByForm();
  std::vector<QelMathPoint> net(static_cast<std::size_t>(p) * n);
  for (int c = 0; c < n; ++c) {
    const QelFrFNurbsMultiForm* trajectory = fitted[first + c].get();
    if (trajectory == nullptr || trajectory->GetNumberOfCPsByForm() != p) return 1;
    for (int r = 0; r < p; ++r) net[r * n + c] = trajectory->GetOneControlPoint(r + 1);
  }
  const bool rational = !profile.weights.empty();
  std::vector<double> weights;
  if (rational) {
    for (int r = 0; r < p; ++r)
      weights.insert(weights.end(), profile.weights.begin(), profile.weights.end());
  }
  const QelMathNurbsBipar bipar(_Configuration, net.data(), rational ? 1 : 0, *u, *profile.knots, p,
                                n, rational ? weights.data() : nullptr, _Factory->GetTolerance());
  return StoreSurface(domain, curve, bipar);
}

/// The surface of profile curve j from homogeneous trajectories: row r holds, for each pole c of
/// the curve, the weight w of the r-th fitted control point of its weight function and the point
/// O + H / w of the r-th of its homogeneous one. A weight that is not positive answers 1.
int QelSweepShapeFunction::BuildHomogeneousSurface(
    int domain, int curve, const QelHomogeneousFrame& frame,
    const std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& fitted, int first) {
  const int n = _Curves[curve].poleCount;
  if (first >= static_cast<int>(fitted.size()) || !fitted[first]) return 1;
  const QelKnotVector* u = fitted[first]->GetKnotVector();
  if (u == nullptr) return 1;
  const int p = fitted[first]->GetNumberOfCPsByForm();
  const double floor = QelGetDefaultTolerance().GetZeroRatio();
  std::vector<QelMathPoint> net(static_cast<std::size_t>(p) * n);
  std::vector<double> weights(net.size());
  for (int c = 0; c < n; ++c) {
    const int pole = first + c;
    const QelFrFNurbsMultiForm* trajectory = fitted[pole].get();
    const QelFrFNurbsMultiForm* weight = fitted[_PoleCount + pole / 3].get();
    if (trajectory == nullptr || weight == nullptr || trajectory->GetNumberOfCPsByForm() != p ||
        weight->GetNumberOfCPsByForm() != p)
      return 1;
    for (int r = 0; r < p; ++r) {
      const double w = weight->GetOneControlPoint(r + 1)[pole % 3] / frame.length;
      if (!(w > floor)) return 1;
      const QelMathPoint h = trajectory->GetOneControlPoint(r + 1);
      net[r * n + c] = frame.origin + (h - QelMathPoint()) / w;
      weights[r * n + c] = w;
    }
  }
  const QelMathNurbsBipar bipar(_Configuration, net.data(), 1, *u, *_Curves[curve].knots, p, n,
                                weights.data(), _Factory->GetTolerance());
  return StoreSurface(domain, curve, bipar);
}

/// Makes the bipar continuous and hands it to the factory as surface j of domain d.
int QelSweepShapeFunction::StoreSurface(int domain, int curve, const QelMathNurbsBipar& bipar) {
  QelConvertToContinuousNurbsBipar continuous(1, 2, &bipar, QelSkillBasic);
  if (continuous.GetNumberOfSurfacesU() != 1 || continuous.GetNumberOfSurfacesV() != 1) return 1;
  const QelFrFNurbsBipar* patch = continuous.GetNurbsBipar(1, 1);
  QelNurbsSurface* surface = patch != nullptr ? patch->ConvertToNurbsSurface(_Factory, 0) : nullptr;
  if (surface == nullptr) return 2;
  _Surfaces[static_cast<std::size_t>(domain) * _CurveCount + curve] = surface;
  return 0;
}

// ---- The measure of the surfaces ----

namespace {

constexpr int kSamplesASpan = 8;

/// The parameters of `kSamplesASpan` even steps across every span of the knots, and the last knot.
std::vector<double> SpanSamples(const QelKnotVector& knots) {
  std::vector<double> samples;
  const double* values = knots.GetKnots();
  for (int arc = 0; arc < knots.GetNumberOfArcs(); ++arc) {
    for (int k = 0; k < kSamplesASpan; ++k)
      samples.push_back(values[arc] + (values[arc + 1] - values[arc]) * k / kSamplesASpan);
  }
  samples.push_back(knots.GetLastKnot());
  return samples;
}

}  // namespace

double QelSweepShapeFunction::MeasureDeviation() {
  if (_Factory == nullptr || _Shape == nullptr) return INFINITY;
  const int saved = _Shape->GetCurrentDomain();
  QelScopeExit restore([&] { _Shape->SetCurrentDomain(saved); });
  double worst = 0.0;
  for (int d = 0; d < _DomainCount; ++d) {
    if (_DomainTypes != nullptr && _DomainTypes[d] != 0) continue;
    _Shape->SetCurrentDomain(d);
    worst = std::max(worst, MeasureDomain(d));
  }
  return worst;
}

/// The surfaces of a domain share the knots of their trajectories along u = (w - a) S.
double QelSweepShapeFunction::MeasureDomain(int domain) {
  const QelMathInterval* range = _Shape->GetDomain(domain);
  const QelNurbsSurface* first = GetSurface(domain, 0);
  if (range == nullptr || first == nullptr || first->GetKnotVectorU() == nullptr) return INFINITY;
  const double scale = _Shape->GetParameterScale();
  double worst = 0.0;
  for (const double u : SpanSamples(*first->GetKnotVectorU()))
    worst = std::max(worst, MeasureSection(domain, u, range->GetStart() + u / scale));
  return worst;
}

/// Each surface at u against the shape's section at w, point by point: a bound of the distance
/// between the two curves. The surface keeps the knots of the first section along v, and a
/// section whose knots are an affine image of them (a circle's, which follow its radius) is read
/// through that image; knots placed otherwise make another curve of the same poles, and the
/// measure finds it.
double QelSweepShapeFunction::MeasureSection(int domain, double u, double w) {
  const int count = _Shape->GetNbOfArcs();
  std::unique_ptr<QelFrFNurbsMultiForm*[]> arcs(_Shape->EvalArcs(w));
  if (!arcs) return INFINITY;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> sections;
  for (int j = 0; j < count; ++j) sections.emplace_back(arcs[j]);
  if (count != _CurveCount) return INFINITY;  // not the profile the surfaces were fitted on
  double worst = 0.0;
  for (int j = 0; j < _CurveCount; ++j) {
    const QelNurbsSurface* surface = GetSurface(domain, j);
    const QelKnotVector* along = surface != nullptr ? surface->GetKnotVectorV() : nullptr;
    const QelKnotVector* knots = sections[j] ? sections[j]->GetKnotVector() : nullptr;
    if (along == nullptr || knots == nullptr) return INFINITY;
    const double start = along->GetFirstKnot();
    const double ratio = (knots->GetLastKnot() - knots->GetFirstKnot()) /
                         (along->GetLastKnot() - along->GetFirstKnot());
    for (const double v : SpanSamples(*along)) {
      const QelMathPoint onSection =
          sections[j]->EvalPoint(knots->GetFirstKnot() + (v - start) * ratio);
      const double gap = (surface->EvalPoint(QelSurParam(u, v)) - onSection).Norm();
      // A maximum passes over a NaN.
      if (!(gap <= worst)) worst = std::isnan(gap) ? INFINITY : gap;
    }
  }
  return worst;
}

}  // namespace galvorn
