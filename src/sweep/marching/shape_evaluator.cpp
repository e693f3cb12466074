#include "galvorn/sweep/marching/shape_evaluator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/stream/levels.h"
#include "shape_evaluator_debug.h"
#include "shape_handle.h"

namespace galvorn {

namespace {

constexpr double kEmptyParameter = 1234567890.0;
constexpr int kEmptyDomain = -123;

// Process-wide: every successful shape evaluation since the last evaluator died.
int gNbShapeEvaluations = 0;
// Once-only report of a domain too short for a border stencil.
int gShortDomainReported = 0;

// The rounding of a section value, in units of the largest coordinate's last place: a pole comes
// out of a frame, a profile and a law evaluated in turn, and about ten last places were seen on
// poles 1e4 from the origin.
constexpr double kRoundingUlps = 16.0;
// Values sampled over a domain for the third differences of the balanced step.
constexpr int kBalanceSamples = 16;

int TraceSwitch() {
  static const int value =
      QelVyrDebugAvailable() ? QelMathDebug::_integerGetEnv("QelVyrShapeEvaluatorTraceEval") : 0;
  return value;
}

}  // namespace

bool QelFrFShapeHandleOnShape::Has() const {
  if (_Shape) return true;
  QelVyrnull();
  return false;
}

/// Work vectors of the dimension N: values at the stencil points.
struct QelFrFShapeEvaluator::Scratch {
  explicit Scratch(int n) : size(n) {
    for (auto& vector : values) vector.assign(n, 0.0);
    estimate.assign(2 * std::max(n, 1), 0.0);
  }
  double* operator[](int i) { return values[i].data(); }
  int size;
  std::vector<double> values[11];
  std::vector<double> estimate;  // what `GetSectionEstimate` reads: two vectors end to end
};

QelFrFShapeEvaluator::QelFrFShapeEvaluator(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration, int nbShapes,
                                           QelFrFGeneratingShape** shapes)
    : QelFrFMarchingFunction(configuration, 0, QelToleranceOf(factory)), _Factory(factory) {
  for (int i = 0; i < nbShapes && shapes; ++i) {
    _Handles.push_back(std::make_unique<QelFrFShapeHandleOnShape>(shapes[i]));
  }
  if (!_Handles.empty()) {
    _PoleStride = _Handles.front()->HasWeightedSamples() ? 4 : 3;
    SetDim(_Handles.front()->GetNbSectionPoles() * _PoleStride);
  }
  Init();
  ResetCache();
  _Debug = std::make_unique<QelFrFShapeEvaluatorDebug>(this, _Factory, GetNumberOfFunctions(),
                                                       _PoleStride);
}

QelFrFShapeEvaluator::~QelFrFShapeEvaluator() {
  QelVyrOutput::GetOut() << " Marching :: Nombre d'evaluations de la shape = "
                         << gNbShapeEvaluations << "\n";
  gNbShapeEvaluations = 0;
  _Debug.reset();
}

int QelFrFShapeEvaluator::GetNbShapeEvaluations() { return gNbShapeEvaluations; }

void QelFrFShapeEvaluator::Init() {
  _ShapeFirstDeriv = _ShapeSecondDeriv = true;
  for (const auto& handle : _Handles) {
    if (_ShapeFirstDeriv) _ShapeFirstDeriv = handle->HasFirstMarchingCapability();
    if (_ShapeSecondDeriv) _ShapeSecondDeriv = handle->HasSecondMarchingCapability();
    _NbDomains += handle->GetNbDomains();
  }
  if (_Handles.empty()) _ShapeFirstDeriv = _ShapeSecondDeriv = false;
  if (_PoleStride == 4) _ShapeSecondDeriv = false;
  if (!_Handles.empty()) _ParamScale = _Handles.front()->GetParameterScale();
  _DomainTable.assign(2 * _NbDomains, 0);
  _DomainStart.assign(_NbDomains, 0.0);
  _DomainEnd.assign(_NbDomains, 0.0);
  int global = 0;
  for (int s = 0; s < static_cast<int>(_Handles.size()); ++s) {
    const int count = _Handles[s]->GetNbDomains();
    for (int local = 0; local < count; ++local, ++global) {
      _DomainTable[global] = s;
      _DomainTable[_NbDomains + global] = local;
      const QelMathInterval* domain = _Handles[s]->GetDomain(local);
      if (!domain) {
        QelVyrnull();
        continue;
      }
      _DomainStart[global] = domain->GetStart() * _ParamScale;
      _DomainEnd[global] = domain->GetEnd() * _ParamScale;
    }
  }
  const int n = GetNumberOfFunctions();
  _Scratch = std::make_unique<Scratch>(n);
  _ValueCache.assign(3 * n, 0.0);
  _FirstDerivCache.assign(n, 0.0);
  _SecondDerivCache.assign(n, 0.0);
  _ValueCacheNext = 0;
  _ValueStepFloors.assign(_NbDomains, ValueStepFloor());
}

void QelFrFShapeEvaluator::SetLevel(int level) {
  _Level = level;
  if (level >= QelVyrVersionLevel_Sweep_DerivativeUsingDomainsWidth) {
    _ShiftFirstDerivBorder = _ShiftSecondDerivBorder = true;
  }
}

void QelFrFShapeEvaluator::SetCurrentDomain(int domain, double step1, double step2) {
  _Step1 = step1;
  _Step2 = step2;
  _CurrentDomain = domain;
  _StepFactor = domain >= 0 && domain < _NbDomains && _ValueStepFloors[domain].measured
                    ? FactorOfFloor(_ValueStepFloors[domain].floor)
                    : 1.0;
  if (QelFrFShapeHandle* handle = CurrentHandle()) {
    handle->SetCurrentDomain(_DomainTable[_NbDomains + domain]);
  }
}

void QelFrFShapeEvaluator::ResetCache() {
  for (int k = 0; k < 3; ++k) {
    _ValueCacheParam[k] = kEmptyParameter;
    _ValueCacheDomain[k] = kEmptyDomain;
  }
  _FirstDerivCacheParam = _SecondDerivCacheParam = kEmptyParameter;
  _FirstDerivCacheDomain = _SecondDerivCacheDomain = kEmptyDomain;
  _ValueCacheNext = 0;
}

QelFrFShapeHandle* QelFrFShapeEvaluator::CurrentHandle() const {
  if (_CurrentDomain < 0 || _CurrentDomain >= _NbDomains) return nullptr;
  return _Handles[_DomainTable[_CurrentDomain]].get();
}

QelFrFGeneratingShape* QelFrFShapeEvaluator::CurrentShape() const {
  QelFrFShapeHandle* handle = CurrentHandle();
  return handle ? handle->GetShape() : nullptr;
}

double QelFrFShapeEvaluator::DomainLength() const {
  if (_CurrentDomain < 0 || _CurrentDomain >= _NbDomains) return 0.0;
  return _DomainEnd[_CurrentDomain] - _DomainStart[_CurrentDomain];
}

double QelFrFShapeEvaluator::StepFloor() const { return GetTolerance().GetResolution(); }

// Steps that follow the size of the values.
//
// The operator sizes its steps by the domain's width and the resolution, which suits values of
// the model's own size. A value carries a rounding of about kRoundingUlps last places of its
// largest coordinate, so far from the origin a difference over such a step is ruled by that
// rounding: 1e4 from the origin at scale 1e-3 a step of 1.5e-7 leaves 1e-4 of the derivative,
// and where the section barely moves (inside a pipe near the spine's curvature radius) the
// normals turn twenty times more. For the central difference the error is about
// noise / h + h^2 |f'''| / 6, least at h = (3 noise / |f'''|)^(1/3), which grows with the values
// only as their cube root.

/// The factor of both steps that brings the first one to `floor`, bounded so that the stencils
/// still fit in the domain: a first step of at most a 64th of it, a second one of a 16th.
double QelFrFShapeEvaluator::FactorOfFloor(double floor) const {
  if (!(floor > _Step1) || !(_Step1 > 0.0) || !(_Step2 > 0.0)) return 1.0;
  const double length = DomainLength();
  const double most = std::min(length / (64.0 * _Step1), length / (16.0 * _Step2));
  return std::max(1.0, std::min(floor / _Step1, most));
}

/// The largest absolute coordinate of one value (weights left out).
double QelFrFShapeEvaluator::LargestCoordinate(const double* f) const {
  double largest = 0.0;
  for (int i = 0; i < GetNumberOfFunctions(); ++i) {
    if (_PoleStride == 4 && i % 4 == 3) continue;
    largest = std::max(largest, std::abs(f[i]));
  }
  return largest;
}

/// The largest absolute coordinate of the cached values of the current domain; 0 without any.
double QelFrFShapeEvaluator::LargestCachedCoordinate() const {
  const int n = GetNumberOfFunctions();
  double largest = 0.0;
  for (int k = 0; k < 3; ++k) {
    if (_ValueCacheDomain[k] != _CurrentDomain || _ValueCacheParam[k] == kEmptyParameter) continue;
    largest = std::max(largest, LargestCoordinate(_ValueCache.data() + k * n));
  }
  return largest;
}

/// h = (3 noise / |f'''|)^(1/3) for the current domain, with |f'''| the largest third difference
/// of kBalanceSamples values spread evenly over the domain, and the noise that of the largest
/// coordinate met. The samples lie far apart, so their own rounding weighs nothing against a
/// third derivative that matters; a section that moves without one gives a long step, which the
/// bounds of `FactorOfFloor` cap. 0 when a sample cannot be evaluated: the given steps then stay.
double QelFrFShapeEvaluator::BalancedStep() const {
  const int n = GetNumberOfFunctions();
  const double length = DomainLength();
  if (!(length > 0.0) || n == 0) return 0.0;
  const double spacing = length / (kBalanceSamples - 1);
  Scratch& w = *_Scratch;
  double largest = 0.0, third = 0.0;
  try {
    for (int k = 0; k < kBalanceSamples; ++k) {
      double* latest = w[k % 4];
      Eval(k + 1 == kBalanceSamples ? length : k * spacing, latest);
      largest = std::max(largest, LargestCoordinate(latest));
      if (k < 3) continue;
      const double* f0 = w[(k - 3) % 4];
      const double* f1 = w[(k - 2) % 4];
      const double* f2 = w[(k - 1) % 4];
      for (int i = 0; i < n; ++i) {
        if (_PoleStride == 4 && i % 4 == 3) continue;
        third = std::max(third, std::abs(latest[i] - 3.0 * f2[i] + 3.0 * f1[i] - f0[i]));
      }
    }
  } catch (const QelError&) {
    return 0.0;  // the shape fails at a sample: no floor, rather than a failure of its own
  }
  const double noise = kRoundingUlps * DBL_EPSILON * largest;
  third /= spacing * spacing * spacing;
  return third > 0.0 ? std::cbrt(3.0 * noise / third) : length;
}

/// Once a domain, after its first stencil of differences: whether the rounding of its values over
/// the given first step exceeds the fine ratio of a derivative (the parameter runs as a length,
/// so a section that moves does so at about unit speed), and if so the floor of its steps.
/// Answers whether the steps were raised, so that the stencil just made must be made again; the
/// derivative caches are emptied for it. With the resolution's step of a tenth, values keep the
/// given steps up to some 3e4 times the model scale from the origin, and sweeps there keep their
/// bits.
bool QelFrFShapeEvaluator::MeasureValueStepFloor() const {
  if (_Level < QelVyrVersionLevel_Sweep_DerivativeStepFromValues) return false;
  if (_CurrentDomain < 0 || _CurrentDomain >= _NbDomains) return false;
  ValueStepFloor& entry = _ValueStepFloors[_CurrentDomain];
  if (entry.measured) return false;
  const double largest = LargestCachedCoordinate();
  if (largest == 0.0) return false;  // nothing evaluated yet: the next stencil measures
  entry.measured = true;
  const double noise = kRoundingUlps * DBL_EPSILON * largest;
  if (noise <= GetTolerance().GetFineRatio() * _Step1) return false;
  entry.floor = BalancedStep();
  _StepFactor = FactorOfFloor(entry.floor);
  if (_StepFactor == 1.0) return false;
  _FirstDerivCacheParam = _SecondDerivCacheParam = kEmptyParameter;
  _FirstDerivCacheDomain = _SecondDerivCacheDomain = kEmptyDomain;
  return true;
}

// Values.

bool QelFrFShapeEvaluator::LookUpValue(double t, double* f) const {
  const int n = GetNumberOfFunctions();
  const bool nearby = _Level >= QelVyrVersionLevel_Sweep_SecurityStep2;
  const double epsilon = GetTolerance().GetZeroLength();
  for (int k = 0; k < 3; ++k) {
    if (_ValueCacheDomain[k] != _CurrentDomain) continue;
    const bool match =
        nearby ? std::abs(t - _ValueCacheParam[k]) <= epsilon : t == _ValueCacheParam[k];
    if (!match) continue;
    std::copy_n(_ValueCache.data() + k * n, n, f);
    return true;
  }
  return false;
}

void QelFrFShapeEvaluator::EvaluateShape(double u, double* f) const {
  QelFrFShapeHandle* handle = CurrentHandle();
  if (_PoleStride == 4) {
    handle->EvalWeightedSectionPoles(u, f);
  } else {
    handle->EvalSectionPoles(u, f);
  }
}

/// Evaluates at u0; with the walk on, a failure is approached from `uBack` by continuation:
/// halfway towards u0 after each success, back by nine tenths towards the last success after each
/// failure.
void QelFrFShapeEvaluator::WalkTo(double u0, bool retry, double* f) const {
  const int k = (_ValueCacheNext + 2) % 3;  // the entry taken by this miss
  int allowed = 1;
  double uBack = u0, window = 1.0;
  if (retry) {
    allowed = _MaxTries;
    uBack = _DomainStart[_CurrentDomain] / _ParamScale;
    window = DomainLength() / (10.0 * _ParamScale);
  }
  double u = u0;
  bool final = true;
  for (int tries = 1;; ++tries) {
    std::unique_ptr<QelError> failure;
    try {
      EvaluateShape(u, f);
    } catch (const QelError& error) {
      failure = error.Clone();
    }
    _LastShapeParameter = u;
    if (!failure) {
      ++gNbShapeEvaluations;
      if (final) return;
      uBack = u;
      u = 0.5 * u0 + 0.5 * u;
    } else {
      if (_Level >= QelVyrVersionLevel_Sweep_SecurityStep1) {
        _ValueCacheParam[k] = kEmptyParameter;
        _ValueCacheDomain[k] = kEmptyDomain;
      }
      final = false;
      if (tries >= allowed) failure->Throw();
      u = tries == 1 ? uBack : 0.9 * uBack + 0.1 * u;
    }
    if (std::abs(u - u0) < window) {
      u = u0;
      final = true;
    }
  }
}

void QelFrFShapeEvaluator::Eval(double t, double* f) const {
  const int n = GetNumberOfFunctions();
  bool evaluated = false;
  if (!LookUpValue(t, f)) {
    const int k = _ValueCacheNext;
    const bool retry = _RetryFromDomainStart && _ValueCacheDomain[k] == _CurrentDomain;
    if (_Level < QelVyrVersionLevel_Sweep_SecurityStep1) {
      _ValueCacheParam[k] = t;
      _ValueCacheDomain[k] = _CurrentDomain;
    }
    _ValueCacheNext = (k + 1) % 3;
    if (!CurrentHandle()) {
      QelVyrnull();
      return;
    }
    WalkTo(ShapeParameter(t), retry, f);
    _ValueCacheParam[k] = t;
    _ValueCacheDomain[k] = _CurrentDomain;
    std::copy_n(f, n, _ValueCache.data() + k * n);
    evaluated = true;
    _Debug->NoteEvaluation(GetSoftwareConfiguration(), _LastShapeParameter, f);
  }
  if (const int trace = TraceSwitch()) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "QelFrFShapeEvaluator ";
    if (trace == 2) out << "(" << gNbShapeEvaluations << ") ";
    out << static_cast<double>(static_cast<float>(t)) / GetTolerance().GetScale() << " "
        << (evaluated ? _LastShapeParameter : -0.999) << "\n";
  }
}

