/*
 * Declares, for three surface operators, an older and a newer interface each, over the same kind
 * of work: options are set, `Run` is called and, where there are getters, results are read. The
 * two generations share only the distant base of their roots, so a pointer to one does not convert
 * to the other. None derives from the operator interfaces, so factory, identifier and result
 * status are not reachable here.
 */
#pragma once

#include "galvorn/component/root_interfaces.h"
#include "galvorn/platform/geometry/forward.h"

// The interfaces of the surface operators. Each operation does what the operation of the same name
// of the handled class does; where a name differs, the comment names the handled operation.

namespace galvorn {

class QelFrFNurbsBipar;
class QelNurbsSurface;

// Each generation has its own identifier, so a caller asks for exactly the one whose type it will
// use.
inline constexpr IID IID_QelIVyrInterproxSur = GUID::FromName("QelIVyrInterproxSur");
inline constexpr IID IID_QelIPGMInterproxSur = GUID::FromName("QelIPGMInterproxSur");
inline constexpr IID IID_QelIVyrSurDegreeModification =
    GUID::FromName("QelIVyrSurDegreeModification");
inline constexpr IID IID_QelIPGMSurDegreeModification =
    GUID::FromName("QelIPGMSurDegreeModification");
inline constexpr IID IID_QelIVyrSurFittingToNurbsSur =
    GUID::FromName("QelIVyrSurFittingToNurbsSur");
inline constexpr IID IID_QelIPGMSurFittingToNurbsSur =
    GUID::FromName("QelIPGMSurFittingToNurbsSur");

// ---- Deformation of surfaces towards points ----

class QelIVyrInterproxSur : public QelIVyrVirtual {
 public:
  // Returns nothing, unlike the `Run` of the fitting interfaces, so the call itself gives no
  // status to test.
  virtual void Run() = 0;
  virtual void SetTension(double tension) = 0;
  virtual void SetSmoothness(double smoothness) = 0;
  virtual void SetImpositions(const int* impositions) = 0;
};

// `SetTolerance` stands in the middle of the operations shared with the older interface, so their
// order differs and a pointer must never be cast from one to the other.
class QelIPGMInterproxSur : public QelIPGMVirtual {
 public:
  virtual void Run() = 0;
  virtual void SetTension(double tension) = 0;
  virtual void SetSmoothness(double smoothness) = 0;
  virtual void SetTolerance(double tolerance) = 0;
  virtual void SetImpositions(const int* impositions) = 0;
};

// ---- Degree modification of a surface ----

class QelIVyrSurDegreeModification : public QelIVyrVirtual {
 public:
  virtual void Run() = 0;
  // The degree is taken by const reference: a literal such as 5 binds to a temporary that lives
  // only until the end of the call.
  virtual void SetDegreeU(const int& degree) = 0;
  virtual void SetDegreeV(const int& degree) = 0;
  virtual double GetMaxDeviation() = 0;
};

class QelIPGMSurDegreeModification : public QelIPGMVirtual {
 public:
  virtual void Run() = 0;
  virtual void SetDegreeU(const int& degree) = 0;
  virtual void SetDegreeV(const int& degree) = 0;
  virtual double GetMaxDeviation() = 0;
  virtual int GetDegreeU() = 0;
  virtual int GetDegreeV() = 0;
  virtual void SetMaxDeviation(double deviation) = 0;
  // The bounds go in pairs, first U and then V. All four are ints, so (lowU, lowV, highU, highV)
  // compiles too: 3, 3, 7, 7 would give U from 3 to 3 and V from 7 to 7.
  virtual void SetDegreeOptions(int lowU, int highU, int lowV, int highV) = 0;
};

// ---- Fitting of a surface to NURBS ----

class QelIVyrSurFittingToNurbsSur : public QelIVyrVirtual {
 public:
  virtual int Run() = 0;
  virtual void SetAllowRational(bool allowed) = 0;
  // This, `ForbidPeriodicity` and `ForceFitting` take no argument, and the interface has no
  // operation to undo them.
  virtual void ImposeSameParametrization() = 0;
  virtual void ForbidPeriodicity() = 0;
  virtual void SetInternalMinLength(double length) = 0;
  virtual void ForceFitting() = 0;
  virtual void SetMaxDegreeU(int degree) = 0;
  virtual void SetMaxArcsU(int arcs) = 0;
  virtual void SetMaxDegreeV(int degree) = 0;
  virtual void SetMaxArcsV(int arcs) = 0;
  virtual double GetMaxDeviation() = 0;
  virtual int IsExactTransformation() = 0;
  // The output comes first. Two non-const parameters passed in the wrong order still compile, and
  // the input may then be overwritten.
  virtual void GetResultParam(QelSurParam& onResult, const QelSurParam& onInput) = 0;
  virtual QelNurbsSurface* GetNurbsSurface() = 0;
  virtual int GetDiagnosis() = 0;
  /// `SetSideContinuity`.
  virtual void SetSideContinuities(int u, int v) = 0;
};

// Repeats the older interface's operations instead of inheriting them, so a change to a shared one
// has to be made in both.
class QelIPGMSurFittingToNurbsSur : public QelIPGMVirtual {
 public:
  virtual int Run() = 0;
  virtual void SetAllowRational(bool allowed) = 0;
  virtual void ImposeSameParametrization() = 0;
  virtual void ForbidPeriodicity() = 0;
  /// `SetLimitsToFit`, which the handled `SetLimits` repeats: one operation stands for both.
  virtual void SetLimits(const QelSurLimits* limits) = 0;
  /// `SetMaxDeviation`.
  virtual void SetTolerance(double deviation) = 0;
  virtual void SetInternalMinLength(double length) = 0;
  virtual void ForceFitting() = 0;
  virtual void SetMaxDegreeU(int degree) = 0;
  virtual void SetMaxArcsU(int arcs) = 0;
  virtual void SetMaxDegreeV(int degree) = 0;
  virtual void SetMaxArcsV(int arcs) = 0;
  // Not the getter of a value set here by that name: the handled `SetMaxDeviation` is reached
  // through `SetTolerance`, and `SetMaxUsefulDeviation` is a separate setting.
  virtual double GetMaxDeviation() = 0;
  virtual int IsExactTransformation() = 0;
  virtual void GetResultParam(QelSurParam& onResult, const QelSurParam& onInput) = 0;
  virtual QelNurbsSurface* GetNurbsSurface() = 0;
  virtual QelFrFNurbsBipar* GetNurbsBipar() = 0;
  /// `ImposeDegree`.
  virtual void DoNotMinimizeNumberOfArcs(int degree) = 0;
  virtual void SetInternalContinuity(int order) = 0;
  virtual void SetKindOfFit(int kind) = 0;
  virtual int CheckResult(int traceLevel) = 0;
  virtual int GetDiagnosis() = 0;
  virtual void AllowPartialDesextrapolation() = 0;
  /// `SetSideContinuity`.
  virtual void SetSideContinuities(int u, int v) = 0;
  // Takes only the switch; the limits themselves go in through `SetLimits`.
  virtual void SetTrimToLimits(bool trim) = 0;
  virtual void SetMaxUsefulDeviation(double deviation) = 0;
  // Has no argument and no counterpart in this interface that switches the mode off.
  virtual void SetOriginalLimitsMode() = 0;
};

}  // namespace galvorn
