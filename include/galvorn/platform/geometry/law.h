#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/geometry.h"

namespace galvorn {

class QelMathFunctionX;
class QelSoftwareConfiguration;

/// How a law follows a change of the model's scale. It never changes an evaluation.
struct QelLawScaleOption {
  int valuePower = 0;      ///< the values are multiplied by the scale to this power
  int parameterPower = 0;  ///< and the parameters by the scale to this one
  int flag = 0;            ///< only stored

  bool operator==(const QelLawScaleOption&) const = default;
};

/// A scalar function of one parameter, in pieces. It has no unit.
///
/// n parameters, counted from 0, bound n - 1 arcs, counted from 1. Outside the domain the end piece
/// continues. At a break the piece on the right is used, and pieces without length are skipped.
/// Bad ranks raise 0x20008.
class QelLaw : public QelGeometry {
  QEL_DECLARE_GEOMETRY(QelLaw, QelGeometry);

 public:
  ~QelLaw() override;

  /// On a composite law `arc` picks the side of a break. It is obeyed when t lies in that arc, give
  /// or take 1e-4 of the domain, and is otherwise ignored.
  double Eval(double t, int arc = 0) const;
  double EvalFirstDeriv(double t, int arc = 0) const;
  double EvalSecondDeriv(double t, int arc = 0) const;
  double EvalThirdDeriv(double t, int arc = 0) const;

  void GetDomain(double& start, double& end) const;
  int GetNumberOfParams() const { return static_cast<int>(_Params.size()); }
  double GetParam(int index) const;
  const std::vector<double>& GetParams() const { return _Params; }
  int GetNumberOfArcs() const { return GetNumberOfParams() - 1; }

  /// The law as a function of its parameter: a `QelMathLinearX` for constant and linear laws.
  /// Owned by the law until it is next edited.
  virtual const QelMathFunctionX* GetFunction() const;
  /// One arc as a function of t minus the arc's start: a polynomial, except for copied functions.
  /// Owned by the law until it is next edited.
  const QelMathFunctionX* GetArcFunction(int arc) const;

  /// The true extrema over the domain.
  void GetMinMax(double& minimum, double& maximum) const;
  /// Replaces `parameters` by all those of the domain where the law takes the value, ascending and
  /// merged within `tolerance`. Ends and tangential roots count; a flat stretch gives its two ends.
  /// True when there is one.
  bool Solve(double value, double tolerance, std::vector<double>& parameters) const;
  /// The same into a list.
  bool Solve(double value, double tolerance, QelRawColldouble& parameters) const;

  /// Maps the domain affinely onto [start, end], in place. Imposed derivatives follow.
  void Reparameterise(double start, double end);
  /// Multiplies the values and the parameters by the ratio, to the powers of the scale option.
  void ApplyScale(double ratio);

  /// The points of a spline law; empty for the other kinds.
  virtual void GetPoints(std::vector<double>& parameters, std::vector<double>& values) const;
  /// For spline laws; the other kinds raise 0x20008.
  virtual int InsertPoint(double t, double value);
  virtual void RemovePoint(int index);

  /// All zero until it is set. It is copied with the law.
  const QelLawScaleOption& GetScaleOption() const { return _ScaleOption; }
  void SetScaleOption(const QelLawScaleOption& option) { _ScaleOption = option; }

  void Dump(QelVyrOutput& output) const override;

 protected:
  /// The change t -> factor t + shift of the parameter, with the values times `valueFactor`.
  struct Stretch {
    double factor;
    double shift;
    double valueFactor;
  };

  QelLaw(const QelGeoFactory* factory, std::vector<double> parameters);

  /// The function of an arc, by its index from 0, in t minus the arc's start.
  virtual const QelMathFunctionX& GetPiece(int index) const = 0;
  /// The index from 0 of the piece that evaluates t.
  virtual int FindPiece(double t, int arc) const;
  /// Adapts the defining data to a stretch that the parameters have just undergone.
  virtual void ApplyStretch(const Stretch& stretch) = 0;
  /// A new law with the same definition.
  virtual QelLaw* CopyDefinition(const QelGeoFactory& factory) const = 0;

  /// The parameters, to be changed. It drops the function that `GetFunction` gave.
  std::vector<double>& EditParams();
  QelGeometry* CreateImage(QelCloneManager& manager) const final;

 private:
  /// The ends go exactly to `start` and `end`. A refusal changes nothing.
  void MoveParams(const Stretch& stretch, double start, double end);

  std::vector<double> _Params;
  QelLawScaleOption _ScaleOption;
  mutable std::unique_ptr<QelMathFunctionX> _Function;
};

/// What constant and linear laws share: a straight line between two values.
class QelStraightLaw : public QelLaw {
  QEL_DECLARE_CLASS(QelStraightLaw, QelLaw);

 public:
  ~QelStraightLaw() override;

  double GetStartValue() const { return _StartValue; }
  double GetEndValue() const { return _EndValue; }
  const QelMathFunctionX* GetFunction() const override { return _Line.get(); }

 protected:
  QelStraightLaw(const QelGeoFactory* factory, double start, double startValue, double end,
                 double endValue);

  const QelMathFunctionX& GetPiece(int /*index*/) const override { return *_Piece; }
  void ApplyStretch(const Stretch& stretch) override;

 private:
  void BuildFunctions();

  double _StartValue;
  double _EndValue;
  std::unique_ptr<QelMathFunctionX> _Line;
  std::unique_ptr<QelMathFunctionX> _Piece;
};

/// One value. Its domain may have no length.
class QelConstantLaw : public QelStraightLaw {
  QEL_DECLARE_GEOMETRY(QelConstantLaw, QelStraightLaw);

