/*
 * Gives each surface operator two wrappers, one per interface family, over one handled class. The
 * wrappers keep no settings: setters, Run and getters all go to the handled object through
 * QEL_FORWARD. Wrappers that join the same record therefore see each other's changes, whichever
 * interface made them. Without an object an operation reports null, does nothing else and answers
 * a neutral value.
 */
#pragma once

#include "component/wrappers/blocks.h"
#include "galvorn/component/surface_interfaces.h"
#include "galvorn/surface/editing/degree_modification.h"
#include "galvorn/surface/editing/interprox.h"
#include "galvorn/surface/editing/surface_fitting.h"

// The wrappers of the surface operators.

namespace galvorn {

// The narrower of the two interprox wrappers: it has no SetTolerance, which
// QelIPGMInterproxSurImpl offers on the same handled class.
class QelIVyrInterproxSurImpl final : public QelItfWrapper<QelIVyrInterproxSur, QelInterproxSur> {
  using Base = QelItfWrapper<QelIVyrInterproxSur, QelInterproxSur>;
  QEL_DECLARE_WRAPPER(QelIVyrInterproxSurImpl, QelIVyrInterproxSur);

  void Run() override { QEL_FORWARD(Run()); }
  void SetTension(double tension) override { QEL_FORWARD(SetTension(tension)); }
  void SetSmoothness(double smoothness) override { QEL_FORWARD(SetSmoothness(smoothness)); }
  // The array comes without a length, and the wrapper passes the pointer on without reading or
  // copying it. Its size and lifetime are a matter between the caller and the handled object.
  void SetImpositions(const int* impositions) override { QEL_FORWARD(SetImpositions(impositions)); }
};

class QelIPGMInterproxSurImpl final : public QelItfWrapper<QelIPGMInterproxSur, QelInterproxSur> {
  using Base = QelItfWrapper<QelIPGMInterproxSur, QelInterproxSur>;
  QEL_DECLARE_WRAPPER(QelIPGMInterproxSurImpl, QelIPGMInterproxSur);

