#pragma once

#include <optional>
#include <vector>

#include "galvorn/platform/geometry/law.h"

namespace galvorn {

class QelMathPolynomX;

/// A C2 law through two points or more, which count from 0. Each piece is the quintic Hermite
/// polynomial of the value and the two derivatives at its ends.
///
/// Free derivatives come from the natural cubic spline through the points, clamped wherever a first
/// derivative is imposed; there the free second derivative is the mean of the two sides. So with
/// nothing imposed the law is that cubic, and two points give a line.
///
/// A monotone law never overshoots its values. Its free second derivatives are 0. A free slope is 0
/// next to a flat span or at an extremum, and otherwise the harmonic mean of the two secants, at
/// most 1.25 times the smaller. An end slope is the secant.
class QelSplineLaw : public QelLaw {
  QEL_DECLARE_GEOMETRY(QelSplineLaw, QelLaw);

 public:
  /// What is given at one parameter.
  struct Condition {
    double value = 0;
    std::optional<double> firstDeriv;
    std::optional<double> secondDeriv;
  };

  QelSplineLaw(const QelGeoFactory* factory, int count, const double* parameters,
               const double* values, bool monotone);
  ~QelSplineLaw() override;

  int GetNumberOfPoints() const { return GetNumberOfParams(); }
  void GetPoint(int index, double& t, double& value) const;
  void GetPoints(std::vector<double>& parameters, std::vector<double>& values) const override;
  /// The point within the parametric epsilon of t, or -1.
  int FindPoint(double t) const;

  void SetFirstDeriv(int index, double derivative);
  void SetSecondDeriv(int index, double derivative);
  /// False, with `derivative` left alone, when none is imposed.
  bool GetImposedFirstDeriv(int index, double& derivative) const;
  bool GetImposedSecondDeriv(int index, double& derivative) const;

  /// Answers the index of the new point, which may extend the domain. Imposed derivatives stay.
  /// It raises on an existing parameter.
  int InsertPoint(double t, double value) override;
  /// It raises when only two points are left.
  void RemovePoint(int index) override;

  /// Makes the free derivatives match at the two ends. Evaluation does not wrap.
  void SetPeriodic(bool periodic);
  bool IsPeriodic() const { return _Periodic; }
  bool IsMonotone() const { return _Monotone; }

 protected:
  const QelMathFunctionX& GetPiece(int index) const override;
  void ApplyStretch(const Stretch& stretch) override;
  QelLaw* CopyDefinition(const QelGeoFactory& factory) const override;

 private:
  void CheckIndex(int index) const;
  void DropPieces();
  void BuildPieces() const;

  std::vector<Condition> _Conditions;
  bool _Monotone;
  bool _Periodic = false;
  mutable std::vector<QelMathPolynomX> _Pieces;  ///< built on first use after an edit
};

}  // namespace galvorn
