/*
 * Counts the forms of a NURBS multiform that have a cusp or bend more sharply than a given radius.
 * AddDiagnosticTypeToCheck sets the radius, and RunCheck then examines the forms one by one. Each
 * span is sampled for its tangent and curvature, and when a radius is set a local search climbs
 * from the sharpest sample to catch a peak between samples.
 */
#include "galvorn/platform/analysis/nurbs_quality.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/multiform.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

/// Samples per span: this many per degree, plus the ends.
constexpr int kSamplesPerDegree = 8;
/// Halvings of the step when the sharpest sample is refined.
constexpr int kRefinementSteps = 50;

struct Jet {
  QelMathVector d1, d2;
};

class FormCheck {
 public:
  // The radius becomes a curvature limit: 4 allows curvatures up to 0.25. A radius of 0 gives a
  // limit of 0, which switches the curvature test off and leaves the cusp test.
  FormCheck(const QelMathNurbsMultiForm& multiform, int form, double radius)
      : _Multiform(multiform), _Form(form), _LeastCurvature(radius > 0 ? 1 / radius : 0) {}

  /// Whether some span has a cusp or too sharp a bend.
  bool Fails() const {
    const QelKnotVector& knots = *_Multiform.GetKnotVector();
    for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
      const double length = knots.GetKnotValue(arc + 1) - knots.GetKnotValue(arc);
      // Repeated knots make arcs of no length, which have nothing to sample.
      if (length > 0 && SpanFails(arc, length)) return true;
    }
    return false;
  }

 private:
  Jet At(int arc, double local) const {
    // Three vectors in a row: the point, then the first derivative at 3 and the second at 6.
    // `local` runs from 0 at the arc's start to its length.
    double out[9];
    _Multiform.EvalDerivatives(arc, local, 2, out, _Form);
    return {QelMathVector(out + 3), QelMathVector(out + 6)};
  }

  double CurvatureAt(int arc, double local) const {
    const Jet jet = At(arc, local);
    return Curvature(jet.d1, jet.d2);
  }

  bool SpanFails(int arc, double length) const {
    // Degree 3 gives 24 steps, hence 25 samples; degree 0 is treated as 1 to keep the step finite.
    const int count = kSamplesPerDegree * std::max(1, _Multiform.GetDegree());
    const double step = length / count;
    QelMathVector previous;
    double sharpest = -1, sharpestAt = 0;
    for (int k = 0; k <= count; ++k) {
      // The last sample takes the exact length, since count * step may round past the end of the
      // span.
      const double local = k == count ? length : k * step;
      const Jet jet = At(arc, local);
      // A tangent that turns back between samples, or that vanishes, marks a cusp.
      if (jet.d1.SquareNorm() == 0 || (k > 0 && jet.d1.Dot(previous) < 0)) return true;
      previous = jet.d1;
      const double curvature = Curvature(jet.d1, jet.d2);
      // Written as a negation so that a NaN curvature fails too. A curvature equal to the limit
      // passes.
      if (_LeastCurvature > 0 && !(curvature <= _LeastCurvature)) return true;
      // Starting from -1 lets even a flat span record a sample.
      if (curvature > sharpest) {
        sharpest = curvature;
        sharpestAt = local;
      }
    }
    return _LeastCurvature > 0 && Refine(arc, length, sharpestAt, sharpest, step);
  }

  /// Climbs from the sharpest sample, halving the step when neither side is sharper.
  bool Refine(int arc, double length, double at, double curvature, double step) const {
    for (int k = 0; k < kRefinementSteps && step > 0; ++k) {
      bool rose = false;
      // Both places are worked out from `at` before the loop moves it, so a rise on the left does
      // not shift the trial on the right. Clamping keeps them on the span.
      for (const double next : {std::max(0.0, at - step), std::min(length, at + step)}) {
        const double trial = CurvatureAt(arc, next);
        if (trial > curvature) {
          curvature = trial;
          at = next;
          rose = true;
        }
      }
      // Passing the limit settles the matter; the top itself is not needed.
      if (curvature > _LeastCurvature) return true;
      if (!rose) step /= 2;
    }
    return false;
  }

  const QelMathNurbsMultiForm& _Multiform;
  int _Form;
  double _LeastCurvature;
};

}  // namespace

QelNurbsQuality::QelNurbsQuality(const QelGeoFactory* /*factory*/,
                                 const QelMathNurbsMultiForm* multiform)
    : _Multiform(RequireInput(multiform, "multiform")) {}

void QelNurbsQuality::AddDiagnosticTypeToCheck(int type, int /*severity*/, double radius,
                                               int /*mode*/) {
  // Other diagnostics are refused rather than ignored.
  QelMathRequire(type == kCurvatureRadius, "diagnostic type", [&] {
    return QelDescribeValue("%d is not %d, the radius of curvature", type, int(kCurvatureRadius));
  });
  QelRequireAtLeast(radius, 0, "radius", QelInputErrorClass::kMath);
  // The largest radius is the strictest: after 2 and then 5, the check uses 5 and fails curvatures
  // above 0.2.
  _Radius = std::max(_Radius, radius);
}

int QelNurbsQuality::RunCheck() {
  _ErrorCount = 0;
  // A negative radius means that no check was asked for, whereas 0 asks for cusps alone.
  if (_Radius < 0 || _Multiform->IsEmpty()) return 0;
  for (int form = 1; form <= _Multiform->GetNumberOfForms(); ++form) {
    // A form counts once, however many of its spans fail.
    if (FormCheck(*_Multiform, form, _Radius).Fails()) ++_ErrorCount;
  }
  return _ErrorCount;
}

}  // namespace galvorn
