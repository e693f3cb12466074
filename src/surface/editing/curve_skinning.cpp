#include "galvorn/surface/editing/curve_skinning.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// Why the multiform made no surface through its forms, in the order in which it tests them; the
/// weights come last, since only the interpolation across the forms shows them below zero.
std::string WhyNoSurface(const QelMathNurbsMultiForm& forms, const QelKnotVector* knots) {
  const int count = forms.GetNumberOfForms();
  if (count < 2) return "fewer than two curves on one knot vector: " + std::to_string(count);
  const int poles = forms.GetNumberOfCPsByForm();
  const bool byGreville =
      knots && !knots->IsPeriodic() && knots->GetNumberOfControlPoints() == count;
  if (knots && !byGreville && knots->GetNumberOfKnots() != count) {
    return "the knots across, " + std::to_string(knots->GetNumberOfKnots()) + " with " +
           std::to_string(knots->GetNumberOfControlPoints()) + " poles, fit neither the " +
           std::to_string(count) + " curves as poles nor as parameters";
  }
  if (!knots) {
    const double zero = forms.GetTolerance()->GetZeroLength();
    for (int form = 2; form <= count; ++form) {
      double chord = 0;
      for (int pole = 1; pole <= poles; ++pole) {
        chord += forms.GetOneControlPoint(pole, form)
                     .DistanceTo(forms.GetOneControlPoint(pole, form - 1));
      }
      if (!(chord > zero)) {
        return "curves " + std::to_string(form - 1) + " and " + std::to_string(form) +
               " coincide: no parameter across between them";
      }
    }
  }
  if (!forms.IsRational()) return "a value interpolated across the curves is not finite";
  const double* weights = forms.GetWeights();
  const auto [lowest, highest] = std::minmax_element(weights, weights + forms.GetNumberOfCPs());
  char text[200];
  std::snprintf(text, sizeof text,
                "the weights of the curves, from %.3g to %.3g (ratio %.3g), interpolated across "
                "them fall to zero or below, so no rational surface passes through them",
                *lowest, *highest, *highest / *lowest);
  return text;
}

class QelInterpolCrvToNurbsSurCx2 final : public QelInterpolCrvToNurbsSur {
 public:
  QelInterpolCrvToNurbsSurCx2(QelGeoFactory* factory, const QelNurbsCurve** curves, int count,
                              QelKnotVector* knots)
      : _Factory(factory),
        _MultiForm(std::make_unique<QelFrFNurbsMultiForm>(curves, count)),
        _Knots(knots) {}

  void Run() override {
    _Result = _MultiForm->InterpolToNurbsSurface(_Factory, _Knots, nullptr);
    // The multiform answers no surface, and no error, for what it cannot interpolate: a null
    // result after a run would read as a success to the caller.
    if (!_Result) {
      throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "QelInterpolCrvToNurbsSur",
                                WhyNoSurface(*_MultiForm, _Knots));
    }
  }

  void SetCurves(const QelNurbsCurve** curves, const int& count, QelKnotVector* knots) override {
    _MultiForm = std::make_unique<QelFrFNurbsMultiForm>(curves, count);
    _Knots = knots;
  }

  QelNurbsSurface* GetResult() override { return _Result; }

 private:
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
