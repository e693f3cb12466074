/*
 * Computes how far a position lies between two neighbouring sections and blends their control
 * points by that share. The abscissa comes from the mapping law, a weight selects the law that
 * turns it into a mixing value, and the blend is linear in that value. All of it reads the
 * interval currently set in the shared fill data.
 */
#include <cmath>

#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/surface/net/net_fill.h"
#include "surface/net/fill/fill_data.h"

namespace galvorn {

namespace {

// Gives 0 at the previous parameter and 1 at the next, unclamped outside: between 2 and 6, t = 3
// gives 0.25. The two parameters must differ.
double ParametricAbscissa(const NetFillData::MixingInterval& interval, double t) {
  return (t - interval.previousParameter) / (interval.nextParameter - interval.previousParameter);
}

}  // namespace

double ComputeMixingAbscissa(const NetFillData& data, double t, int rank) {
  const NetFillData::MixingInterval& interval = data.interval;
  switch (data.mappingLaw) {
    case 0:
      return ParametricAbscissa(interval, t);
    case 1: {
      const QelCrvParamReference* reference = data.referenceCurve->GetParamReference();
      const double length = data.arcLength->GetLengthFromParams(
          QelCrvParam(interval.previousParameter, reference), QelCrvParam(t, reference));
      return std::abs(length) / interval.length;
    }
    case 2: {
      // Each rank holds one point per guide, so with 3 guides rank 2 reads entries 6 and 8, the
      // first and last guide.
      const QelMathPoint& first = data.guideEvaluations[rank * data.nbGuides];
      const QelMathPoint& last = data.guideEvaluations[rank * data.nbGuides + data.nbGuides - 1];
      const double d1 = interval.previousChord;
      const double d2 = interval.nextChord;
      // Chords of nearly equal length would make the division below blow up, so the parameter
      // decides instead. With chords 10 and 14, a current chord of 11 gives 0.25.
      if (std::abs(d1 - d2) < data.parameterThreshold) return ParametricAbscissa(interval, t);
      return (first.DistanceTo(last) - d1) / (d2 - d1);
    }
    default:
      return 0.0;
  }
}

// `k` counts from 1. Without weights, or without the law that the weight asks for, the value is 0.
double ComputeMixingValue(const NetFillData& data, int k, double t, int rank) {
  const int weight = data.weights ? data.weights[k - 1] : 0;
  if (weight == 1 && data.linearLaw)
    return data.linearLaw->Eval(ComputeMixingAbscissa(data, t, rank));
  if (weight == 2 && data.sTypeLaw) {
    const double v = data.sTypeLaw->Eval(ComputeMixingAbscissa(data, t, rank));
    return v * v * v;
  }
  return 0.0;
}

// `m` = 0 gives the previous section and 1 the next; values outside that range extrapolate.
void BlendSections(const NetFillData& data, const QelMathPoint* previous, const QelMathPoint* next,
                   double m, QelMathPoint* result) {
  for (int iV = 0; iV < data.countV; ++iV) {
    result[iV] = previous[iV] + m * (next[iV] - previous[iV]);
  }
}

}  // namespace galvorn
