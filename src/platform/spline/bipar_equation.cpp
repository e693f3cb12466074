// The coordinates of a bipar as functions of (u, v).

#include <memory>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/kernels.h"

namespace galvorn {
namespace {

/// One coordinate of a patch, weights included, with exact derivatives up to order 3.
class BiparCoordinate final : public QelMathFunctionXY {
 public:
  BiparCoordinate(std::shared_ptr<const QelMathNurbsBipar> patch, int coordinate)
      : _Patch(std::move(patch)), _Coordinate(coordinate) {}

  // These overrides pass their orders in u and v to Partial, so XXY becomes (2, 1). Each call
  // evaluates the patch afresh, while the masked Eval shares one evaluation between its outputs.
  double Eval(double u, double v) const override { return Partial(u, v, 0, 0); }
  double EvalFirstDerivX(double u, double v) const override { return Partial(u, v, 1, 0); }
  double EvalFirstDerivY(double u, double v) const override { return Partial(u, v, 0, 1); }
  double EvalSecondDerivXX(double u, double v) const override { return Partial(u, v, 2, 0); }
  double EvalSecondDerivXY(double u, double v) const override { return Partial(u, v, 1, 1); }
  double EvalSecondDerivYY(double u, double v) const override { return Partial(u, v, 0, 2); }
  double EvalThirdDerivXXX(double u, double v) const override { return Partial(u, v, 3, 0); }
  double EvalThirdDerivXXY(double u, double v) const override { return Partial(u, v, 2, 1); }
  double EvalThirdDerivXYY(double u, double v) const override { return Partial(u, v, 1, 2); }
  double EvalThirdDerivYYY(double u, double v) const override { return Partial(u, v, 0, 3); }

  void Eval(double u, double v, int mask, double* f, double* fu, double* fv, double* fuu,
            double* fuv, double* fvv) const override {
    // The highest order asked for decides, since an evaluation to order 2 also gives the point and
    // the first derivatives. A mask with only the second-derivative bit still gives 2.
    const int order = (mask & kEvalSecondDeriv) ? 2 : (mask & kEvalFirstDeriv) ? 1 : 0;
    QelBiparDerivatives d;
    _Patch->Eval(u, v, order, d);
    // A derivative whose bit is not set, or whose pointer is null, is skipped and the caller's
    // variable keeps its old value.
    const auto write = [&](int bit, double* out, const QelMathVector& value) {
      if ((mask & bit) && out) *out = value.Data()[_Coordinate];
    };
    if ((mask & kEvalValue) && f) *f = d.point.Data()[_Coordinate];
    write(kEvalFirstDeriv, fu, d.du);
    write(kEvalFirstDeriv, fv, d.dv);
    write(kEvalSecondDeriv, fuu, d.duu);
    write(kEvalSecondDeriv, fuv, d.duv);
    write(kEvalSecondDeriv, fvv, d.dvv);
  }

  bool IsOption(int /*mask*/) const override { return true; }
  // The copy takes another reference to the same patch, not a patch of its own.
  BiparCoordinate* Duplicate() const override { return new BiparCoordinate(*this); }
  /// Nothing can change the snapshot, so a deep copy may share it.
  BiparCoordinate* DeepDuplicate() const override { return Duplicate(); }

 private:
  double Partial(double u, double v, int i, int j) const {
    QelBiparDerivatives d;
    _Patch->Eval(u, v, i + j, d);
    // The entries have to follow the numbering of QelPartialIndex, less one because index 0 is the
    // point. For (1, 1) to give duv, the index must be 4, which picks entry 3.
    const QelMathVector* partials[] = {&d.du,   &d.dv,   &d.duu,  &d.duv, &d.dvv,
                                       &d.duuu, &d.duuv, &d.duvv, &d.dvvv};
    const int index = QelPartialIndex(i, j);
    return index == 0 ? d.point.Data()[_Coordinate] : partials[index - 1]->Data()[_Coordinate];
  }

  std::shared_ptr<const QelMathNurbsBipar> _Patch;
  int _Coordinate;
};

}  // namespace

// The three objects come from new and nothing here keeps a pointer to them, so releasing them
// falls to the caller.
void QelMathNurbsBipar::GetGlobalEquation(QelMathFunctionXY*& x, QelMathFunctionXY*& y,
                                          QelMathFunctionXY*& z) const {
  QelMathRequire(!IsEmpty(), "empty bipar", "empty, where poles are needed");
  // One copy serves all three functions and is freed with the last function or duplicate that
  // holds it.
  const auto snapshot = std::make_shared<const QelMathNurbsBipar>(*this);
  x = new BiparCoordinate(snapshot, 0);
  y = new BiparCoordinate(snapshot, 1);
  z = new BiparCoordinate(snapshot, 2);
}

}  // namespace galvorn