// First derivative.

void QelFrFShapeEvaluator::EvalFirstDeriv(double t, double* df) const {
  const int n = GetNumberOfFunctions();
  _Debug->NoteDerivative();
  if (_FirstDerivCacheParam == t && _FirstDerivCacheDomain == _CurrentDomain) {
    std::copy_n(_FirstDerivCache.data(), n, df);
    return;
  }
  const double length = DomainLength(), h = FirstStep();
  const double margin = _Level >= QelVyrVersionLevel_Sweep_DerivativeUsingDomainsWidth
                            ? std::max(h, 2.0 * StepFloor())
                            : h;
  bool done = false;
  if (_ShapeFirstDeriv) {
    QelFrFGeneratingShape* shape = CurrentShape();
    if (!shape) {
      QelVyrnull();
    } else if (shape->EvalProfilePoints(ShapeParameter(t), df)) {
      for (int i = 0; i < n; ++i) df[i] /= _ParamScale;
      done = true;
    }
  }
  if (!done) {
    Scratch& w = *_Scratch;
    if (margin < t && t < length - margin) {
      Eval(t + h, w[0]);
      Eval(t - h, w[1]);
      for (int i = 0; i < n; ++i) df[i] = (w[0][i] - w[1][i]) / (2.0 * h);
    } else if (4.0 * margin > length) {
      qelvyrerrordebug(gShortDomainReported);
      Eval(length, w[0]);
      Eval(0.0, w[1]);
      for (int i = 0; i < n; ++i) df[i] = (w[0][i] - w[1][i]) / length;
    } else {
      EvalFirstDerivAtBorder(t, df);
    }
  }
  _FirstDerivCacheParam = t;
  _FirstDerivCacheDomain = _CurrentDomain;
  std::copy_n(df, n, _FirstDerivCache.data());
  _Debug->NoteDerivative();
  if (!done && MeasureValueStepFloor()) EvalFirstDeriv(t, df);
}