 public:
  QelConstantLaw(const QelGeoFactory* factory, double start, double end, double value);

  double GetValue() const { return GetStartValue(); }

 protected:
  QelLaw* CopyDefinition(const QelGeoFactory& factory) const override;
};

/// The straight line between two values.
class QelLinearLaw : public QelStraightLaw {
  QEL_DECLARE_GEOMETRY(QelLinearLaw, QelStraightLaw);

 public:
  QelLinearLaw(const QelGeoFactory* factory, double start, double startValue, double end,
               double endValue);

 protected:
  QelLaw* CopyDefinition(const QelGeoFactory& factory) const override;
};

/// A private copy of one function of the law's parameter, which `GetFunction` gives.
class QelFunctionLaw : public QelLaw {
  QEL_DECLARE_GEOMETRY(QelFunctionLaw, QelLaw);

 public:
  QelFunctionLaw(const QelGeoFactory* factory, const QelMathFunctionX* function, double start,
                 double end);
  ~QelFunctionLaw() override;

  const QelMathFunctionX* GetFunction() const override { return _Whole.get(); }

 protected:
  const QelMathFunctionX& GetPiece(int /*index*/) const override { return *_Piece; }
  void ApplyStretch(const Stretch& stretch) override;
  QelLaw* CopyDefinition(const QelGeoFactory& factory) const override;

 private:
  std::unique_ptr<QelMathFunctionX> _Whole;
  std::unique_ptr<QelMathFunctionX> _Piece;
};

/// Private copies of one function per arc, which `GetArcFunction` gives. It may jump at its breaks,
/// and neighbouring parameters may be equal.
class QelCompositeLaw : public QelLaw {
  QEL_DECLARE_GEOMETRY(QelCompositeLaw, QelLaw);

 public:
  QelCompositeLaw(const QelGeoFactory* factory, int count, const double* parameters,
                  const QelMathFunctionX* const* functions);
  ~QelCompositeLaw() override;

 protected:
  const QelMathFunctionX& GetPiece(int index) const override { return *_Pieces[index]; }
  int FindPiece(double t, int arc) const override;
  void ApplyStretch(const Stretch& stretch) override;
  QelLaw* CopyDefinition(const QelGeoFactory& factory) const override;

 private:
  std::vector<std::unique_ptr<QelMathFunctionX>> _Pieces;
};

/// Operations on laws: scale options, splits, joins and laws made of pieces.
///
/// Results are new laws in the factory given at construction, without a scale option unless said
/// otherwise. Inputs are left as they are and may be removed at once. A null law or factory raises
/// 0x20003; bad counts and values raise 0x20008, and a refused call leaves nothing in the factory.
class QelLawUtilities {
 public:
  /// The configuration changes no result.
  explicit QelLawUtilities(const QelGeoFactory* factory,
                           const QelSoftwareConfiguration* /*configuration*/ = nullptr)
      : _Factory(factory) {}

  void SetScaleOption(QelLaw* law, int valuePower, int parameterPower, int flag) const;
  /// Zeros when none is set. Answers whether one is set: whether any of the three is not 0.
  bool GetScaleOption(const QelLaw* law, int& valuePower, int& parameterPower, int& flag) const;

  /// A new array of two laws, on [a, t] and [t, b] of the domain [a, b], of the law's kind and with
  /// its scale option; the caller deletes the array with `delete[]`. A t within the tolerance of a
  /// break splits at that break. The halves of a spline law have every derivative imposed, so they
  /// take the same values. Both entries are null when t lies within the tolerance of an end, or
  /// outside the domain.
  QelLaw** SplitALaw(double t, const QelLaw* law, double tolerance) const;

  /// One piece per law, in order; piece k is law k. Each domain must start where the one before
  /// ends, within the parametric epsilon.
  QelCompositeLaw* ConvertToCompositeLaw(int count, const QelLaw* const* laws) const;

  /// n straight pieces between `count` = n + 1 rising parameters, which may repeat. Mode 0 reads
  /// n + 1 values, one per break. Mode -1 reads 2n, the start and end values of each piece in
  /// turn, so the law may jump at its breaks.
  QelCompositeLaw* CreatePiecewiseLinearLaw(int count, const double* parameters,
                                            const double* values, int mode) const;

  /// n constant pieces between `count` = n + 1 parameters: piece k takes value k. The last value
  /// is not read.
  QelCompositeLaw* CreatePiecewiseConstantLaw(int count, const double* parameters,
                                              const double* values) const;

  /// The periodic cubic spline through the inner points of the law (its breaks, with their values,
  /// but the two ends), of period the length of the domain, on the same domain. So its value and
  /// two derivatives agree at the two ends. Without an inner point it is the constant mean of the
  /// two end values. `option` is 1; another value raises 0x20008.
  QelSplineLaw* CreateClosedSplineLaw(const QelLaw* law, int option) const;

  /// Two spline laws on the domains of `first` and `last`, which follow each other around a closed
  /// domain whose period runs from the start of `first` to the end of `last`. They are cut from one
  /// cubic spline through the points of `last`, moved back by the period, and those of `first`, so
  /// they are C2 across the seam. With `keepSeam` the seam is one point, at the mean of the end
  /// value of `last` and the start value of `first`; without it, both are dropped.
  void CreateLawAcrossClosure(const QelLaw* first, const QelLaw* last, bool keepSeam,
                              QelSplineLaw*& newFirst, QelSplineLaw*& newLast) const;

 private:
  const QelGeoFactory& Factory() const;

  const QelGeoFactory* _Factory;
};

using QelListPtrQelLaw = QelList<QelLaw*>;

}  // namespace galvorn
