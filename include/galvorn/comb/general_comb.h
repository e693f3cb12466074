#pragma once

#include <memory>

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelFrFSmoothedComb;
class QelGeometry;
class QelLaw;
class QelMathAttrScaleOption;
class QelMathPoint;

/// A vector field of one parameter t over a definition interval, with the point and tangent of
/// what it runs along. Each kind says how its vector is made; the base holds the interval, two
/// orientations, the support, an additive correction of three scalar laws (x, y, z), a scale
/// option, a smoothed replacement (the final representation), and derivatives by differences.
class QelFrFGeneralComb : public QelFrFObject {
 public:
  /// Copies every field; the copy takes its own references on the laws and its own copy of the
  /// final representation, so that each releases what it holds.
  QelFrFGeneralComb(const QelFrFGeneralComb& other);
  QelFrFGeneralComb& operator=(const QelFrFGeneralComb&) = delete;
  ~QelFrFGeneralComb() override;

  /// Not available on this kind: reports the null object and answers null.
  virtual QelFrFGeneralComb* Duplicate() const;
  virtual void GetDefinitionInterval(QelMathInterval& interval) const;
  /// Stored unchecked, but for ends that are not finite, refused (0x20008).
  virtual void SetDefinitionInterval(const QelMathInterval& interval);
  /// Only +1 and -1 are stored.
  virtual void SetCombOrientation(int orientation);
  virtual int GetCombOrientation() const;
  virtual void SetSupportOrientation(int orientation);
  virtual int GetSupportOrientation() const;
  virtual void SetSupport(QelGeometry* support);
  virtual QelGeometry* GetSupport() const;
  /// 1 when the interval is shorter than the length threshold (scaled from its level on).
  virtual int IsDegenerated() const;
  virtual const char* IsA() const = 0;
  /// The vector at t; 0 on success.
  virtual int Eval(double t, QelMathVector& vector) const = 0;
  /// Differences of `Eval`, one-sided at the ends of the interval.
  virtual int EvalFirstDerivative(double t, QelMathVector& derivative) const;
  virtual int EvalSecondDerivative(double t, QelMathVector& derivative) const;
  virtual void EvalTgtOnSupport(double t, QelMathVector& tangent) const = 0;
  /// (t, 0, 0) unless the kind knows better.
  virtual void EvalPointOnSupport(double t, QelMathPoint& point) const;
  /// Holds the three correction laws, each with a reference of its own.
  virtual void SetDeformationLaw(QelLaw* const laws[3]);
  /// Lets the laws go and asks their factories to remove them.
  virtual void RemoveDeformationLaw();
  /// The held array itself.
  QelLaw* const* GetDeformationLaw() const { return _DeformationLaws; }

  /// A copy of the held option.
  QelMathAttrScaleOption GetScaleOption() const;
  /// A general comb's option holds one value power and one parameter power. Gives the first of
  /// each (0 where there is none) and answers whether there is exactly one of each.
  static bool ReadScalePowers(const QelMathAttrScaleOption& option, int& valuePower,
                              int& parameterPower);
  /// The option needs exactly one value power and one parameter power.
  void SetScaleOption(const QelMathAttrScaleOption& option);
  /// The comb owns the smoothed comb from now on, and reads comb `index` of it.
  void SetFinalRepresentation(QelFrFSmoothedComb* smoothed, int index);
  void SetEvalOnFinalRepresentation(unsigned char on) { _EvalOnFinalRepresentation = on; }
  /// The comb of the final representation that stands for this one; -1 before.
  int GetFinalRepresentationIndex() const { return _FinalRepresentationIndex; }
  /// The final representation, still owned by the comb; null before.
  const QelFrFSmoothedComb* GetFinalRepresentation() const { return _FinalRepresentation.get(); }
  /// The model scale to the option's parameter power.
  double GetParameterScale() const { return _ParameterScale; }

  /// The correction (L0, L1, L2)(t), a missing law giving 0, and its derivatives.
  void EvalLaw(double t, QelMathVector& vector) const;
  void EvalFirstDerivativeLaw(double t, QelMathVector& vector) const;
  void EvalSecondDerivativeLaw(double t, QelMathVector& vector) const;

 protected:
  /// The factory and its tolerance come from `from`, and its configuration from that level on.
  QelFrFGeneralComb(QelFrFObject* from, int level);

  /// Through the final representation, which must be there.
  void FinalEval(double t, QelMathVector& vector) const;
  void FinalEvalFirstDerivative(double t, QelMathVector& derivative) const;
  /// Not available: reports the null object.
  void FinalEvalSecondDerivative(double t, QelMathVector& derivative) const;

  unsigned char _EvalOnFinalRepresentation = 0;

 private:
  /// The pair t1 <= t <= t2 of a difference of step h, pulled back to t on one side at most.
  void DifferencePair(double t, double step, double& t1, double& t2) const;
  double ModelScale() const;

  int _CombOrientation = 1;
  int _SupportOrientation = 1;
  QelGeometry* _Support = nullptr;
  QelMathInterval _Interval{0.0, 1.0};
  QelLaw* _DeformationLaws[3] = {};
  double _ParameterScale = 1.0;
  std::unique_ptr<QelFrFSmoothedComb> _FinalRepresentation;
  int _FinalRepresentationIndex = -1;
  std::unique_ptr<QelMathAttrScaleOption> _ScaleOption;
};

/// A list of general combs, counted from 1.
using QelListPtrQelFrFGeneralComb = QelList<QelFrFGeneralComb*>;

/// The base of general combs defined outside the library: the caller supplies `IsA`, `Eval` and
/// `EvalTgtOnSupport`, and may call the bodies given here.
class QelFrFExternalComb : public QelFrFGeneralComb {
 public:
  /// Copies every field, as the general comb's copy does.
  QelFrFExternalComb(const QelFrFExternalComb& other) = default;
  ~QelFrFExternalComb() override;

  void SetSupportOrientation(int orientation) override;
  int GetSupportOrientation() const override;
  void SetSupport(QelGeometry* support) override;
  QelGeometry* GetSupport() const override;
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override;
  int EvalSecondDerivative(double t, QelMathVector& derivative) const override;
  /// Not available: reports the null object.
  void EvalPointOnSupport(double t, QelMathPoint& point) const override;
  const char* IsA() const override = 0;
  int Eval(double t, QelMathVector& vector) const override = 0;
  void EvalTgtOnSupport(double t, QelMathVector& tangent) const override = 0;

 protected:
  explicit QelFrFExternalComb(QelFrFObject* from);
};

}  // namespace galvorn
