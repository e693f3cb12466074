#include "galvorn/surface/editing/curve_skinning.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/interpolation.h"

namespace galvorn {
namespace {

/// The curves on one knot vector, each form's weights scaled where they stand apart. Weights
/// scaled by one factor leave a curve where it is, so the same curve can come with weights 1e8
/// times another's; interpolated across, the surface's weights would then span as much, which a
/// rational does not keep and the factory refuses ("weight"). Where the forms' weights together
/// span more than that, each form's are divided by their largest; otherwise they stay as given,
/// and so does the surface.
std::unique_ptr<QelFrFNurbsMultiForm> CurvesOnOneKnotVector(const QelNurbsCurve** curves,
                                                            int count) {
  auto multiForm = std::make_unique<QelFrFNurbsMultiForm>(curves, count);
  double* weights = multiForm->GetWeights();
  if (!weights) return multiForm;
  const int forms = multiForm->GetNumberOfForms();
  const int poles = multiForm->GetNumberOfCPsByForm();
  const auto [lowest, highest] = std::minmax_element(weights, weights + forms * poles);
  if (!(*highest > geometry_checks::kLargestWeightRatio * *lowest)) return multiForm;
  for (int f = 1; f <= forms; ++f) {
    double largest = 0.0;
    for (int j = 1; j <= poles; ++j) largest = std::max(largest, multiForm->GetOneWeight(j, f));
    if (!(largest > 0.0)) continue;  // the factory refuses such weights, as it would have
    for (int j = 1; j <= poles; ++j) {
      multiForm->SetOneWeight(j, f, multiForm->GetOneWeight(j, f) / largest);
    }
  }
  return multiForm;
}

class QelInterpolCrvToNurbsSurCx2 final : public QelInterpolCrvToNurbsSur {
 public:
  QelInterpolCrvToNurbsSurCx2(QelGeoFactory* factory, const QelNurbsCurve** curves, int count,
                              QelKnotVector* knots)
      : _Factory(factory), _MultiForm(CurvesOnOneKnotVector(curves, count)), _Knots(knots) {}

  void Run() override {
    _Result = nullptr;
    try {
      _Result = _MultiForm->InterpolToNurbsSurface(_Factory, _Knots, nullptr);
    } catch (const QelMathInputError& error) {
      _Result = WithWeightFactors(error);
    }
  }

  void SetCurves(const QelNurbsCurve** curves, const int& count, QelKnotVector* knots) override {
    _MultiForm = CurvesOnOneKnotVector(curves, count);
    _Knots = knots;
  }

  QelNurbsSurface* GetResult() override { return _Result; }

 private:
  /// The surface through the curves with each curve's weights scaled by its own factor, which
  /// leaves the curve where it is: rational curves whose weights, interpolated across as they
  /// are, fall to zero or below can still give a surface through them. Raises the first refusal
  /// when no factors keep the weights positive, or the interpolation refused another cause.
  QelNurbsSurface* WithWeightFactors(const QelMathInputError& refusal) const {
    if (QelNurbsSurface* surface =
            QelInterpolToNurbsSurfaceWithWeightFactors(*_MultiForm, _Factory, _Knots, nullptr))
      return surface;
    // The multiform names the cause; the operator's refusal keeps its own class and code.
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "QelInterpolCrvToNurbsSur",
                              refusal.GetNbParameters() >= 2 ? refusal.GetParameter(2) : "");
  }

  QelGeoFactory* _Factory;                           // not owned
  std::unique_ptr<QelFrFNurbsMultiForm> _MultiForm;  // the curves on one knot vector
  QelKnotVector* _Knots;                             // across the curves; not owned, may be null
  QelNurbsSurface* _Result = nullptr;                // the caller's once made
};

}  // namespace

void Remove(QelInterpolCrvToNurbsSur*& skinning) {
  delete skinning;
  skinning = nullptr;
}

QelInterpolCrvToNurbsSur* CreateInterpolCrvToNurbsSur(QelGeoFactory* factory,
                                                      const QelNurbsCurve** curves,
                                                      const int& count, QelKnotVector* knots,
                                                      QelSkillValue skill) {
  std::unique_ptr<QelInterpolCrvToNurbsSur> skinning;
  try {
    skinning = std::make_unique<QelInterpolCrvToNurbsSurCx2>(factory, curves, count, knots);
  } catch (const std::bad_alloc&) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "QelInterpolCrvToNurbsSur");
  }
  if (skill == QelSkillBasic) skinning->Run();
  return skinning.release();
}

}  // namespace galvorn
