/*
 * Puts a run of combs behind one function and compares its interval, points and derivative with
 * polynomial values worked out by hand. The two combs adjoin at 2 and are listed in parameter
 * order. A first block reads the scaled function over both; the first comb's scale option is then
 * changed, and a second block builds an unscaled function over that comb alone.
 */
#include "galvorn/comb/general_comb_approx.h"

#include <cmath>

#include "galvorn/comb/general_comb.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// (t, t^2, 1 - t) + shift over its interval.
class PolynomialComb : public QelFrFExternalComb {
 public:
  PolynomialComb(QelFrFObject* from, double low, double high, double shift)
      : QelFrFExternalComb(from), _Shift(shift) {
    SetDefinitionInterval(QelMathInterval(low, high));
  }
  const char* IsA() const override { return "PolynomialComb"; }
  int Eval(double t, QelMathVector& vector) const override {
    // The shift tells which comb answered: at 2.5, z is -1.5 without it and 3.5 with the shift of
    // 5.
    vector = QelMathVector(t, t * t, 1 - t + _Shift);
    return 0;
  }
  void EvalTgtOnSupport(double /*t*/, QelMathVector& tangent) const override {
    tangent = QelMathVector(1, 0, 0);
  }

 private:
  double _Shift;
};

TEST(GeneralCombApproxTest, ScalesFollowTheFirstCombsPowers) {
  QelGeoFactory* factory = VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(10));
  QelFrFObject model(factory, nullptr);
  PolynomialComb first(&model, 0, 2, 0.0);
  PolynomialComb second(&model, 2, 3, 5.0);
  QelListPtrQelFrFGeneralComb combs;
  combs.Append(&first);
  combs.Append(&second);
  {
    const QelFrFGeneralCombApprox function(factory, nullptr, combs, 1, 2);
    QelMathInterval interval;
    function.GetDefinitionInterval(interval);
    EXPECT_EQ(interval.GetStart(), 0.0);
    EXPECT_EQ(interval.GetEnd(), 30.0);
    QelMathPoint point;
    QelMathVector derivative;
    // Parameter 10 is the comb's 10 / 10 = 1, and its vector (1, 1, 0) is multiplied by 10 in
    // turn.
    function.EvalPoint(10, point);
    EXPECT_NEAR((QelMathVector(point) - QelMathVector(10, 10, 0)).Norm(), 0.0, 1e-12);
    // The factors on parameter and vector cancel, which leaves (1, 2t, -1) at t = 1. The comb
    // supplies no exact derivative, hence the wider tolerance.
    function.EvalFirstDeriv(10, derivative);
    EXPECT_NEAR((derivative - QelMathVector(1, 2, -1)).Norm(), 0.0, 1e-4);
    function.EvalPoint(25, point);  // on the second comb, at 2.5
    EXPECT_NEAR((QelMathVector(point) - QelMathVector(25, 62.5, 35)).Norm(), 0.0, 1e-12);
    const QelFrFGeneralCombApprox copy(function);
    QelMathPoint copied;
    copy.EvalPoint(25, copied);
    EXPECT_EQ(copied, point);
    EXPECT_TRUE(function.IsOption(3));
    EXPECT_FALSE(function.IsOption(4));
    EXPECT_FALSE(function.IsOption(7));
  }
  // This has to precede the construction below, whose expected values are unscaled.
  first.SetScaleOption(QelMathAttrScaleOption(1, 1));
  {
    const QelFrFGeneralCombApprox function(factory, nullptr, combs, 1, 1);
    QelMathInterval interval;
    function.GetDefinitionInterval(interval);
    EXPECT_EQ(interval.GetEnd(), 2.0);  // unscaled, and ending with the run
    QelMathPoint point;
    function.EvalPoint(1, point);
    EXPECT_EQ(QelMathVector(point), QelMathVector(1, 1, 0));
    function.EvalPoint(2.5, point);  // past the run: its last comb extrapolates
    EXPECT_NEAR((QelMathVector(point) - QelMathVector(2.5, 6.25, -1.5)).Norm(), 0.0, 1e-12);
  }
  QelCloseVyrContainer(factory);
}

}  // namespace
}  // namespace galvorn
