#pragma once

#include <memory>

#include "galvorn/platform/numerics/function/polynomial.h"

namespace galvorn {

class QelFrFMovingFrame;
class QelMathVector;

/// Evaluates the plane normal of a moving frame for the twist functions of one detection run, and
/// keeps the first results.
///
/// The cache holds, for each of the first `SetMaxMem` distinct frame parameters evaluated with the
/// point, the normal and its derivative (and nothing else), those three. Parameters are compared
/// exactly. The frame is borrowed. One thread at a time.
///
/// With `SetKeepsValues`, an evaluation of the point and the normal alone is kept too, and served
/// to the next such evaluation at the same parameter: the indicators of all the poles of a pair
/// of forms sample the same frame parameters, which the frame otherwise evaluated once a pole.
class QelSweepTwistFunctionXMF {
 public:
  explicit QelSweepTwistFunctionXMF(QelFrFMovingFrame* frame);
  /// The same frame and maximum, and a copy of the entries in storage of its own.
  QelSweepTwistFunctionXMF(const QelSweepTwistFunctionXMF& other);
  QelSweepTwistFunctionXMF& operator=(const QelSweepTwistFunctionXMF& other);
  virtual ~QelSweepTwistFunctionXMF();

  /// The number of entries to keep; a negative count is ignored. Set it before the first
  /// evaluation: the storage, once made, is never enlarged.
  void SetMaxMem(int count);
  int GetMaxMem() const { return _Maximum; }
  /// Whether evaluations without the normal's derivative are kept and served too; off by default.
  void SetKeepsValues(bool keeps) { _KeepsValues = keeps; }
  /// The number of entries stored.
  int GetNumberOfEntries() const { return _Count; }

  /// The frame's spine point and plane normal at t, with the derivatives whose outputs are given,
  /// three doubles each. False, after a null report without a frame, when the frame gives none.
  bool EvalNormal(double t, double* point, double* normal, double* pointFirst, double* normalFirst,
                  double* pointSecond, double* normalSecond);

 private:
  /// Doubles an entry: t, the point, the normal, its derivative, and 1 where the derivative was
  /// evaluated (0 for an entry of the point and normal alone, whose derivative is 0).
  static constexpr int kEntrySize = 11;

  /// The stored entry of exactly t that holds the derivative where `derivative` asks it, or null.
  const double* Find(double t, bool derivative) const;
  /// Keeps an entry; `normalFirst` null for one without the derivative. An entry of t without
  /// the derivative is completed in place.
  void Store(double t, const double* point, const double* normal, const double* normalFirst);

  QelFrFMovingFrame* _Frame;
  int _Maximum = 0;
  int _Count = 0;
  int _Capacity = 0;  ///< entries the storage has room for
  bool _KeepsValues = false;
  std::unique_ptr<double[]> _Cache;
};

/// Tells towards which side of a moving frame's profile plane a curve runs: the cosine of the angle
/// between the tangent of a curve Q and the plane normal.
///
/// On the segment [a, b] of its variable w, Q is given by three quintics of s = (w - a) e, and the
/// frame is read at t = c w + d. The value and the first derivative come from one evaluation. A
/// tangent shorter than the zero ratio, or a normal shorter than it, gives 0. The frame evaluator
/// is borrowed and shared by the functions of a detection run.
///
/// Below the unique-evaluation level the single evaluators are the former ones, whose fault
/// answers are -9999.99 without an evaluator and -99.99 when the frame gives no normal.
class QelSweepTwistFunctionX : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelSweepTwistFunctionX, QelMathBasisFunctionX);

 public:
  /// `cx`, `cy` and `cz` hold the six rising coefficients of the quintics of X, Y and Z.
  QelSweepTwistFunctionX(int level, double* cx, double* cy, double* cz,
                         QelSweepTwistFunctionXMF* evaluator, double a, double b, double c,
                         double d, double e, const QelTolerance& tolerance);
  QelSweepTwistFunctionX(const QelSweepTwistFunctionX&) = delete;
  QelSweepTwistFunctionX& operator=(const QelSweepTwistFunctionX&) = delete;
  ~QelSweepTwistFunctionX() override;

  const char* IsA() const override;
  /// Below the scale level the function is a plain one, whose steps do not follow the scale.
  bool IsAKindOf(const char* name) const override;
  /// The value and the first derivative are the function's own.
  bool IsOption(int mask) const override;

  /// Masks 1 to 3 are answered here, 7 as 3 with the second derivative left alone; others go to
  /// the single evaluators.
  void Eval(double w, int mask, double* f, double* df = nullptr,
            double* d2f = nullptr) const override;
  double Eval(const double& w) const override;
  double EvalFirstDeriv(const double& w) const override;
  /// A difference of first derivatives that stays within the segment.
  double EvalSecondDeriv(const double& w) const override;
  /// Not supported: a null report, and null.
  QelMathFunctionX* Duplicate() const override;

 private:
  /// The tangent of Q at w and, when asked, its derivative by s.
  void Tangent(double w, QelMathVector& tangent, QelMathVector* derivative) const;
  /// Both outputs are written when the derivative is asked.
  void EvalValueAndDerivative(double w, bool withDerivative, double* f, double* df) const;
  double EvalOld(double w) const;
  double EvalFirstDerivOld(double w) const;
  double EvalSecondDerivOld(double w) const;

  int _Level;
  int _UniqueEval;
  /// 2 while the first derivative is answered through the combined evaluation.
  mutable int _EvalGuard = 0;
  /// 1 while the value is answered through it: the generic evaluation that a frame without normal
  /// falls back to then takes the former evaluators, instead of coming back here.
  mutable int _ValueGuard = 0;
  QelMathQuinticX _X, _Y, _Z;
  QelSweepTwistFunctionXMF* _Evaluator;
  double _A, _B, _C, _D, _E;
};

}  // namespace galvorn