/// The derivative at t of the parabola through three points stepping into the domain, shifted by
/// a margin away from the border when the values allow it.
void QelFrFShapeEvaluator::EvalFirstDerivAtBorder(double t, double* df) const {
  const int n = GetNumberOfFunctions();
  if (_Level >= QelVyrVersionLevel_Sweep_DerivativeShiftV2) {
    QelVyrOutput::GetOut() << " QelFrFShapeEvaluator : Activation non valide de "
                              "'Sweep_DerivativeShiftV2' \n"
                           << " the border derivative falls back to first order\n";
    QelVyrnull();
  }
  const double length = DomainLength(), h = FirstStep();
  const double margin = _Level >= QelVyrVersionLevel_Sweep_DerivativeUsingDomainsWidth
                            ? std::max(h, 2.0 * StepFloor())
                            : h;
  const double hs = length > 2.0 * t ? h : -h;
  Scratch& w = *_Scratch;
  double* f1 = w[0];
  double* f2 = w[1];
  double* f3 = w[2];
  double d = 0.0;
  bool skip = false;
  if (_ShiftFirstDerivBorder && !_BorderShift) {
    Eval(t + hs, f1);
    Eval(t + 2.0 * hs, f2);
    double largest = 0.0;
    for (int p = 0; p + 2 < n; p += _PoleStride) {
      double square = 0.0;
      for (int c = 0; c < 3; ++c) square += (f2[p + c] - f1[p + c]) * (f2[p + c] - f1[p + c]);
      largest = std::max(largest, square);
    }
    d = std::copysign(margin, hs);
    if (largest / (hs * hs) > 100.0) {
      d = 0.0;
      skip = true;  // the differences are too large for a shifted stencil
    }
  }
  const double t0 = t + d;
  if (!skip) {
    Eval(t0 + hs, f1);
    Eval(t0 + 2.0 * hs, f2);
  }
  Eval(t0 + 3.0 * hs, f3);
  for (int i = 0; i < n; ++i) {
    const double d1 = f2[i] - f1[i], d2 = f3[i] - f2[i];
    df[i] = _Level < QelVyrVersionLevel_Sweep_DerivativeShiftV2
                ? (d1 - (d2 - d1) * (d / hs + 1.5)) / hs
                : d1 / hs;
  }
}