  void Run() override { QEL_FORWARD(Run()); }
  void SetTension(double tension) override { QEL_FORWARD(SetTension(tension)); }
  void SetSmoothness(double smoothness) override { QEL_FORWARD(SetSmoothness(smoothness)); }
  // A tolerance set here also holds for a QelIVyrInterproxSur joined to the same record, since
  // both reach one QelInterproxSur.
  void SetTolerance(double tolerance) override { QEL_FORWARD(SetTolerance(tolerance)); }
  void SetImpositions(const int* impositions) override { QEL_FORWARD(SetImpositions(impositions)); }
};

// Offers the degrees as setters alone; reading them back takes the QelIPGM interface of the same
// object.
class QelIVyrSurDegreeModificationImpl final
    : public QelItfWrapper<QelIVyrSurDegreeModification, QelSurDegreeModification> {
  using Base = QelItfWrapper<QelIVyrSurDegreeModification, QelSurDegreeModification>;
  QEL_DECLARE_WRAPPER(QelIVyrSurDegreeModificationImpl, QelIVyrSurDegreeModification);

  void Run() override { QEL_FORWARD(Run()); }
  // The reference is that of the interface and is captured as it is, so the handled object
  // receives the caller's own int and not a copy made here.
  void SetDegreeU(const int& degree) override { QEL_FORWARD(SetDegreeU(degree)); }
  void SetDegreeV(const int& degree) override { QEL_FORWARD(SetDegreeV(degree)); }
  // Without an object this answers 0.0, which looks like a perfect result; the null report is what
  // tells the difference.
  double GetMaxDeviation() override { QEL_FORWARD(GetMaxDeviation()); }
};

class QelIPGMSurDegreeModificationImpl final
    : public QelItfWrapper<QelIPGMSurDegreeModification, QelSurDegreeModification> {
  using Base = QelItfWrapper<QelIPGMSurDegreeModification, QelSurDegreeModification>;
  QEL_DECLARE_WRAPPER(QelIPGMSurDegreeModificationImpl, QelIPGMSurDegreeModification);

  void Run() override { QEL_FORWARD(Run()); }
  void SetDegreeU(const int& degree) override { QEL_FORWARD(SetDegreeU(degree)); }
  void SetDegreeV(const int& degree) override { QEL_FORWARD(SetDegreeV(degree)); }
  double GetMaxDeviation() override { QEL_FORWARD(GetMaxDeviation()); }
  // Reads the handled object and not a value kept here, so it also reflects a degree set through
  // QelIVyrSurDegreeModification on the same record.
  int GetDegreeU() override { QEL_FORWARD(GetDegreeU()); }
  int GetDegreeV() override { QEL_FORWARD(GetDegreeV()); }
  void SetMaxDeviation(double deviation) override { QEL_FORWARD(SetMaxDeviation(deviation)); }
  // Four ints in the order low U, high U, low V, high V. A swapped pair would still compile, so
  // the order has to be kept when this line is edited.
  void SetDegreeOptions(int lowU, int highU, int lowV, int highV) override {
    QEL_FORWARD(SetDegreeOptions(lowU, highU, lowV, highV));
  }
};

// Exposes a subset of the fitting operations; limits, tolerance, kind of fit and result checks are
// reached through the QelIPGM wrapper below.
class QelIVyrSurFittingToNurbsSurImpl final
    : public QelItfWrapper<QelIVyrSurFittingToNurbsSur, QelSurFittingToNurbsSur> {
  using Base = QelItfWrapper<QelIVyrSurFittingToNurbsSur, QelSurFittingToNurbsSur>;
  QEL_DECLARE_WRAPPER(QelIVyrSurFittingToNurbsSurImpl, QelIVyrSurFittingToNurbsSur);

  // Unlike the Run of the other operators in this header, this one answers an int, taken unchanged
  // from the handled object. It is 0 when there is no object.
  int Run() override { QEL_FORWARD(Run()); }
  void SetAllowRational(bool allowed) override { QEL_FORWARD(SetAllowRational(allowed)); }
  void ImposeSameParametrization() override { QEL_FORWARD(ImposeSameParametrization()); }
  void ForbidPeriodicity() override { QEL_FORWARD(ForbidPeriodicity()); }
  void SetInternalMinLength(double length) override { QEL_FORWARD(SetInternalMinLength(length)); }
  void ForceFitting() override { QEL_FORWARD(ForceFitting()); }
  void SetMaxDegreeU(int degree) override { QEL_FORWARD(SetMaxDegreeU(degree)); }
  void SetMaxArcsU(int arcs) override { QEL_FORWARD(SetMaxArcsU(arcs)); }
  void SetMaxDegreeV(int degree) override { QEL_FORWARD(SetMaxDegreeV(degree)); }
  void SetMaxArcsV(int arcs) override { QEL_FORWARD(SetMaxArcsV(arcs)); }
  double GetMaxDeviation() override { QEL_FORWARD(GetMaxDeviation()); }
  int IsExactTransformation() override { QEL_FORWARD(IsExactTransformation()); }
  // The output comes first and the input second. The handled object fills onResult directly;
  // without an object it is left as it was.
  void GetResultParam(QelSurParam& onResult, const QelSurParam& onInput) override {
    QEL_FORWARD(GetResultParam(onResult, onInput));
  }
  // Hands over the pointer as the handled object gives it: the wrapper neither counts nor deletes
  // the surface. Null when there is no object.
  QelNurbsSurface* GetNurbsSurface() override { QEL_FORWARD(GetNurbsSurface()); }
  int GetDiagnosis() override { QEL_FORWARD(GetDiagnosis()); }
  // The interface uses the plural and the handled class the singular, SetSideContinuity; the
  // arguments stay in the order u, v.
  void SetSideContinuities(int u, int v) override { QEL_FORWARD(SetSideContinuity(u, v)); }
};

// Several operations here carry another name on the handled class, so a search for the interface
// name alone will not find their implementation.
class QelIPGMSurFittingToNurbsSurImpl final
    : public QelItfWrapper<QelIPGMSurFittingToNurbsSur, QelSurFittingToNurbsSur> {
  using Base = QelItfWrapper<QelIPGMSurFittingToNurbsSur, QelSurFittingToNurbsSur>;
  QEL_DECLARE_WRAPPER(QelIPGMSurFittingToNurbsSurImpl, QelIPGMSurFittingToNurbsSur);

  int Run() override { QEL_FORWARD(Run()); }
  void SetAllowRational(bool allowed) override { QEL_FORWARD(SetAllowRational(allowed)); }
  void ImposeSameParametrization() override { QEL_FORWARD(ImposeSameParametrization()); }
  void ForbidPeriodicity() override { QEL_FORWARD(ForbidPeriodicity()); }
  // Reaches SetLimitsToFit. The limits go on as a bare pointer, and the wrapper does not test it
  // for null.
  void SetLimits(const QelSurLimits* limits) override { QEL_FORWARD(SetLimitsToFit(limits)); }
  // What the interface calls a tolerance is the maximum deviation of the handled class.
  // GetMaxDeviation below forwards to the getter of that name.
  void SetTolerance(double deviation) override { QEL_FORWARD(SetMaxDeviation(deviation)); }
  void SetInternalMinLength(double length) override { QEL_FORWARD(SetInternalMinLength(length)); }
  void ForceFitting() override { QEL_FORWARD(ForceFitting()); }
  void SetMaxDegreeU(int degree) override { QEL_FORWARD(SetMaxDegreeU(degree)); }
  void SetMaxArcsU(int arcs) override { QEL_FORWARD(SetMaxArcsU(arcs)); }
  void SetMaxDegreeV(int degree) override { QEL_FORWARD(SetMaxDegreeV(degree)); }
  void SetMaxArcsV(int arcs) override { QEL_FORWARD(SetMaxArcsV(arcs)); }
  double GetMaxDeviation() override { QEL_FORWARD(GetMaxDeviation()); }
  int IsExactTransformation() override { QEL_FORWARD(IsExactTransformation()); }
  void GetResultParam(QelSurParam& onResult, const QelSurParam& onInput) override {
    QEL_FORWARD(GetResultParam(onResult, onInput));
  }
  QelNurbsSurface* GetNurbsSurface() override { QEL_FORWARD(GetNurbsSurface()); }
  QelFrFNurbsBipar* GetNurbsBipar() override { QEL_FORWARD(GetNurbsBipar()); }
  // Reaches ImposeDegree: the degree passed here is imposed on the fitting, which the interface
  // name does not say.
  void DoNotMinimizeNumberOfArcs(int degree) override { QEL_FORWARD(ImposeDegree(degree)); }
  void SetInternalContinuity(int order) override { QEL_FORWARD(SetInternalContinuity(order)); }
  void SetKindOfFit(int kind) override { QEL_FORWARD(SetKindOfFit(kind)); }
  // The trace level is passed on unchanged, and the int answered is the handled object's own, or 0
  // without an object.
  int CheckResult(int traceLevel) override { QEL_FORWARD(CheckResult(traceLevel)); }
  int GetDiagnosis() override { QEL_FORWARD(GetDiagnosis()); }
  void AllowPartialDesextrapolation() override { QEL_FORWARD(AllowPartialDesextrapolation()); }
  void SetSideContinuities(int u, int v) override { QEL_FORWARD(SetSideContinuity(u, v)); }
  void SetTrimToLimits(bool trim) override { QEL_FORWARD(SetTrimToLimits(trim)); }
  void SetMaxUsefulDeviation(double deviation) override {
    QEL_FORWARD(SetMaxUsefulDeviation(deviation));
  }
  void SetOriginalLimitsMode() override { QEL_FORWARD(SetOriginalLimitsMode()); }
};

}  // namespace galvorn
