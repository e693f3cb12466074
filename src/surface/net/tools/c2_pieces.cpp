/*
 * Converts chains of curves to multiforms, cuts these into C2 pieces and measures how far such a
 * change moved a chain. ChainMultiForm is the common entry: the splitting, the counting of breaks,
 * the refit tolerances and the chain-to-chain distance all start from its result and delete it
 * when done. C2PiecesChain turns a multiform back into a chain, taking support sides from a model
 * chain, so the old chain must live until the new one is built; only then does RetireChain release
 * it. The distance functions each look one way, and ChainDeviation and ConversionDeviation take
 * the larger of both ways.
 */
#include "surface/net/tools/c2_pieces.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {

QelFrFNurbsMultiForm* ChainMultiForm(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration,
                                     QelFrFCompositeCurve* chain) {
  QelFrFNurbsMultiForm* multiForm =
      QelFrFConvertCCVToNurbsMultiForm(factory, configuration, chain).GetResult();
  if (!multiForm) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation,
                           "QelFrFConvertCCVToNurbsMultiForm");
  }
  return multiForm;
}

// An empty chain passes, and a null curve fails because the cast gives null.
bool IsNurbsChain(const QelFrFCompositeCurve& chain) {
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    if (!dynamic_cast<const QelNurbsCurve*>(chain.GetCurve(c))) return false;
  }
  return true;
}

bool IsRationalNurbsChain(const QelFrFCompositeCurve& chain) {
  if (!IsNurbsChain(chain)) return false;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    // The static cast relies on the check above, which has already proved the kind of each curve.
    if (static_cast<const QelNurbsCurve*>(chain.GetCurve(c))->IsRational()) return true;
  }
  return false;
}

// The comparison is exact, without a tolerance, so a pole moved by one rounding makes the chains
// differ. Support sides are not compared.
bool IsSameNurbsChain(const QelFrFCompositeCurve& a, const QelFrFCompositeCurve& b) {
  if (a.GetNumberOfCurves() != b.GetNumberOfCurves()) return false;
  for (int c = 0; c < a.GetNumberOfCurves(); ++c) {
    const auto* first = dynamic_cast<const QelNurbsCurve*>(a.GetCurve(c));
    const auto* second = dynamic_cast<const QelNurbsCurve*>(b.GetCurve(c));
    if (!first || !second || first->IsRational() != second->IsRational()) return false;
    if (!(*first->GetKnotVector() == *second->GetKnotVector())) return false;
    const QelCrvLimits limitsA = a.GetCurveLimits(c);
    const QelCrvLimits limitsB = b.GetCurveLimits(c);
    if (limitsA.GetLowValue() != limitsB.GetLowValue() ||
        limitsA.GetHighValue() != limitsB.GetHighValue() ||
        a.GetOrientation(c) != b.GetOrientation(c)) {
      return false;
    }
    // The bound comes from the first curve alone, so the loop counts on equal knot vectors giving
    // equal numbers of poles.
    for (int k = 1; k <= first->GetNumberOfControlPoints(); ++k) {
      const QelMathPoint& p = first->GetOneControlPoint(k);
      const QelMathPoint& q = second->GetOneControlPoint(k);
      if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) return false;
      if (first->GetOneWeight(k) != second->GetOneWeight(k)) return false;
    }
  }
  return true;
}

double LargestDistanceFromChain(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                const QelFrFCompositeCurve* from, const QelFrFCompositeCurve* to) {
  const auto asCurve = [&](const QelFrFCompositeCurve* chain) {
    const std::unique_ptr<QelFrFNurbsMultiForm> form(
        ChainMultiForm(factory, configuration, const_cast<QelFrFCompositeCurve*>(chain)));
    return QelTemporary<QelNurbsCurve>(form->ConvertToNurbsCurve(factory));
  };
  const QelTemporary<QelNurbsCurve> a = asCurve(from);
  const QelTemporary<QelNurbsCurve> b = asCurve(to);
  return QelLargestDistance(factory, configuration, *a.Get(), a->GetLimits(), *b.Get());
}

// One way is not enough: if the first chain is the segment from 0 to 1 and the second runs from 0
// to 3 on the same line, the first way gives 0 and the way back 2, so the result is 2.
double ChainDeviation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelFrFCompositeCurve* first, const QelFrFCompositeCurve* second) {
  return std::max(LargestDistanceFromChain(factory, configuration, first, second),
                  LargestDistanceFromChain(factory, configuration, second, first));
}

