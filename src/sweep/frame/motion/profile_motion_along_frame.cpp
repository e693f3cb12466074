/*
 * Marches a profile along a spine through 101 evenly spaced parameters and gives an interpolation
 * engine three tracked points with their first and second derivatives at each one. At every sample
 * the moving frame is built and handed to the in-frame analyser, Newton steps refine the unknowns,
 * and their derivatives then predict the unknowns of the next sample. Run goes down from the
 * sample nearest the start, returns there and goes up to the range end. The current parameter,
 * unknowns and frame are shared members, so spine, range, initial values and freedoms must be set
 * before Run.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/curve/fitting/hermite_interpolation.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/sweep/frame/profile_motion.h"
#include "sweep/frame/motion/profile_motion_in_frame.h"

// The profile-motion analysis marched along a spine, in the frame of the spine's tangent and a
// reference direction.

namespace galvorn {

using profile_motion::kMaxUnknowns;

namespace {

/// The samples of a march, and the most Newton steps of one sample.
constexpr int kIntervals = 100;
constexpr int kNewtonSteps = 15;

constexpr QelInputErrorClass kOperator = QelInputErrorClass::kOperator;

}  // namespace

/// The along-the-spine analyser.
class QelAnalyzeProfileMotionAlongMFCx2 : public QelAnalyzeProfileMotionAlongMF {
 public:
  // The number of unknowns is read once here, so the analyser's freedoms must be settled before
  // this object is made. The engine may still be null, as Run tests it.
  QelAnalyzeProfileMotionAlongMFCx2(QelAnalyzeProfileMotionInFrame* analyser,
                                    QelInterpolate* engine)
      : _Analyser(analyser), _Engine(engine), _N(analyser->GetNumberOfUnknowns()) {}

  void SetSpine(QelCurve* spine, const QelMathVector& reference) override {
    if (!spine) QelVyrnull();
    QelRequireFinite(reference, "reference", kOperator);
    _Spine = spine;
    _Reference = reference;
  }
  void SetParameterRange(double start, double rangeStart, double rangeEnd) override;
  // These values are the first Newton guess, since the start sample has no prediction behind it.
  // Every entry is checked before any is copied.
  void SetInitialUnknowns(const double* unknowns) override {
    const int count = std::min(_N, kMaxUnknowns);
    for (int i = 0; i < count; ++i) QelRequireFinite(unknowns[i], "unknowns", kOperator);
    std::copy_n(unknowns, count, _X);
  }
  void SetInitialFrame(const QelMathPoint& origin, const QelMath3x3Matrix& rotation) override {
    QelRequireFinite(origin, "origin", kOperator);
    for (int column = 0; column < 3; ++column) {
      QelRequireFinite(rotation.GetColumn(column), "rotation", kOperator);
    }
    _InitialOrigin = origin;
    // The transpose is the inverse only if the given columns are orthonormal.
    _InverseInitialRotation = rotation.Transposed();
  }
  void SetRotation(const QelMathPoint& centre, const QelMathVector& axis) override {
    QelRequireFinite(centre, "centre", kOperator);
    QelRequireFinite(axis, "axis", kOperator);
    _InitialCentre = centre;
    _InitialAxis = axis;
    _RotationSet = 1;
  }
  void SetTranslations(const QelMathVector& first, const QelMathVector* second) override {
    QelRequireFinite(first, "first", kOperator);
    if (second) QelRequireFinite(*second, "second", kOperator);
    _InitialD1 = first;
    _TranslationSet = 1;
    if (second) {
      _InitialD2 = *second;
      _SecondTranslationSet = 1;
    }
  }
  int Run() override;

 private:
  /// The frame at tau: 0 when it is not defined there, the former orientation being kept.
  int EvalFrame(double tau);
  /// Newton steps, derivatives and the sample of the current parameter; false when a step fails.
  bool Sample(bool backwardStart);
  void Predict(double step);

  QelAnalyzeProfileMotionInFrame* _Analyser;
  QelInterpolate* _Engine;
  QelMathPoint _InitialOrigin;
  QelMathPoint _InitialCentre;
  QelMathPoint _FrameOrigin;
  // The centre relative to the initial origin, before any turn by the frame.
  QelMathVector _RelativeCentre;
  QelMathVector _Velocity, _Acceleration, _AngularVelocity, _AngularAcceleration;
  QelMathVector _Reference{1, 0, 0};
  QelMathVector _InitialAxis{1, 0, 0};
  QelMathVector _InitialD1{1, 0, 0}, _InitialD2{1, 0, 0};
  QelCurve* _Spine = nullptr;
  int _N;
  int _RotationSet = 0, _TranslationSet = 0, _SecondTranslationSet = 0;
  int _FirstRun = 1;
  int _StartIndex = 0;
  double _RangeStart = 0, _RangeEnd = 0, _Step = 0;
  double _Current = 0, _Start = 0;
  // _X1 serves twice: it takes the Newton step during the iteration and the first derivative
  // afterwards.
  double _X[kMaxUnknowns] = {}, _X1[kMaxUnknowns] = {}, _X2[kMaxUnknowns] = {};
  // The state at the start sample, kept because the backward pass overwrites the current one and
  // the forward pass must leave from the start again.
  double _SavedX[kMaxUnknowns] = {}, _SavedX1[kMaxUnknowns] = {}, _SavedX2[kMaxUnknowns] = {};
  double _Residual[kMaxUnknowns] = {};
  QelMath3x3Matrix _InverseInitialRotation;
  QelMath3x3Matrix _FrameRotation;
  // What the in-frame analyser reads by address, for the current sample.
  QelMathPoint _Centre;
  QelMathVector _Axis, _D1, _D2;
};

// The caller owns the result; the analyser and the engine are only referenced and must outlive its
// use.
QelAnalyzeProfileMotionAlongMF* CreateQelAnalyzeProfileMotionAlongMF(
    QelAnalyzeProfileMotionInFrame* analyser, QelInterpolate* engine) {
  if (!analyser) {
    QelVyrnull();
    return nullptr;
  }
  return new QelAnalyzeProfileMotionAlongMFCx2(analyser, engine);
}

void QelAnalyzeProfileMotionAlongMFCx2::SetParameterRange(double start, double rangeStart,
                                                          double rangeEnd) {
  QelRequireFinite(start, "start", kOperator);
  // An empty or reversed range has no rising samples for the engine to interpolate.
  if (!(std::isfinite(rangeStart) && std::isfinite(rangeEnd) && rangeStart < rangeEnd)) {
    QelRaiseInvalidValue(kOperator, "range",
                         "from " + QelNumberText(rangeStart) + " to " + QelNumberText(rangeEnd) +
                             " is not finite and increasing");
  }
  _RangeStart = rangeStart;
  _RangeEnd = rangeEnd;
  _Step = (rangeEnd - rangeStart) / kIntervals;
  // The sample nearest to the start; on a midpoint, the upper one.
  int index = 0;
  while (index < kIntervals && rangeStart + (index + 0.5) * _Step <= start) ++index;
  // A start outside the range lands on an end, 0 or 100. For a range from 0 to 100 the step is 1,
  // and a start of 2.5 passes the midpoints 0.5, 1.5 and 2.5, which gives index 3.
  _StartIndex = index;
  _Start = _Current = rangeStart + index * _Step;
}

// Needs three derivatives of the spine, the third for the angular acceleration. Origin, velocity
// and acceleration are stored before the tests on the frame, so they are current even where those
// tests return 0.
int QelAnalyzeProfileMotionAlongMFCx2::EvalFrame(double tau) {
  if (!_Spine) {
    QelVyrnull();
    return 0;
  }
  QelCrvDerivatives g;
  _Spine->EvalDerivatives(_Spine->CreateParam(tau), 3, g);
  _FrameOrigin = QelMathPoint(g[0]);
  _Velocity = g[1];
  _Acceleration = g[2];
  const QelMathVector& v = g[1];
  const QelMathVector& a = g[2];
  const QelMathVector& g3 = g[3];
  const double speed2 = v.SquareNorm();
  if (QelHardTol(1e-24) > speed2) return 0;
  const double zero = QelGetDefaultTolerance().GetZeroRatio();
  const QelMathVector tangent = v.Normalized();
  const QelMathVector side = _Reference.Cross(tangent);
  // Along R the frame is not defined: the former orientation and angular terms stay.
  if (side.SquareNorm() < zero) return 0;
  const QelMathVector normal = side.Normalized();
  // The binormal is the part of the reference perpendicular to the tangent, at unit length. The
  // reference (1, 0, 0) and the tangent (0, 0, 1) give the normal (0, -1, 0), the binormal (1, 0,
  // 0) and a rho of 1.
  const QelMathVector binormal = tangent.Cross(normal).Normalized();
  const double rho = _Reference.Dot(binormal);
  if (std::fabs(rho) < zero) return 0;
  // Carries directions given in the initial position to the current one; it is the identity where
  // the two frames agree.
  _FrameRotation = QelMath3x3Matrix(tangent, normal, binormal) * _InverseInitialRotation;
  const double speed = std::sqrt(speed2);
  const QelMathVector va = v.Cross(a) / speed2;
  const double beta = binormal.Dot(_Reference.Cross(a));
  // The term va turns the tangent with the spine; the spin lambda about the tangent is added so
  // that the normal stays perpendicular to the fixed reference.
  const double lambda = beta / (speed * rho);
  _AngularVelocity = va + tangent * lambda;
  const QelMathVector& w = _AngularVelocity;
  const double along = v.Dot(a) / speed2;
  const double betaRate =
      binormal.Dot(_Reference.Cross(g3)) + _Reference.Cross(a).Dot(w.Cross(binormal));
  // The derivative of va + tangent * lambda: first va, then lambda through beta, speed and rho,
  // and last the turning of the tangent itself.
  _AngularAcceleration =
      v.Cross(g3) / speed2 - va * (2 * along) +
      tangent *
          ((betaRate - beta * (along + _Reference.Dot(w.Cross(binormal)) / rho)) / (speed * rho)) +
      w.Cross(tangent) * lambda;
  return 1;
}

// Second-order Taylor step. With x = 2, x' = 3 and x'' = 4, a step of 0.5 gives 2 + 1.5 + 0.5 = 4
// and a step of -0.5 gives 2 - 1.5 + 0.5 = 1.
void QelAnalyzeProfileMotionAlongMFCx2::Predict(double step) {
  for (int i = 0; i < _N; ++i) _X[i] += step * _X1[i] + step * step / 2 * _X2[i];
}

bool QelAnalyzeProfileMotionAlongMFCx2::Sample(bool backwardStart) {
  EvalFrame(_Current);  // where it is not defined the former orientation serves
  const QelMath3x3Matrix& m = _FrameRotation;
  if (_RotationSet) {
    _Centre = _FrameOrigin + m * _RelativeCentre;
    _Axis = m * _InitialAxis;
    // The analyser keeps the addresses, not copies, so what is passed must be members and not
    // locals.
    _Analyser->SetRotationAxis(&_Centre, &_Axis);
  }
  if (_TranslationSet) {
    _D1 = m * _InitialD1;
    _D2 = m * _InitialD2;
    _Analyser->SetTranslationDirections(&_D1, _SecondTranslationSet ? &_D2 : nullptr);
  }
  _Analyser->SetFramePosition(&_FrameOrigin, &_FrameRotation);
  for (int iteration = 0; iteration < kNewtonSteps; ++iteration) {
    if (!_Analyser->ComputeNewtonStep(_X, _Residual, _X1, nullptr)) return false;
    double squared = 0;
    for (int i = 0; i < _N; ++i) {
      _X[i] += _X1[i];
      squared += _Residual[i] * _Residual[i];
    }
    // The residual was taken before this step was added, so the loop ends one step past the
    // unknowns that met the test.
    if (QelHardTol(1e-20) > squared) break;
  }
  // The derivatives of the unknowns depend on how the frame moves, so the kinematics must be
  // handed over first.
  _Analyser->SetFrameKinematics(&_Velocity, &_Acceleration, &_AngularVelocity,
                                &_AngularAcceleration);
  _Analyser->ComputeDerivatives(_X, _X1, _X2);
  if (backwardStart) {
    std::copy_n(_X, kMaxUnknowns, _SavedX);
    std::copy_n(_X1, kMaxUnknowns, _SavedX1);
    std::copy_n(_X2, kMaxUnknowns, _SavedX2);
    _Start = _Current;
  }
  QelMathPoint positions[3];
  QelMathVector velocities[3], accelerations[3];
  _Analyser->ComputeTrackedPoints(_X, _X1, _X2, positions[0], positions[1], positions[2],
                                  velocities[0], velocities[1], velocities[2], accelerations[0],
                                  accelerations[1], accelerations[2]);
  double values[9], first[9], second[9];
  for (int p = 0; p < 3; ++p) {
    for (int c = 0; c < 3; ++c) {
      // Coordinate c of point p goes to 3 * p + c; the y of the third point is entry 7.
      values[3 * p + c] = positions[p][c];
      first[3 * p + c] = velocities[p][c];
      second[3 * p + c] = accelerations[p][c];
    }
  }
  _Engine->AddSample(_Current, values, first, second);
  return true;
}

// Returns 1 when all samples succeeded. A failing sample ends the march with 0, and the samples
// added before it stay in the engine.
int QelAnalyzeProfileMotionAlongMFCx2::Run() {
  if (_FirstRun) {
    // The offset is taken on the first run only, so the centre and the initial frame must be set
    // before it.
    if (_RotationSet) _RelativeCentre = _InitialCentre - _InitialOrigin;
    _FirstRun = 0;
  }
  if (!_Engine || !_Analyser || !_Spine) {
    QelVyrnull();
    return 0;
  }
  const bool backward = _StartIndex > 0;
  // With a start index of 3 this pass takes samples 3, 2, 1 and 0; reversing them gives the engine
  // rising parameters.
  if (backward) {
    for (int k = 0; k <= _StartIndex; ++k) {
      if (k > 0) {
        _Current -= _Step;
        Predict(-_Step);
      }
      if (!Sample(k == 0)) return 0;
    }
    _Engine->ReverseSamples();
    _Current = _Start;
    std::copy_n(_SavedX, kMaxUnknowns, _X);
    std::copy_n(_SavedX1, kMaxUnknowns, _X1);
    std::copy_n(_SavedX2, kMaxUnknowns, _X2);
  }
  // The backward pass has already taken the start sample, so with a start index of 3 the 97
  // samples from 4 to 100 remain. Without that pass all 101 are taken here, the first with no
  // prediction.
  const int forward = backward ? kIntervals - _StartIndex : kIntervals + 1;
  for (int k = 0; k < forward; ++k) {
    if (k > 0 || backward) {
      _Current += _Step;
      Predict(_Step);
    }
    if (!Sample(false)) return 0;
  }
  return 1;
}

}  // namespace galvorn
