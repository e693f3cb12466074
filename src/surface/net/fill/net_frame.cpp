#include "galvorn/surface/net/net_frame.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "surface/net/fill/coupled_frame.h"

namespace galvorn {

namespace {

/// The frame of one curve of a net, coupled to all of them.
class QelFrFNetMFCx2 final : public QelFrFNetMF {
 public:
  QelFrFNetMFCx2(QelGeoFactory* factory, int n, QelFrFCompositeCurve** curves, int index,
                 QelMovingFrameType type)
      : _Factory(factory), _NbCurves(n), _Index(index), _Curves(curves), _Type(type) {
    // The frames driven by the coupling follow the chord between its first two curves: of one
    // curve they would answer three equal axes.
    const bool coupled =
        type == QelMovingFrameOrthoCrvCrv || type == QelMovingFramePseudoOrthoCrvCrv;
    const bool usable = curves && index >= 1 && index <= n && (!coupled || n >= 2) &&
                        std::all_of(curves, curves + n, [](auto* curve) { return curve; });
    _Status = usable ? 0 : 1;
  }
  ~QelFrFNetMFCx2() override {
    if (_Frame) Remove(_Frame);
    if (_Coupling) Remove(_Coupling);
  }

  void Run() override;
  void SetReferenceDirection(const double* direction) override {
    if (direction != nullptr)
      QelRequireFinite(QelMathVector(direction), "direction", QelInputErrorClass::kOperator);
    _ReferenceDirection.emplace(direction);
  }
  void SetPlaneDirection(const double* direction) override {
    if (direction != nullptr)
      QelRequireFinite(QelMathVector(direction), "direction", QelInputErrorClass::kOperator);
    _PlaneDirection.emplace(direction);
  }
  double GetCouplingParameter(const QelFrFCCvParam& position) override;
  QelFrFMovingFrame* GetMovingFrame() override { return _Frame; }

 private:
  QelGeoFactory* _Factory;  // not owned
  int _NbCurves;
  int _NbArcs = 0;
  int _Index;  // from 1
  int _Status;
  std::vector<double> _Breakpoints;  // the coupling reads them while it lives
  QelFrFCompositeCurve** _Curves;    // not owned
  QelMovingFrameType _Type;
  QelFrFCoupling* _Coupling = nullptr;  // owned
  QelFrFMovingFrame* _Frame = nullptr;  // owned
  std::optional<QelMathDirection> _ReferenceDirection;
  std::optional<QelMathDirection> _PlaneDirection;
};

void QelFrFNetMFCx2::Run() {
  if (_Status != 0 || _Coupling) return;
  const QelFrFCompositeCurve& chain = *_Curves[_Index - 1];
  _NbArcs = chain.GetNumberOfCurves();
  _Breakpoints = ChainedBreakpoints(chain);

  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  const double nullThreshold = tolerance.GetScale() * tolerance.GetZeroRatio();

  // The creations take their factory from an owner without configuration.
  QelFrFObject owner(_Factory, nullptr);
  _Coupling = CreateCCVParametricCoupling(owner, _Curves, _NbCurves, _NbArcs, _Breakpoints.data(),
                                          nullThreshold);
  _Frame = CreateCoupledNetFrame(owner, _Type, &chain, _Coupling,
                                 _PlaneDirection ? &*_PlaneDirection : nullptr, _Index,
                                 _ReferenceDirection ? &*_ReferenceDirection : nullptr);
  if (!_Frame) _Status = 1;
}

double QelFrFNetMFCx2::GetCouplingParameter(const QelFrFCCvParam& position) {
  // An object that built no frame, a type outside 1 to 5 among them, answers nothing.
  if (!_Coupling || _Status != 0) return 0.0;
  double w = 0.0;
  _Coupling->GetCouplingParam(_Index - 1, position.GetCurveIndex(), position.GetCrvParam(), w);
  return w;
}

}  // namespace

QelFrFNetMF* QelFrFCreateNetMF(QelGeoFactory* factory, int n, QelFrFCompositeCurve** curves,
                               int index, QelMovingFrameType type) {
  return new QelFrFNetMFCx2(factory, n, curves, index, type);
}

}  // namespace galvorn
