/*
 * Refines a polyline of points (u, v) by minimising a weighted sum of squared cost values, with a
 * logarithmic barrier as the measure of order and distance from the ends. The caller sets cost,
 * box, ends and initial path, then calls Run, then GetResult, which empties both paths. Run scales
 * the problem, moves each point alone in Prepass and hands the whole vector to the platform
 * minimiser in OuterLoop. Eval reads _Mu and _Weight, which change during a run, so its value
 * depends on the phase.
 */
#include "sweep/coupling/barrier_method.h"

#include <cmath>

#include "galvorn/core/object.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/solver/extrema.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

namespace {

/// The most passes of the outer loop.
constexpr int kMostPasses = 11;

}  // namespace

// The path code reads two coordinates per point, so dimension has to be 2 for the base to count
// the same variables. The gap _Delta shrinks with the number of points: 100 points give 1 / 200 =
// 0.005.
QelBarrierFunctionMethod::QelBarrierFunctionMethod(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   int dimension, int pointCount)
    : QelMathFunctionRN(dimension * pointCount),
      _Factory(factory),
      _Configuration(configuration),
      _PointCount(pointCount),
      _Dimension(dimension),
      _Delta(1.0 / (pointCount + 100)),
      _StopThreshold(QelToleranceOf(factory).GetZeroRatio()) {
  if (_Configuration) _Configuration->AddRef();
}

QelBarrierFunctionMethod::~QelBarrierFunctionMethod() {
  if (_Configuration) _Configuration->Release();
}

QelMathFunctionRN* QelBarrierFunctionMethod::Duplicate() const {
  QelVyrOutput::GetOut() << "QelBarrierFunctionMethod::Duplicate" << '\n';
  QelVyrnull();
  return nullptr;
}

void QelBarrierFunctionMethod::SetBox(QelMathIntervalND* box) { _Box.reset(box); }

void QelBarrierFunctionMethod::SetInitialPath(const double* const* points) {
  _InitialPath.assign(2 * _PointCount, 0.0);
  for (int k = 0; k < _PointCount; ++k) {
    _InitialPath[2 * k] = points[k][0];
    _InitialPath[2 * k + 1] = points[k][1];
  }
  _ResultPath.assign(2 * _PointCount, 0.0);
}

bool QelBarrierFunctionMethod::GetResult(double** points) {
  if (points == nullptr) {
    QelVyrnull();
    return false;
  }
  // The size test ends the copy at once when the result is empty, as it is after an earlier call;
  // the answer is still that of the last run.
  for (int k = 0; k < _PointCount && 2 * k + 1 < static_cast<int>(_ResultPath.size()); ++k) {
    points[k][0] = _ResultPath[2 * k];
    points[k][1] = _ResultPath[2 * k + 1];
  }
  _InitialPath.clear();
  _ResultPath.clear();
  return _Converged;
}

double QelBarrierFunctionMethod::Eval(const double* x) const {
  if (_Cost == nullptr) return 0.0;
  double sum = 0.0;
  for (int k = 0; k < _PointCount; ++k) {
    const double point[2] = {x[2 * k], x[2 * k + 1]};
    const double value = _Weight * _Cost->Eval(point);
    sum += value * value;
  }
  // With mu at 0 the barrier stays out, also where it is not finite.
  return _Mu != 0.0 ? _Mu * BarrierValue(x) + sum : sum;
}

double QelBarrierFunctionMethod::BarrierValue(const double* x) const {
  const int n = 2 * _PointCount;
  double b = -std::log(x[0] - _UMin + _Delta) - std::log(x[1] - _VMin + _Delta) -
             std::log(_UMax - x[n - 2] + _Delta) - std::log(_VMax - x[n - 1] + _Delta);
  // Index j + 2 is the same coordinate of the next point. A gap above _Delta costs -log(d), a
  // smaller one is held at -log(_Delta), and a longer step back adds its length to that, so the
  // term stays finite and grows with the reversal. With _Delta 0.005, d = 0.5 costs 0.69 and d =
  // -0.5 costs 5.30 + 0.5 = 5.80.
  for (int j = 0; j + 2 < n; ++j) {
    const double d = x[j + 2] - x[j];
    if (d > _Delta)
      b -= std::log(d);
    else if (std::abs(d) < _Delta)
      b -= std::log(_Delta);
    else
      b -= d + std::log(_Delta);
  }
  return b;
}

