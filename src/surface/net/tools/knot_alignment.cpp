/*
 * Refits a chain so that given parameters become knots, and measures how far the geometry moved.
 * RefitCCVOnParameters turns the chain into a multi-form, lets AlignKnotsOnParameters change its
 * knots, and builds the resulting chain from it. AlignKnotsOnParameters first moves or drops
 * existing knots near a parameter, then inserts a knot at the parameters that still have none.
 * MeasureRefitMove compares two forms at equal parameters.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/multiform/multiform.h"
#include "surface/net/tools/c2_pieces.h"

namespace galvorn {

void AlignKnotsOnParameters(QelGeoFactory* factory, QelFrFNurbsMultiForm*& multiForm, int n,
                            double* params, double distanceTolerance, double parameterTolerance,
                            bool moveNearKnots) {
  // Points are read on the geometry before the change.
  const QelFrFNurbsMultiForm copy(*multiForm);
  const QelKnotVector& knots = *copy.GetKnotVector();
  const int count = knots.GetNumberOfKnots();
  const int p = knots.GetDegree();
  const double* t = knots.GetKnots();
  const int* mult = knots.GetMultiplicities();
  // A knot of multiplicity p - 2 leaves continuity 2 there: for degree 5, multiplicity 3. A
  // dropped knot can raise this number below.
  std::vector<int> insertion(n, p - 2);
  // A gap of parameters: from the resolution the factory would have at scale 1. In a factory of
  // scale 1e3, 0.1 r² is a tenth of a unit, which moved a knot 0.06 away onto a crossing and the
  // refitted guide by a hundred resolutions.
  const double r = factory->GetResolution(0) / factory->GetTolerance()->GetScale();
  const double epsilon = 0.1 * r * r;

  std::vector<double> values = {t[0]};
  std::vector<int> multiplicities = {mult[0]};
  // Two knots closer than epsilon to one parameter both move onto it: they become one knot, of
  // the larger multiplicity, as a knot dropped beside a crossing does.
  const auto keep = [&values, &multiplicities](double value, int multiplicity) {
    // Exact equality is enough, because knots moved onto one parameter receive the same params[j].
    if (value == values.back()) {
      multiplicities.back() = std::max(multiplicities.back(), multiplicity);
    } else {
      values.push_back(value);
      multiplicities.push_back(multiplicity);
    }
  };
  int carried = 0;  // the largest multiplicity of the knots dropped since the last kept
  // The two end knots are kept apart from this loop, so the range of the form does not change.
  for (int i = 1; i + 1 < count; ++i) {
    const QelMathPoint point = copy.EvalPoint(t[i]);
    const QelMathPoint previous = copy.EvalPoint(t[i - 1]);
    const QelMathPoint next = copy.EvalPoint(t[i + 1]);
    double value = t[i];
    bool dropped = false;
    for (int j = 0; j < n; ++j) {
      // The clamp writes into the caller's array, so the insertions below and the caller both see
      // the parameter brought into the range.
      params[j] = std::clamp(params[j], t[0], t[count - 1]);
      if (std::fabs(t[i] - params[j]) < epsilon) {
        value = params[j];
        break;
      }
      const QelMathPoint atParam = copy.EvalPoint(params[j]);
      if (point.DistanceTo(atParam) < distanceTolerance &&
          std::fabs(t[i] - params[j]) < parameterTolerance) {
        // The knot lies near the parameter in space and in parameter, and a neighbouring knot is
        // within the distance tolerance too, so the span between them is tiny. The knot is dropped
        // rather than moved.
        if (point.DistanceTo(previous) <= distanceTolerance ||
            point.DistanceTo(next) <= distanceTolerance) {
          dropped = true;
          carried = std::max(carried, mult[i]);
          insertion[j] = std::max(insertion[j], mult[i]);
        } else if (moveNearKnots) {
          value = params[j];
        }
        break;
      }
    }
    if (dropped) continue;
    // The next kept knot takes over the largest multiplicity dropped before it, so no lower
    // continuity is lost: a dropped 4 followed by a knot of 3 gives 4.
    keep(value, std::max(mult[i], carried));
    carried = 0;
  }
  keep(t[count - 1], std::max(mult[count - 1], carried));

  // The optional lets the vector be built inside the try block and still be used after it.
  std::optional<QelKnotVector> aligned;
  try {
    aligned.emplace(p, knots.IsPeriodic() ? 1 : 0, static_cast<int>(values.size()), values.data(),
                    multiplicities.data(), factory->GetTolerance());
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " Error In QelKnotVector " << '\n';
    throw;
  }
  multiForm->ChangeKnotVector(*aligned, 0, 0);
  for (int j = 0; j < n; ++j) {
    // The test runs on the new knots, after the moves and drops; a parameter that already has one
    // within tolerance gets no second knot beside it.
    const bool met = std::any_of(values.begin(), values.end(), [&](double value) {
      return std::fabs(value - params[j]) < parameterTolerance;
    });
    if (!met) multiForm->KnotInsertion(params[j], insertion[j], 0.0);
  }
}

void RefitCCVOnParameters(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          double distanceTolerance, double parameterTolerance, int n,
                          double* params, QelFrFCompositeCurve* ccv,
                          QelFrFCompositeCurve*& result) {
  // Without parameters there is no knot to align, so the chain is built directly from ccv and
  // skips the refit.
  if (!params) {
    result = CreateCompositeCurve(ccv);
    result->SetSoftwareConfiguration(configuration);
    return;
  }
  QelFrFNurbsMultiForm* multiForm = ChainMultiForm(factory, configuration, ccv);
  // Ownership is tied to the pointer as it is now, so AlignKnotsOnParameters must change the form
  // in place and not replace it, although it takes the pointer by reference.
  const std::unique_ptr<QelFrFNurbsMultiForm> owned(multiForm);
  AlignKnotsOnParameters(factory, multiForm, n, params, distanceTolerance, parameterTolerance);
  result = C2PiecesChain(factory, configuration, *multiForm, nullptr, false);
}

RefitMove MeasureRefitMove(const QelFrFNurbsMultiForm& before, const QelFrFNurbsMultiForm& after,
                           int n, const double* params) {
  constexpr int kSamplesPerSpan = 32;
  std::vector<double> knots;
  for (const QelFrFNurbsMultiForm* form : {&before, &after}) {
    const QelKnotVector& vector = *form->GetKnotVector();
    knots.insert(knots.end(), vector.GetKnots(), vector.GetKnots() + vector.GetNumberOfKnots());
  }
  // The knots of both forms are merged so that a span of either one is covered: 0, 0.4, 1 and 0,
  // 0.5, 1 give three spans, each sampled at 33 points with both ends included.
  std::sort(knots.begin(), knots.end());
  knots.erase(std::unique(knots.begin(), knots.end()), knots.end());
  // This is the displacement at one parameter, not the distance between the shapes: a form that
  // merely slides along itself also counts as moved.
  const auto gap = [&](double t) { return before.EvalPoint(t).DistanceTo(after.EvalPoint(t)); };
  RefitMove move;
  for (size_t k = 0; k + 1 < knots.size(); ++k) {
    for (int s = 0; s <= kSamplesPerSpan; ++s) {
      move.anywhere =
          std::max(move.anywhere, gap(knots[k] + (knots[k + 1] - knots[k]) * s / kSamplesPerSpan));
    }
  }
  for (int j = 0; j < n; ++j) move.atParameters = std::max(move.atParameters, gap(params[j]));
  // The given parameters may fall between samples, so they are folded in to keep anywhere at least
  // as large as atParameters.
  move.anywhere = std::max(move.anywhere, move.atParameters);
  return move;
}

}  // namespace galvorn
