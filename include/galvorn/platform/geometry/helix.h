#pragma once

#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/math/line.h"

namespace galvorn {

/// C(t) = O + mz z(t) K + mr r(t) (cos a I + sin a K x I), a = orientation (phase + ma angle(t)).
/// The three laws are all given or all null; without them r = 1 and z = angle = t.
struct QelHelixDefinition {
  QelMathPoint origin;                          ///< O
  QelMathDirection axisDirection = QelMathK;    ///< K
  QelMathDirection radialDirection = QelMathI;  ///< I, orthogonal to K
  double radiusFactor = 1;                      ///< mr
  double heightFactor = 1;                      ///< mz
  double angleFactor = 1;                       ///< ma
  const QelLaw* radiusLaw = nullptr;
  const QelLaw* heightLaw = nullptr;
  const QelLaw* angleLaw = nullptr;
  double phase = 0;
  int orientation = 1;
};

/// A curve that winds about an axis. With a constant radius its parameter is its length from the
/// start point; with laws it is theirs. The maximal limits are the range given.
class QelHelix : public QelCurve {
  QEL_DECLARE_GEOMETRY(QelHelix, QelCurve);

 public:
  QelHelix(const QelGeoFactory* factory, const QelHelixDefinition& definition, double start,
           double end);

  /// Redefines the helix and holds the laws. Both limits become the domain of the angle law.
  void SetDefinition(const QelMathPoint& origin, const QelMathVector& axisDirection,
                     const QelMathVector& radialDirection, double radiusFactor, double heightFactor,
                     double angleFactor, const QelLaw* radiusLaw, const QelLaw* heightLaw,
                     const QelLaw* angleLaw, double phase, int orientation);
  const QelHelixDefinition& GetDefinition() const { return _Definition; }

  QelMathLine GetAxis() const { return {_Definition.origin, _Definition.axisDirection}; }

  /// The point at angle 0 given at creation; with laws, the point at the start of their domain.
  QelMathPoint GetStartPoint() const;

  /// A change of radius is expressed by laws, never by a taper.
  double GetTaperAngle() const { return 0; }
  bool HasLaws() const { return _Definition.angleLaw != nullptr; }

  void EvalDerivatives(const QelCrvParam& param, int order,
                       QelCrvDerivatives& values) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  int CountSamplingSteps(const QelCrvLimits& piece) const override;

 private:
  void Define(const QelHelixDefinition& definition, double start, double end);

  QelHelixDefinition _Definition;
  /// K x I, where the radius points at angle pi / 2: kept, since every evaluation needs it.
  QelMathVector _Across;
  std::array<QelHold<QelLaw>, 3> _Laws;
};

}  // namespace galvorn
