// How far a comb's laws bend and stretch its G1 vector, and its dump.

#include <algorithm>
#include <cmath>

#include "galvorn/comb/comb.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

// tan of the angle = tan b / cos a, so its cosine is 1 / sqrt(1 + (tan b / cos a)^2).
double QelFrFComb::GetAngularDeviation(const QelCrvLimits* range) const {
  const double floor = AngleEpsilon();
  // Without a deformation law nothing tilts the vector, so the answer is the threshold, which is
  // also the lowest value returned.
  if (!_DeformationLaw) return floor;
  const double ownLength = _Limits.GetHigh().GetParam() - _Limits.GetLow().GetParam();
  double t0 = _Limits.GetLow().GetParam();
  double t1 = _Limits.GetHigh().GetParam();
  int count = 100;
  if (range) {
    t0 = range->GetLow().GetParam();
    t1 = range->GetHigh().GetParam();
    if (t1 - t0 < ParametricEpsilon()) return floor;
    // A range far beyond the limits (or limits of no length) is sampled as a hundred times
    // their length at most.
    const double samples = 100.0 * (t1 - t0) / ownLength;
    // Sampling keeps the density of 100 steps per comb length, between 4 and 10000 steps. For
    // limits [0, 10], a range of 0.5 gets 5 steps, 0.2 gets 4 instead of 2, and 2000 gets 10000.
    // Comparing before the cast keeps a huge or infinite quotient from being converted to int.
    count = samples < 10000.0 ? std::max(4, static_cast<int>(std::floor(samples))) : 10000;
  }
  const double step = (t1 - t0) / count;
  double cosine = 1.0;
  for (int i = 0; i < count; ++i) {
    const double t = t0 + i * step;
    const double ca = _DirectionLaw ? std::cos(_DirectionLaw->Eval(t)) : 1.0;
    const double tb = std::tan(_DeformationLaw->Eval(t));
    const double ratio = tb / ca;
    // The smallest cosine belongs to the largest angle, so one acos after the loop is enough. With
    // a direction angle of 0 and a deformation of 45 degrees the ratio is 1, the cosine 0.707 and
    // the result about 0.785 radians.
    cosine = std::min({cosine, 1.0, 1.0 / std::sqrt(1.0 + ratio * ratio)});
  }
  return std::max(floor, std::acos(cosine));
}

void QelFrFComb::GetMinMaxCombLength(double& minimum, double& maximum) const {
  // The base vector counts as unit length here, so the norm law alone gives the range, and without
  // one the length is 1.
  if (_NormG1Law) {
    _NormG1Law->GetMinMax(minimum, maximum);
    return;
  }
  minimum = maximum = 1.0;
}

void QelFrFComb::SampleCombLengths(double& minimum, double& maximum) const {
  // The extreme starting values let the first sample replace both bounds.
  minimum = QeldoubleMax;
  maximum = 0.0;
  const double t0 = _Limits.GetLow().GetParam();
  const double t1 = _Limits.GetHigh().GetParam();
  for (int i = 0; i < 100; ++i) {
    double g1[3] = {};
    // Dividing by 99 puts the 100 samples on both ends: over [0, 9.9] they lie 0.1 apart. The
    // bounds are those of the samples, so a peak between two of them is not seen.
    EvalComb(t0 + i * (t1 - t0) / 99.0, nullptr, g1);
    const double length = QelMathVector(g1).Norm();
    minimum = std::min(minimum, length);
    maximum = std::max(maximum, length);
  }
}

void QelFrFComb::DumpPlacement(QelVyrOutput& out, const char* title, const void* curve,
                               double scale) const {
  // A scale of 0 means that no scaling applies, and the factor 1 prints the values unchanged. With
  // a scale of 1000, a limit of 2500 is printed as 2.5.
  const double unscale = scale != 0.0 ? 1.0 / scale : 1.0;
  const double t0 = _Limits.GetLow().GetParam();
  const double t1 = _Limits.GetHigh().GetParam();
  out << "\n"
      << "*******************************************"
      << "\n";
  out << title << "\n";
  if (scale != 0.0)
    out << " Scale = " << scale << " traces will be unscaled "
        << "\n";
  out << "  Il pointe vers la courbe : " << curve << "\n";
  out << "  Il est defini avec comme limites : (" << t0 * unscale << " , " << t1 * unscale << ")"
      << "\n";
  double start[3] = {};
  double end[3] = {};
  EvalCrv(t0, 1, start, nullptr, nullptr);
  EvalCrv(t1, 1, end, nullptr, nullptr);
  out << "  Geometriquement les limites sont : " << QelMathPoint(QelMathVector(start) * unscale)
      << "\n";
  out << "                                et : " << QelMathPoint(QelMathVector(end) * unscale)
      << "\n";
}

void QelFrFComb::DumpLawsAndOrientations(QelVyrOutput& out, double derivativeFactor) const {
  const double t0 = _Limits.GetLow().GetParam();
  const double t1 = _Limits.GetHigh().GetParam();
  // Each row pairs a law with its two messages, so reporting another law takes one more row and no
  // change to the loop.
  const struct {
    const QelLaw* law;
    const char* present;
    const char* absent;
  } laws[] = {
      {_DirectionLaw, "  Il a une de loi de direction.", "  Il n'a pas de loi de direction."},
      {_DeformationLaw, "  Il a une de loi de deformation.", "  Il n'a pas de loi de deformation."},
      {_NormG1Law, "  Il a une de loi de norme.", "  Il n'a pas de loi de norme."},
  };
  for (const auto& entry : laws) {
    if (!entry.law) {
      out << entry.absent << "\n";
      continue;
    }
    // Values are printed as they are and only slopes take the factor, because a slope is per unit
    // of parameter: at scale 10 a span of 20 prints as 2, so a slope of 0.5 must print as 5.
    out << entry.present << "\n";
    out << "   Debut -> Point = " << entry.law->Eval(t0)
        << "  Derivee = " << entry.law->EvalFirstDeriv(t0) * derivativeFactor << "\n";
    out << "   Fin   -> Point = " << entry.law->Eval(t1)
        << "  Derivee = " << entry.law->EvalFirstDeriv(t1) * derivativeFactor << "\n";
  }
  out << "\n"
      << "  Orientation de la courbe : " << _CurveOrientation << " et du peigne : " << _Orientation
      << "\n";
  // Passing the limits explicitly brings in the short-range test of GetAngularDeviation, so a comb
  // of almost no length reports the threshold without being sampled.
  out << "  Deformation angulaire max : " << GetAngularDeviation(&_Limits) << "\n";
}

// Limits and points are divided by the scale, law derivatives multiplied by it.
void QelFrFComb::Dump() const {
  // The same scale goes to both helpers, so the printed limits and slopes refer to the same units.
  const double scale = QelToleranceOf(GetFactory()).GetScale();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  DumpPlacement(out, "     Dump  d'un QelFrFComb.", _Curve, scale);
  DumpLawsAndOrientations(out, scale);
  out << "*******************************************"
      << "\n";
}

}  // namespace galvorn