// Second derivative.

void QelFrFShapeEvaluator::EvalSecondDeriv(double t, double* d2f) const {
  const int n = GetNumberOfFunctions();
  _Debug->NoteDerivative();
  if (_SecondDerivCacheParam == t && _SecondDerivCacheDomain == _CurrentDomain) {
    std::copy_n(_SecondDerivCache.data(), n, d2f);
    return;
  }
  const double length = DomainLength(), h = FirstStep(), s = SecondStep();
  const bool widthLevel = _Level >= QelVyrVersionLevel_Sweep_DerivativeUsingDomainsWidth;
  const double ms = widthLevel ? std::max(s, 2.0 * StepFloor()) : s;
  const double c = widthLevel ? 4.0 * ms : 4.0 * h;
  const double u = ShapeParameter(t);
  QelFrFGeneratingShape* shape = CurrentShape();
  bool done = false;
  if (_ShapeSecondDeriv && shape) {
    QelMathSetOfVectors vectors(n / 3);
    if (shape->QuerySectionDataB(u, vectors)) {
      const double scale2 = _ParamScale * _ParamScale;
      for (int p = 0; p < n / 3; ++p) {
        for (int k = 0; k < 3; ++k) d2f[3 * p + k] = vectors[p][k] / scale2;
      }
      done = true;
    }
  }
  Scratch& w = *_Scratch;
  if (!done && _ShapeFirstDeriv && s < t && t < length - s && shape) {
    if (shape->EvalProfilePoints((_DomainStart[_CurrentDomain] + t - s) / _ParamScale, w[0]) &&
        shape->EvalProfilePoints((_DomainStart[_CurrentDomain] + t + s) / _ParamScale, w[1])) {
      for (int i = 0; i < n; ++i) d2f[i] = (w[1][i] - w[0][i]) / (2.0 * s * _ParamScale);
      done = true;
    }
  }
  if (!done) {
    if (ms < t && t < length - ms) {
      Eval(t - s, w[0]);
      Eval(t, w[1]);
      Eval(t + s, w[2]);
      for (int i = 0; i < n; ++i) d2f[i] = (w[0][i] - 2.0 * w[1][i] + w[2][i]) / (s * s);
    } else if (c > length) {
      std::fill_n(d2f, n, 0.0);
      if (length > 4.0 * std::max(h, 2.0 * StepFloor())) {
        QelVyrOutput::GetOut() << "QelFrFShapeEvaluator::EvalSecondDeriveNull INCONSISTENT With "
                                  "EvalFirstDerivConstant()\n";
      }
    } else if (9.0 * s > length) {
      const double m = length / 2.0;
      Eval(0.0, w[0]);
      Eval(m, w[1]);
      Eval(2.0 * m, w[2]);
      for (int i = 0; i < n; ++i) d2f[i] = (w[0][i] - 2.0 * w[1][i] + w[2][i]) / (m * m);
    } else {
      EvalSecondDerivAtBorder(t, d2f);
    }
  }
  _SecondDerivCacheParam = t;
  _SecondDerivCacheDomain = _CurrentDomain;
  std::copy_n(d2f, n, _SecondDerivCache.data());
  _Debug->NoteDerivative();
  if (!done && MeasureValueStepFloor()) EvalSecondDeriv(t, d2f);
}