namespace {

/// The largest distance from `from` within `limits` to the nearest of the curves of `chain`, each
/// within its own limits in the chain.
double LargestDistanceToNearestCurve(QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, const QelCurve& from,
                                     const QelCrvLimits& limits,
                                     const QelFrFCompositeCurve& chain) {
  // A chain without curves leaves this value as the answer, so it reads as infinitely far rather
  // than as touching.
  double nearest = QeldoubleMax;
  for (int k = 0; k < chain.GetNumberOfCurves(); ++k) {
    QelCurve* curve = chain.GetCurve(k);
    const QelCrvLimits own = curve->GetLimits();
    // The limits are changed on the chain's own curve, not on a copy. The guard puts them back at
    // the end of each turn, also when the measure throws; without it the curve would stay trimmed
    // for its other users.
    curve->SetLimits(chain.GetCurveLimits(k));
    const QelScopeExit restore([&] { curve->SetLimits(own); });
    nearest = std::min(nearest, QelLargestDistance(factory, configuration, from, limits, *curve));
  }
  return nearest;
}

}  // namespace

// The bound can exceed the true distance. If one curve runs from 0 to 2 and the other chain covers
// it with two curves, 0 to 1 and 1 to 2, each of these leaves a far end at distance 1, so the
// result is 1 although the chains coincide. An empty first chain gives 0.
double LargestDistanceToCurvesOf(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 const QelFrFCompositeCurve& from, const QelFrFCompositeCurve& to) {
  double largest = 0.0;
  for (int c = 0; c < from.GetNumberOfCurves(); ++c) {
    largest =
        std::max(largest, LargestDistanceToNearestCurve(factory, configuration, *from.GetCurve(c),
                                                        from.GetCurveLimits(c), to));
  }
  return largest;
}

double ConversionDeviation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelFrFCompositeCurve* input, const QelFrFCompositeCurve* converted) {
  if (IsNurbsChain(*input)) {
    return IsSameNurbsChain(*input, *converted)
               ? 0.0
               : ChainDeviation(factory, configuration, input, converted);
  }
  return std::max(LargestDistanceToCurvesOf(factory, configuration, *input, *converted),
                  LargestDistanceToCurvesOf(factory, configuration, *converted, *input));
}

namespace {

/// The curve of the model that holds the parameter of the multiform, whose range [first, last] is
/// an affine image of the model's curve spans laid end to end.
int HoldingCurve(const QelFrFCompositeCurve& model, double middle, double first, double last) {
  const int k = model.GetNumberOfCurves();
  if (k <= 1 || last <= first) return 0;
  std::vector<double> ends(k);
  double total = 0.0;
  for (int i = 0; i < k; ++i) {
    const QelCrvLimits limits = model.GetCurveLimits(i);
    total += std::fabs(limits.GetHigh().GetParam() - limits.GetLow().GetParam());
    ends[i] = total;
  }
  // Carries the parameter onto the summed spans. With spans of 1 and 3 and a range of [0, 2], the
  // middle 1 becomes 1 / 2 * 4 = 2; the ends are 1 and 4, so the second curve holds it.
  const double along = (middle - first) / (last - first) * total;
  for (int i = 0; i < k; ++i) {
    // The strict test gives a parameter on a joint to the curve that follows; one at the very end
    // falls through to the last curve.
    if (along < ends[i]) return i;
  }
  return k - 1;
}

}  // namespace

QelFrFCompositeCurve* C2PiecesChain(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    const QelFrFNurbsMultiForm& multiForm,
                                    const QelFrFCompositeCurve* model, bool orientationsOfModel,
                                    int* pieceCount) {
  int count = 0;
  QelNurbsCurve** pieces = multiForm.ConvertToC2NurbsCurves(factory, count, 0.0);
  // Frees only the array. The curves themselves pass to the chain below.
  const std::unique_ptr<QelNurbsCurve*[]> owned(pieces);
  const double first = multiForm.GetKnotVector()->GetFirstKnot();
  const double last = multiForm.GetKnotVector()->GetLastKnot();
  std::vector<QelCurve*> curves(count);
  std::vector<QelCrvLimits> limits(count);
  std::vector<int> orientations(count, 1);
  std::vector<int> sides(count, 1);
  const int modelCount = model ? model->GetNumberOfCurves() : 0;
  for (int i = 0; i < count; ++i) {
    curves[i] = pieces[i];
    limits[i] = pieces[i]->GetLimits();
    if (!model || modelCount == 0) continue;
    // Pieces beyond the model's curves take the last one: with 2 model curves, pieces 0 to 3 use
    // 0, 1, 1, 1.
    const int same = std::min(i, modelCount - 1);
    if (orientationsOfModel) {
      orientations[i] = model->GetOrientation(same);
      sides[i] = model->GetSupportSide(same);
    } else {
      const double middle = 0.5 * (limits[i].GetLow().GetParam() + limits[i].GetHigh().GetParam());
      sides[i] = model->GetSupportSide(HoldingCurve(*model, middle, first, last));
    }
  }
  QelFrFCompositeCurve* chain =
      CreateCompositeCurve(count, curves.data(), limits.data(), orientations.data(), sides.data());
  chain->SetSoftwareConfiguration(configuration);
  chain->SetFactory(factory);
  chain->SetRemoveCurvesOnRelease(1);
  if (pieceCount) *pieceCount = count;
  return chain;
}