// The negated comparison makes a coordinate that is no number fail too. A gap of exactly _Delta
// also fails, and a single point passes.
bool QelBarrierFunctionMethod::IsMonotone(const double* x) const {
  const int n = 2 * _PointCount;
  for (int j = 0; j + 2 < n; ++j)
    if (!(x[j + 2] > x[j] + _Delta)) return false;
  return true;
}

// Each point is minimised without regard to its neighbours, so the order may be lost here. A point
// whose search fails keeps its place. _Box must be set.
void QelBarrierFunctionMethod::Prepass(std::vector<double>& x) const {
  const QelSquareFunctionRN square(_Cost, 2.0 * _PointCount * _Weight);
  const QelTolerance& tolerance = QelToleranceOf(_Factory);
  for (int k = 0; k < _PointCount; ++k) {
    double u = x[2 * k], v = x[2 * k + 1];
    if (MinimizeNewtonFunctionXY(square, u, v, _Box->GetInterval(2 * k),
                                 _Box->GetInterval(2 * k + 1), tolerance, nullptr,
                                 _Configuration) == 0) {
      x[2 * k] = u;
      x[2 * k + 1] = v;
    }
  }
}

void QelBarrierFunctionMethod::Run() {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "QelBarrierFunctionMethod::Run---------------------\n" << '\n';
  _Weight = 1.0;
  std::vector<double> x = _InitialPath;
  _ResultPath.assign(x.size(), 0.0);
  // Eval must give the plain cost here, since f0 decides on the early end and sets the weight.
  _Mu = 0.0;
  const double b0 = BarrierValue(x.data());
  const double f0 = Eval(x.data());
  out << "Eval Barr ini > cour " << b0 << '\n' << "Eval Func ini > cour " << f0 << '\n';
  if (std::sqrt(f0) <= _StopThreshold) {
    _ResultPath = x;
    _Converged = true;  // nothing to improve
    out << "QelBarrierFunctionMethod::Run La convergence n'est pas necessaire " << '\n';
  } else {
    // Brings the sum to about 1 whatever the size of the cost: f0 = 4 gives weight 0.5, and each
    // squared term falls to a quarter. mu0 then makes the barrier term ten times that sum in size:
    // b0 = -50 gives 0.2.
    _Weight = 1.0 / std::sqrt(f0);
    const double f1 = Eval(x.data());
    out << "Eval Func ini scalée  " << f1 << '\n';
    const double mu0 = 10.0 * f1 / std::abs(b0);
    _Mu = mu0;
    if (!_Box) {
      QelVyrnull();
      return;
    }
    Prepass(x);
    OuterLoop(x, mu0, b0, f1);
    _ResultPath = x;
    out << "--------------- APRES CV ----------- " << '\n'
        << "_Convergence = " << int(_Converged) << ", convergence = " << int(_Converged) << '\n';
    _Weight = 1.0;
  }
  out << "---------------------QelBarrierFunctionMethod::Run\n" << '\n';
}