/// The largest absolute component, weights scaled by the model scale where the level says so.
double QelFrFShapeEvaluator::WeightedMax(const double* v) const {
  const bool scaleWeights = _PoleStride == 4 && _Level >= QelVyrVersionLevel_Sweep_XScaleStep15;
  const double sigma = GetTolerance().GetScale();
  double largest = 0.0;
  for (int i = 0; i < GetNumberOfFunctions(); ++i) {
    const double value = scaleWeights && i % 4 == 3 ? v[i] * sigma : v[i];
    largest = std::max(largest, std::abs(value));
  }
  return largest;
}

/// The second difference next to the border, extrapolated linearly to t.
void QelFrFShapeEvaluator::EvalSecondDerivAtBorder(double t, double* d2f) const {
  const int n = GetNumberOfFunctions();
  const double s = SecondStep();
  const double ms = _Level >= QelVyrVersionLevel_Sweep_DerivativeUsingDomainsWidth
                        ? std::max(s, 2.0 * StepFloor())
                        : s;
  const double e = GetTolerance().GetZeroRatio(), sigma = GetTolerance().GetScale();
  const double threshold = (e / sigma) * 100000.0;
  double sign = t <= s ? 1.0 : -1.0, d = 0.0;
  if (_ShiftSecondDerivBorder) {
    sign = t <= ms ? 1.0 : -1.0;
    d = sign * ms;
  }
  const double k = sign * s / 2.0, t0 = t + d;
  Scratch& w = *_Scratch;
  double* f[4] = {w[0], w[1], w[2], w[3]};
  for (int j = 0; j < 4; ++j) Eval(t0 + (j + 1) * k, f[j]);
  double* s1 = w[4];
  double* s2 = w[5];
  for (int i = 0; i < n; ++i) {
    s1[i] = f[0][i] - 2.0 * f[1][i] + f[2][i];
    s2[i] = f[1][i] - 2.0 * f[2][i] + f[3][i];
  }
  const double k2 = k * k;
  if (_Level >= QelVyrVersionLevel_Sweep_DerivativeUsingDomainsWidth) {
    const double largest = WeightedMax(s1);
    if (largest / k2 < threshold) {
      std::fill_n(d2f, n, 0.0);
    } else if (largest / WeightedMax(f[0]) < 100.0 * e) {
      for (int i = 0; i < n; ++i) d2f[i] = s1[i] / k2;
    } else {
      for (int i = 0; i < n; ++i) d2f[i] = (s1[i] + (s2[i] - s1[i]) * (-(d / k + 2.0))) / k2;
    }
    return;
  }
  double* extrapolated = w[6];
  for (int i = 0; i < n; ++i) extrapolated[i] = s1[i] - 2.0 * (s2[i] - s1[i]);
  const bool null = WeightedMax(extrapolated) / k2 < threshold;
  for (int i = 0; i < n; ++i) d2f[i] = null ? 0.0 : extrapolated[i] / k2;
}

