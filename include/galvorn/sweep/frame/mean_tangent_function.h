#pragma once

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelCrvParam;
class QelFrFCompositeCurve;
class QelFrFCoupling;

/// The comb of the mean direction of the first two guides of a coupling: at t the coupling gives a
/// point on each, and the unit tangents there are added and normalised. In chord mode only the
/// part orthogonal to the chord between the two points is kept. Either tangent may be replaced by
/// a blend of that guide's tangents at the ends of the definition interval.
///
/// The coupling parameter of t is w = t - low + a, low being the start of the definition interval
/// and a that of the construction interval. The coupling is borrowed and must be of type 4; an
/// evaluation that cannot be made reports `QelVyrnull` and answers 1.
class QelMeanTangentFunction : public QelFrFGeneralComb {
 public:
  /// The chord mode.
  static constexpr int kChordMode = 1;

  /// `curves` gives the curve of each guide that holds the coupled point; `interval` the coupling
  /// range (a, b).
  QelMeanTangentFunction(QelFrFObject* from, int level, QelFrFCoupling* coupling,
                         const int curves[2], const double interval[2], int mode);
  ~QelMeanTangentFunction() override;

  /// The value and its derivative by t: 0, or 1 when the mean degenerates (the derivative is then
  /// null) or the function cannot be evaluated.
  int EvalWithDerivative(double t, QelMathVector& value, QelMathVector& derivative) const;
  /// Either output may be null.
  void EvalValueAndDerivative(double t, QelMathVector* value, QelMathVector* derivative) const;
  /// -1 none; 0 blends the first guide's end tangents, any other value the second guide's.
  void SetExtremityTangentSide(int side);

  const char* IsA() const override { return "QelMeanTangentFunction"; }
  QelFrFGeneralComb* Duplicate() const override;
  int Eval(double t, QelMathVector& vector) const override;
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override;
  void EvalTgtOnSupport(double t, QelMathVector& tangent) const override;
  /// The middle of the two coupled points.
  void EvalPointOnSupport(double t, QelMathPoint& point) const override;

 private:
  bool Usable() const;
  /// The coupled parameters of both guides at w, the curve hints updated.
  void Couple(double w, int curves[2], QelCrvParam params[2]) const;
  double CouplingParam(double t) const;

  // The steps of `EvalWithDerivative`.
  struct Derivation;
  enum class ChordOutcome { kProjected, kNoChord, kDegenerate };
  void CoupledParameterRates(Derivation& work) const;
  void EvalGuides(Derivation& work) const;
  bool MeanWithDerivative(Derivation& work) const;
  ChordOutcome ProjectOffChord(const Derivation& work, QelMathVector& value,
                               QelMathVector& derivative) const;

  QelGeoFactory* _ToleranceSource = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  QelFrFCompositeCurve* _Guide[2] = {nullptr, nullptr};
  mutable int _Curves[2] = {-1, -1};
  double _Interval[2] = {0.0, 1.0};
  int _Orientation[2] = {1, 1};
  int _Mode = 0;
  int _ExtremitySide = -1;
  QelMathVector _ExtremityStart;
  QelMathVector _ExtremityEnd;
  bool _Complete = false;
};

}  // namespace galvorn
