#include "galvorn/surface/editing/curve_skinning.h"

#include <memory>
#include <new>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {
namespace {

class QelInterpolCrvToNurbsSurCx2 final : public QelInterpolCrvToNurbsSur {
 public:
  QelInterpolCrvToNurbsSurCx2(QelGeoFactory* factory, const QelNurbsCurve** curves, int count,
                              QelKnotVector* knots)
      : _Factory(factory),
        _MultiForm(std::make_unique<QelFrFNurbsMultiForm>(curves, count)),
        _Knots(knots) {}

  void Run() override {
    _Result = nullptr;
    try {
      _Result = _MultiForm->InterpolToNurbsSurface(_Factory, _Knots, nullptr);
    } catch (const QelMathInputError& error) {
      // The multiform names the cause; the operator's refusal keeps its own class and code.
      throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, "QelInterpolCrvToNurbsSur",
                                error.GetNbParameters() >= 2 ? error.GetParameter(2) : "");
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