// Value with derivatives.

void QelFrFShapeEvaluator::EvalTwoPoint(double t, double hs, bool secondOrder, double* f,
                                        double* df, double* d2f) const {
  const int n = GetNumberOfFunctions();
  Scratch& w = *_Scratch;
  double* f1 = w[7];
  double* f2 = w[8];
  Eval(t, f);
  Eval(t + hs, f1);
  if (d2f || secondOrder) Eval(t + 2.0 * hs, f2);
  for (int i = 0; i < n; ++i) {
    df[i] = secondOrder ? (2.0 * f1[i] - 0.5 * f2[i] - 1.5 * f[i]) / hs : (f1[i] - f[i]) / hs;
    if (d2f) d2f[i] = (f2[i] - 2.0 * f1[i] + f[i]) / (hs * hs);
  }
}

void QelFrFShapeEvaluator::EvalThreePoint(double t, double hs, double* f, double* df,
                                          double* d2f) const {
  const int n = GetNumberOfFunctions();
  Scratch& w = *_Scratch;
  double* f1 = w[7];
  double* f2 = w[8];
  Eval(t, f);
  Eval(t + hs, f1);
  Eval(t + 2.0 * hs, f2);
  for (int i = 0; i < n; ++i) {
    df[i] = (f2[i] - f1[i]) / hs;
    if (d2f) d2f[i] = (f2[i] - 2.0 * f1[i] + f[i]) / (hs * hs);
  }
  if (d2f && _Level < QelVyrVersionLevel_SweepVaria_PointInterpolation2bis) QelVyrnull();
}