// The old chain goes with its curves, so the replacement must not share any of them.
void RetireChain(QelGeoFactory* factory, QelFrFCompositeCurve*& chain,
                 QelFrFCompositeCurve* replacement) {
  ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
  chain = replacement;
}

void HasC2Breaks(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                 QelFrFCompositeCurve** ccvs, int& result) {
  result = 0;
  for (int c = 0; c < n; ++c) {
    const std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
        ChainMultiForm(factory, configuration, ccvs[c]));
    int count = 0;
    const std::unique_ptr<QelNurbsCurve*[]> pieces(
        multiForm->ConvertToC2NurbsCurves(factory, count, 0.0));
    // The pieces are made only to be counted, so they leave the factory at once; the cut uses the
    // same 0.0 as C2PiecesChain, so both count alike.
    for (int i = 0; i < count; ++i) factory->Remove(pieces[i]);
    if (count != ccvs[c]->GetNumberOfCurves()) result = 1;
  }
}

void SplitCCVInC2Pieces(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        QelFrFCompositeCurve*& ccv) {
  const int k = ccv->GetNumberOfCurves();
  if (k < 1) return;
  const std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
      ChainMultiForm(factory, configuration, ccv));
  // Must come before the cut, because the pieces take their limits from the multiform: a chain of
  // 3 curves gives pieces that together span [0, 3].
  multiForm->ChangeParametricSpace(0.0, k);
  QelFrFCompositeCurve* pieces = C2PiecesChain(factory, configuration, *multiForm, ccv, false);
  RetireChain(factory, ccv, pieces);
}

void ComputeRefitTolerances(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelFrFCompositeCurve* ccv, double& parameterTolerance,
                            double& lengthTolerance) {
  const std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
      ChainMultiForm(factory, configuration, ccv));
  const QelKnotVector& knots = *multiForm->GetKnotVector();
  // With 5 distinct knots there are 4 arcs and the divisor is 200, so a range of [0, 4] gives a
  // tolerance of 0.02 and a length of 100 gives 0.5.
  const double divisor = 50.0 * (knots.GetNumberOfKnots() - 1);
  parameterTolerance = (knots.GetLastKnot() - knots.GetFirstKnot()) / divisor;
  QelFrFCCvParam start;
  QelFrFCCvParam end;
  ccv->GetLimits(start, end);
  lengthTolerance = std::fabs(ccv->GetLength(start, end)) / divisor;
}

void SharpenJunctionKnots(int order, const QelFrFCompositeCurve* ccv,
                          QelFrFNurbsMultiForm*& multiForm) {
  const int k = ccv->GetNumberOfCurves();
  if (k <= 1 || !multiForm->GetKnotVector()) return;
  const QelKnotVector& knots = *multiForm->GetKnotVector();
  const int p = knots.GetDegree();
  // The values are copied out first because the removals and insertions below change the knot
  // vector that is being read here.
  std::vector<double> junctions;
  for (int i = 2; i < knots.GetNumberOfKnots(); ++i) {
    if (knots.GetKnotMultiplicity(i) >= p - 1) junctions.push_back(knots.GetKnotValue(i));
  }
  // Unless the strong interior knots number exactly one per joint, they cannot be matched to the
  // joints and the multiform stays as it is. A cubic from 3 curves needs exactly 2 interior knots
  // of multiplicity 2 or more.
  if (static_cast<int>(junctions.size()) != k - 1 || order <= 0) return;
  for (double t : junctions) {
    multiForm->NaturalKnotRemoval(t, p < 3 ? 1 : order);
    // Insertion follows the removal so that the knot ends at full multiplicity p; in the other
    // order the removal would lower it again.
    multiForm->KnotInsertion(t, p, 0.0);
  }
}

}  // namespace galvorn
