#pragma once

#include "galvorn/platform/numerics/function/function_x.h"

namespace galvorn {

class QelMathStream;
class QelMathVector;
class QelSoftwareConfiguration;

/// Tells whether two forms of a sweep run the same way at w. Each form is given by three component
/// functions of w: A = (f1, f2, f3) and B = (f4, f5, f6).
///
/// At level 0 the value is A'.B'; at any other level it is the cosine of the angle between A' and
/// B', and 0 when either tangent is shorter than the zero ratio. A negative value means that the
/// forms are not coherent there. The second derivative is the platform's difference of the first.
///
/// The components are borrowed unless `SetXDel` was called or the function is a deep duplicate.
/// The configuration, which may be null, is referenced while the function lives. A missing
/// component is reported with `QelVyrnull` and evaluates to 0. Streamed as type 16 of the
/// operators' functions.
class QelSweepCoherenceFormDirFunctionX : public QelMathBasisFunctionX {
  QEL_DECLARE_CLASS(QelSweepCoherenceFormDirFunctionX, QelMathBasisFunctionX);

 public:
  /// The type number of the stream form.
  static constexpr short kStreamType = 16;

  QelSweepCoherenceFormDirFunctionX(QelSoftwareConfiguration* configuration, QelMathFunctionX* f1,
                                    QelMathFunctionX* f2, QelMathFunctionX* f3,
                                    QelMathFunctionX* f4, QelMathFunctionX* f5,
                                    QelMathFunctionX* f6, const QelTolerance& tolerance);
  /// Shares the components and does not own them.
  QelSweepCoherenceFormDirFunctionX(const QelSweepCoherenceFormDirFunctionX& other);
  QelSweepCoherenceFormDirFunctionX& operator=(const QelSweepCoherenceFormDirFunctionX&) = delete;
  ~QelSweepCoherenceFormDirFunctionX() override;

  /// 0 for dot products, any other value for cosines.
  void SetLevel(int level) { _Level = level; }
  int GetLevel() const { return _Level; }
  /// The function now deletes its six components.
  void SetXDel() { _OwnsFunctions = 1; }
  /// 1 for this class, 2 for the draft function.
  int GetKind() const { return _Kind; }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const { return _Configuration; }

  const char* IsA() const override;
  bool IsAKindOf(const char* name) const override;
  /// The value and the first derivative are the function's own.
  bool IsOption(int mask) const override;
  /// Writes f1 to f6 when there is room for six; always answers 6.
  int GetDirectComponents(int room, const QelMathFunctionGeneral** components) const override;

  short GetStreamDomainType(char* domain) const override;
  void Stream(QelMathStream& stream, const char* label = "") const override;
  unsigned char _IsStreamable(int version, unsigned char& answer) const override;

  using QelMathFunctionX::Eval;
  double Eval(const double& w) const override;
  double EvalFirstDeriv(const double& w) const override;

  QelMathFunctionX* Duplicate() const override;
  /// Null when a component is missing or cannot be copied.
  QelMathFunctionX* DeepDuplicate() const override;
  /// The components get the new tolerance; the copy keeps this function's.
  QelMathFunctionX* DeepDuplicateWithTol(const QelTolerance& tolerance) const override;

 protected:
  /// The six components, f1 first; false after a null report when one is missing.
  bool HasComponents() const;
  /// Values and derivatives of both forms, by the mask of the combined evaluation: index 0 is the
  /// value, 1 the first derivative and 2 the second.
  void EvalForms(double w, int mask, QelMathVector a[3], QelMathVector b[3]) const;

  QelMathFunctionX* _Functions[6];
  int _Kind = 1;

 private:
  /// A deep copy through `copy`, which copies one component.
  template <class Copy>
  QelMathFunctionX* CopyWith(Copy copy) const;

  QelSoftwareConfiguration* _Configuration;
  int _Level = 0;
  int _OwnsFunctions = 0;
};

/// The coherence of two forms of a draft sweep, measured across the segment that joins them: with
/// D the unit vector from A to B, the value is (D x A').(D x B') = A'.B' - (D.A')(D.B'). It is 0
/// where a tangent is shorter than the zero ratio or the forms meet. It shares the stream form of
/// its base, with kind 2.
class QelSweepDraftCoherenceFormFunctionX : public QelSweepCoherenceFormDirFunctionX {
  QEL_DECLARE_CLASS(QelSweepDraftCoherenceFormFunctionX, QelSweepCoherenceFormDirFunctionX);

 public:
  /// The behaviour level of the first derivative is that of the configuration.
  QelSweepDraftCoherenceFormFunctionX(QelSoftwareConfiguration* configuration, QelMathFunctionX* f1,
                                      QelMathFunctionX* f2, QelMathFunctionX* f3,
                                      QelMathFunctionX* f4, QelMathFunctionX* f5,
                                      QelMathFunctionX* f6, const QelTolerance& tolerance);
  QelSweepDraftCoherenceFormFunctionX(const QelSweepDraftCoherenceFormFunctionX& other) = default;

  const char* IsA() const override;
  bool IsAKindOf(const char* name) const override;

  using QelMathFunctionX::Eval;
  double Eval(const double& w) const override;
  double EvalFirstDeriv(const double& w) const override;

  QelMathFunctionX* Duplicate() const override;

 private:
  /// The derivative of the value before the draft-sweep twist detection was corrected.
  double FirstDerivOld(const QelMathVector a[3], const QelMathVector b[3], const QelMathVector& d,
                       double length, double k) const;

  int _DraftLevel;
};

/// Reads a coherence function of either kind, as its deep duplicate, which owns its components.
/// The caller deletes it. Null for an unknown kind.
extern "C" QelMathFunctionX* QelFunctionXUnStream_SweepCoherenceFormDirFunctionX(
    QelMathStream& stream, const QelTolerance& tolerance);

}  // namespace galvorn