bool QelFrFShapeEvaluator::UsesThreePointScheme(double t, double hs) const {
  if (_Level < QelVyrVersionLevel_SweepVaria_PointInterpolation2) return false;
  const double length = DomainLength(), h = FirstStep();
  if (_Level < QelVyrVersionLevel_SweepVaria_PointInterpolation2bis) {
    // The end bound in marching parameter, as the former scheme compared it.
    return hs > std::min(_DomainEnd[_CurrentDomain] - t, t);
  }
  return h > std::min(length - t, t) && (t + hs < 0.0 || t + hs > length);
}

void QelFrFShapeEvaluator::Eval(double t, double* f, double* df, double* d2f) const {
  if (!f || !df) {
    QelVyrnull();
    return;
  }
  const int n = GetNumberOfFunctions();
  const double length = DomainLength(), h = FirstStep(), s = SecondStep();
  if (0.0 < t - s && t - s < length && 0.0 < t + s && t + s < length && !_ShapeFirstDeriv) {
    Scratch& w = *_Scratch;
    _Debug->NoteDerivative();
    Eval(t - s, w[9]);
    _Debug->NoteDerivative();
    Eval(t, f);
    _Debug->NoteDerivative();
    Eval(t + s, w[10]);
    for (int i = 0; i < n; ++i) {
      df[i] = (w[10][i] - w[9][i]) * 0.5 / s;
      if (d2f) d2f[i] = (w[10][i] + w[9][i] - 2.0 * f[i]) / (s * s);
    }
    if (MeasureValueStepFloor()) Eval(t, f, df, d2f);
    return;
  }
  if (_BorderShift && length > 2.0 * h) {
    if (std::abs(t - length / 2.0) < GetTolerance().GetZeroLength()) qelvyrerror();
    const double hs = length > 2.0 * t ? h : -h;
    if (UsesThreePointScheme(t, hs)) {
      EvalThreePoint(t, hs, f, df, d2f);
    } else {
      EvalTwoPoint(t, hs, _Level >= QelVyrVersionLevel_SweepVaria_PointInterpolation2bis, f, df,
                   d2f);
    }
    if (MeasureValueStepFloor()) Eval(t, f, df, d2f);
    return;
  }
  Eval(t, f);
  EvalFirstDeriv(t, df);
  if (d2f) EvalSecondDeriv(t, d2f);
}