void QelBarrierFunctionMethod::OuterLoop(std::vector<double>& x, double mu0, double b0, double f1) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const double relEps = QelToleranceOf(_Factory).GetZeroRatio();
  const int n = 2 * _PointCount;
  QelMathSetOfPointsND set(n);
  set.AddPoint(x.data());
  QelMathAttrString bfgs("BFGS", 0);
  QelMathAttrString withInits("MinimizeWithInits", 0);
  QelMathAttrTolObject toleranceAttribute(QelToleranceOf(_Factory));
  QelMathAttrList attributes;
  attributes.Append(&bfgs);
  attributes.Append(&withInits);
  attributes.Append(&toleranceAttribute);
  double muCur = mu0, muPrev = mu0, bPrev = b0, fPrev = f1;
  bool converged = false, stop = false;
  for (int pass = 1; pass <= kMostPasses && !stop; ++pass) {
    // The barrier is kept out of the inner minimisation: only the monotony test guards it.
    _Mu = 0.0;
    out << "Minimisation avec Mu=" << _Mu << '\n';
    // The start of the pass is stored as the result first, so a failed minimisation leaves that
    // path in place.
    std::copy(set.GetPoint(0), set.GetPoint(0) + n, x.begin());
    _ResultPath = x;
    const QelMathDiagnostic diagnostic = Minimize(*_Box, set, &attributes, _Configuration);
    if (diagnostic == 0 && set.GetNumberOfPoints() > 0) {
      std::copy(set.GetPoint(0), set.GetPoint(0) + n, x.begin());
      _ResultPath = x;
      if (!IsMonotone(x.data())) {
        out << " resultat non monotone" << '\n';
        converged = false;
        muCur = 0.5 * muPrev;
      } else {
        const double b = BarrierValue(x.data());
        // _Mu is still 0 here, so f is the scaled cost alone; setting _Mu earlier would mix the
        // barrier in.
        const double f = Eval(x.data());
        _Mu = muCur;
        out << "Eval Barr prec > cour " << bPrev << " --> " << b << '\n'
            << "Eval Func prec > cour " << fPrev << " --> " << f << '\n';
        bPrev = b;
        fPrev = f;
        if (f > 10000.0 * b) converged = true;
        if (_Mu < relEps) stop = true;
        muPrev = muCur;
        // With muCur at 0 the next monotone pass finds _Mu below relEps and stops. A non monotone
        // one withdraws the convergence and goes on with half of muPrev.
        if (converged) {
          muPrev = 0.2 * muPrev;
          muCur = 0.0;
        }
      }
    }
    out << (converged ? "on converge!" : "on ne converge PAS") << _Mu << '\n';
  }
  _Converged = converged;
}

double QelSquareFunctionRN::Eval(double u, double v) const {
  double value = 0.0;
  Eval(u, v, 1, &value);
  return value;
}

void QelSquareFunctionRN::Eval(double u, double v, int mask, double* value, double* du, double* dv,
                               double* duu, double* duv, double* dvv) const {
  const double x[2] = {u, v};
  double f = 0.0, gradient[2] = {0.0, 0.0}, second[4] = {0.0, 0.0, 0.0, 0.0};
  // The derivatives of a square need the lower orders of f too, so mask 4 asks for 7: value,
  // gradient and second derivatives. For c = 2, f = 3 and gradient (1, 0) the value is 36 and du
  // is 2 * 4 * 3 = 24.
  const int orders = (mask & 4) ? 7 : (mask & 2) ? 3 : 1;
  _F->Eval(x, orders, &f, (orders & 2) ? gradient : nullptr, (orders & 4) ? second : nullptr);
  const double c2 = _Factor * _Factor;
  if ((mask & 1) && value) *value = c2 * f * f;
  if ((mask & 2) && du && dv) {
    *du = 2.0 * c2 * f * gradient[0];
    *dv = 2.0 * c2 * f * gradient[1];
  }
  if ((mask & 4) && duu && duv && dvv) {
    *duu = 2.0 * c2 * (gradient[0] * gradient[0] + f * second[0]);
    *dvv = 2.0 * c2 * (gradient[1] * gradient[1] + f * second[3]);
    *duv = 2.0 * c2 * (gradient[0] * gradient[1] + f * second[1]);
  }
}

}  // namespace galvorn
