/*
 * Presents each coordinate of a curve as a function of one variable, for numeric code that knows
 * nothing of curves. Each view keeps a pointer to the curve and evaluates it anew on every call,
 * so it follows later changes. A view takes either the global parameter or, when an arc is given,
 * the distance from the start of that arc.
 */
#include "platform/geometry/curves/coordinate_view.h"

#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/interval.h"
#include "platform/geometry/curves/arcs.h"

namespace galvorn::curves {
namespace {

/// One coordinate of a curve, as a function.
class CoordinateView final : public QelMathFunctionX {
 public:
  CoordinateView(const QelCurve& curve, CoordinateSpace space, int coordinate,
                 std::optional<int> arc)
      : _Curve(&curve), _Space(space), _Coordinate(coordinate), _Arc(arc) {}

  double Eval(const double& x) const override { return EvalOrders(x, 0)[0]; }
  double EvalFirstDeriv(const double& x) const override { return EvalOrders(x, 1)[1]; }
  double EvalSecondDeriv(const double& x) const override { return EvalOrders(x, 2)[2]; }
  double EvalThirdDeriv(const double& x) const override { return EvalOrders(x, 3)[3]; }

  void Eval(double x, int mask, double* f, double* df, double* d2f) const override {
    // One evaluation at the highest order asked for serves all outputs. A mask with value and
    // second derivative gives order 2, and the first derivative is then left unwritten.
    const int order = mask & kEvalSecondDeriv ? 2 : mask & kEvalFirstDeriv ? 1 : 0;
    const std::array<double, 4> values = EvalOrders(x, order);
    if (f && (mask & kEvalValue)) *f = values[0];
    if (df && (mask & kEvalFirstDeriv)) *df = values[1];
    if (d2f && (mask & kEvalSecondDeriv)) *d2f = values[2];
  }

  bool IsOption(int) const override { return true; }

  void GetBreakParameters(const QelMathInterval& interval,
                          std::vector<double>& breaks) const override {
    // A view of one arc has no knot inside it. Otherwise every piece but the first starts at an
    // inner knot, so an interval over three arcs adds two breaks.
    if (_Arc) return;
    const auto pieces = _Curve->SplitAtKnots({interval.GetStart(), interval.GetEnd()});
    for (std::size_t i = 1; i < pieces.size(); ++i) breaks.push_back(pieces[i].GetLowValue());
  }

  // The copy refers to the same curve, which must outlive it unless it is a private copy, whose
  // ownership the two then share.
  CoordinateView* Duplicate() const override { return new CoordinateView(*this); }

  CoordinateView* DeepDuplicate() const override {
    auto copy = std::make_unique<CoordinateView>(*this);
    // From here on the duplicate reads its own copy of the curve, so changing or deleting the
    // original has no effect on it.
    copy->_PrivateCopy = QelMakePrivateCopy(*_Curve);
    copy->_Curve = QelCast<QelCurve>(copy->_PrivateCopy.get());
    return copy.release();
  }

 private:
  std::array<double, 4> EvalOrders(double x, int order) const {
    // With an arc, x is added to its start: on an arc from 10 to 12, 0.5 evaluates at 10.5. Naming
    // the arc also settles which side counts at its end knots.
    const QelCrvParam param =
        _Arc ? QelCrvParam(*_Arc, x, _Curve->GetParamReference()) : _Curve->CreateParam(x);
    if (_Space == CoordinateSpace::kModel) {
      QelCrvDerivatives values;
      _Curve->EvalDerivatives(param, order, values);
      return Pick(values);
    }
    QelUVDerivatives values;
    // The cast is unchecked: kSupport may be asked for p-curves and no other curve.
    static_cast<const QelPCurve*>(_Curve)->EvalUVDerivatives(param, order, values);
    return Pick(values);
  }

  template <class Derivatives>
  std::array<double, 4> Pick(const Derivatives& values) const {
    // All four orders are copied, but those above the requested one carry no result; the callers
    // read no further than they asked.
    return {values[0].Data()[_Coordinate], values[1].Data()[_Coordinate],
            values[2].Data()[_Coordinate], values[3].Data()[_Coordinate]};
  }

  const QelCurve* _Curve;
  CoordinateSpace _Space;
  int _Coordinate;
  std::optional<int> _Arc;
  std::shared_ptr<const QelGeometry> _PrivateCopy;  ///< owns `_Curve` in a deep duplicate
};

}  // namespace

QelCrvEquations CreateCoordinateViews(const QelCurve& curve, CoordinateSpace space,
                                      std::optional<int> arc) {
  QelCrvEquations views;
  // In support space the third slot stays null.
  const int dimension = space == CoordinateSpace::kModel ? 3 : 2;
  for (int i = 0; i < dimension; ++i) {
    views[i] = std::make_unique<CoordinateView>(curve, space, i, arc);
  }
  return views;
}

}  // namespace galvorn::curves