void QelFrFShapeEvaluator::EvalDeriv(double t, int order, double* out) const {
  if (order == 1) return EvalFirstDeriv(t, out);
  if (order == 2) return EvalSecondDeriv(t, out);
  QelFrFMarchingFunction::EvalDeriv(t, order, out);
}

void QelFrFShapeEvaluator::EvalOneSided(double t, int side, double* f, double* df,
                                        double* d2f) const {
  if (side == 0) return Eval(t, f, df, d2f);
  const int n = GetNumberOfFunctions();
  const double length = DomainLength(), h = FirstStep(), s = SecondStep();
  if (!_Factory) QelVyrnull();
  const double margin = std::max(3.0 * s, 2.0 * StepFloor());
  if (t - margin < 0.0 || t + margin > length) return Eval(t, f, df, d2f);
  Scratch& w = *_Scratch;
  const double hs = side > 0 ? h : -h;
  double* f1 = w[0];
  double* f2 = w[1];
  Eval(t, f);
  Eval(t + hs, f1);
  Eval(t + 2.0 * hs, f2);
  for (int i = 0; i < n; ++i) {
    df[i] = ((f1[i] - f[i]) - 0.5 * ((f2[i] - f1[i]) - (f1[i] - f[i]))) / hs;
  }
  if (d2f) {
    const double ss = side > 0 ? s : -s;
    double* g[3] = {w[2], w[3], w[4]};
    for (int j = 0; j < 3; ++j) Eval(t + (j + 1) * ss, g[j]);
    for (int i = 0; i < n; ++i) {
      const double sa = f[i] - 2.0 * g[0][i] + g[1][i], sb = g[0][i] - 2.0 * g[1][i] + g[2][i];
      d2f[i] = (2.0 * sa - sb) / (s * s);
    }
  }
  if (MeasureValueStepFloor()) EvalOneSided(t, side, f, df, d2f);
}

double QelFrFShapeEvaluator::EvalShapeRatio(double t, const double* f, const int* withDeriv,
                                            const double* second) const {
  QelFrFShapeHandle* handle = CurrentHandle();
  if (!handle) {
    QelVyrnull();
    return 0.0;
  }
  const double u = ShapeParameter(t);
  const int n = GetNumberOfFunctions();
  if (withDeriv && *withDeriv != 0 && _Level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples &&
      second) {
    double* both = _Scratch->estimate.data();
    std::copy_n(f, n, both);
    std::copy_n(second, n, both + n);
    return handle->GetSectionEstimate(u, 1, both);
  }
  return handle->GetSectionEstimate(u, 0, f);
}

}  // namespace galvorn
