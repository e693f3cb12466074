/*
 * Builds the displacement law of one side of a connection and adds it to a curve, arc by arc.
 * BuildDeformationLaw turns the changes of position and tangent into a quintic multiform that
 * fades to zero at the third point. DeformAndReplaceCurve takes a law, has ComputeDeformedCurve
 * make the sum curve, and swaps it into the working chain. ComputeDeformedCurve cuts the law at
 * the curve's knots, so that BuildArcSum can pair one law arc with one curve arc. Functions made
 * on the way sit in _Cleanup until the equation data has them; a QelError before that deletes
 * them.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/cleaner/first_generation.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/equation_curve.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/foreign_curve.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/fraction.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

// Parameters closer than this count as equal. The margin grows with the parameter and never falls
// below the noise length: with a ratio of 1e-12 and a noise length of 1e-9, 5000 gives 5e-9 while
// 10 gives 1e-9.
double QelCCVCleanerCx2::SnapOf(double w) const {
  return std::max(std::abs(w) * _Tolerance->GetZeroRatio(), _Tolerance->GetNoiseLength());
}

void QelCCVCleanerCx2::Track(const QelMathFunctionGeneral* function) {
  if (function) _Cleanup.push_back(function);
}

// Must be called before a tracked function passes to a new owner, or a later failure would delete
// it twice. A function that is not in the list leaves the list as it is.
void QelCCVCleanerCx2::Untrack(const QelMathFunctionGeneral* function) {
  _Cleanup.erase(std::remove(_Cleanup.begin(), _Cleanup.end(), function), _Cleanup.end());
}

void QelCCVCleanerCx2::DeleteTracked() {
  for (const QelMathFunctionGeneral* function : _Cleanup) delete function;
  _Cleanup.clear();
}

// ---- The law ----

QelMathNurbsMultiForm* QelCCVCleanerCx2::BuildDeformationLaw(double angle, int threePoints,
                                                             bool left, double s, double m,
                                                             double e, const QelMathPoint& point,
                                                             const QelMathVector& tangent,
                                                             const QelMathPoint& target,
                                                             const QelMathVector& targetTangent) {
  // A curve that runs backwards is built as if it ran forwards, in the chain's direction, and
  // reversed at the end: a left curve's connection is always at hi, a right curve's at lo.
  const double lo = std::min(s, e), hi = std::max(s, e);
  const bool backwards = e < s;
  // The third point is mirrored in the range, so that its distance from s becomes the same
  // distance from lo: s = 10, e = 4, m = 8 becomes lo = 4, hi = 10, m = 6.
  if (backwards) m = s + e - m;
  const bool connectionAtHigh = left;
  const QelMathVector d0 = target - point;
  const QelMathVector d1 = targetTangent - tangent;
  struct Station {
    double t;
    QelMathVector value, slope;
    int code;
  };
  std::vector<Station> stations;
  const QelMathVector zero;
  const double connection = connectionAtHigh ? hi : lo;
  // The third point and the far end are given zero value and zero derivatives, so the change is
  // confined to the part between m and the connection.
  if (threePoints) {
    stations = {{lo, zero, zero, 3}, {m, zero, zero, 3}, {hi, zero, zero, 3}};
  } else {
    // The extra station lies a third of the way from the connection to m: hi = 9 and m = 3 give t
    // = 7 and delta = 2.
    const double t = connectionAtHigh ? (2 * hi + m) / 3 : (2 * lo + m) / 3;
    const double delta = std::abs(t - connection);
    QelMathVector inner;
    const double eg = _Tolerance->GetFineLength();
    const double et = _Tolerance->GetNoiseRatio();
    if (d0.Norm() > eg) {
      // The inner displacement keeps the direction of the gap and may grow by delta * angle / 2,
      // but no further than the G0 resolution: a gap of 0.001 with delta = 2 and angle = 0.01
      // gives 0.011 unless the resolution is smaller.
      inner = d0 / d0.Norm() * std::min(d0.Norm() + delta * angle / 2, _G0Resolution);
    } else if (d1.Norm() > et) {
      // With no gap to close, the displacement follows the change of tangent. Walking back from a
      // connection at hi runs against d1, hence the minus sign there.
      inner = d1 / d1.Norm() *
              (std::min(delta * angle / 2, _G0Resolution) * (connectionAtHigh ? -1 : 1));
    }
    if (connectionAtHigh) {
      stations = {
          {lo, zero, zero, 3}, {m, zero, zero, 3}, {t, inner, zero, 1}, {hi, zero, zero, 3}};
    } else {
      stations = {
          {lo, zero, zero, 3}, {t, inner, zero, 1}, {m, zero, zero, 3}, {hi, zero, zero, 3}};
    }
  }
  Station& end = connectionAtHigh ? stations.back() : stations.front();
  end.value = d0;
  end.slope = d1;
  end.code = 1;

  const int count = static_cast<int>(stations.size());
  QelMathSetOfPointsND values(3, count), firsts(3, count), seconds(3, count);
  std::vector<double> parameters;
  std::vector<int> codes;
  const double none[3] = {0, 0, 0};
  for (const Station& station : stations) {
    double v[3], d[3];
    station.value.GetCoord(v);
    station.slope.GetCoord(d);
    values.AddPoint(v);
    firsts.AddPoint(d);
    seconds.AddPoint(none);
    parameters.push_back(station.t);
    codes.push_back(station.code);
  }
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  std::unique_ptr<QelQuinticInterpolation> interpolation(
      _Level >= QelVyrVersionLevel_CCVCleaner_InterpolationFactory
          ? QelPrivCreateCrvQuinticInterpolation(_Factory, configuration, &values,
                                                 parameters.data(), &firsts, &seconds, codes.data(),
                                                 QelSkillBasic)
          : OldDeprecatedCreateCrvQuinticInterpolation(_Factory, &values, parameters.data(),
                                                       &firsts, &seconds, codes.data(),
                                                       QelSkillBasic, configuration));
  interpolation->Run();
  QelMathNurbsMultiForm* law = interpolation->GetMultiForm();
  if (!law) QelVyrRaiseNull();
  if (backwards) law->Invert();
  return law;
}

// ---- The deformed curve ----

QelCurve* QelCCVCleanerCx2::DeformAndReplaceCurve(const QelCurve* curve, int index,
                                                  QelMathNurbsMultiForm& law, int orientation,
                                                  double s, double e) {
  QelCurve* deformed = ComputeDeformedCurve(curve, index, law);
  if (!_Factory || !_WorkingCCV || !deformed) {
    QelVyrnull();
    return nullptr;
  }
  // A curve that runs backwards has s above e: the limits are the lower and the higher.
  const QelCrvLimits limits(deformed->CreateParam(std::min(s, e)),
                            deformed->CreateParam(std::max(s, e)));
  // Read before the replacement, after which this index gives the deformed curve.
  const QelCurve* former = _WorkingCCV->GetCurve(index);
  _WorkingCCV->ReplaceCurve(deformed, index, orientation, &limits,
                            _WorkingCCV->GetSupportSide(index));
  // Only a curve that an earlier step put in the chain is removed from the factory; an input curve
  // has flag 0 and stays.
  if (_NewCurve[index]) _Factory->Remove(former, 0);
  _NewCurve[index] = 1;
  _Modified[index] = 1;
  return deformed;
}

// After this no curve knot lies inside a law arc, beyond the snap margin, which
// ComputeDeformedCurve relies on. The knots must ascend, since the loop stops at the first one
// near or past the law's end. For a law on 0 to 10, curve knots 0, 4, 10 and 15 insert 4 alone.
void QelCCVCleanerCx2::InsertCurveKnotsInLaw(int count, const double* knots,
                                             QelMathNurbsMultiForm& law) const {
  const double f = law.GetKnotVector()->GetFirstKnot();
  const double l = law.GetKnotVector()->GetLastKnot();
  std::vector<double> inserted;
  for (int r = 0; r < count; ++r) {
    const double w = knots[r];
    if (w >= l - SnapOf(l)) break;
    if (w >= f + SnapOf(f)) inserted.push_back(w);
  }
  if (inserted.empty()) return;
  const std::vector<int> multiplicities(inserted.size(), 1);
  law.MultipleKnotInsertion(inserted.data(), multiplicities.data(),
                            static_cast<int>(inserted.size()), 0);
}

namespace {

/// The form of three coordinate functions.
enum class ArcForm { kPolynomial, kRational, kNeither };

// The three coordinates must share one form: a single function of another kind sends the whole arc
// to the general sum.
ArcForm Classify(const QelMathFunctionX* const f[3], bool rationalAllowed) {
  const auto all = [&](auto test) { return test(f[0]) && test(f[1]) && test(f[2]); };
  if (all([](const QelMathFunctionX* g) { return dynamic_cast<const QelMathPolynomX*>(g); })) {
    return ArcForm::kPolynomial;
  }
  if (rationalAllowed && all([](const QelMathFunctionX* g) {
        const auto* fraction = dynamic_cast<const QelMathFractionX*>(g);
        return fraction && dynamic_cast<const QelMathPolynomX*>(fraction->GetNumerator()) &&
               dynamic_cast<const QelMathPolynomX*>(fraction->GetDenominator());
      })) {
    return ArcForm::kRational;
  }
  return ArcForm::kNeither;
}

/// P(local + s) as a polynomial about the law's origin.
QelMathPolynomX* Shifted(const QelMathPolynomX& p, double local, const QelMathPolynomX& law) {
  auto* copy = new QelMathPolynomX(p);
  copy->FormalShiftVariable(local - p.GetOrigin() + law.GetOrigin());
  copy->SetOrigin(law.GetOrigin());
  return copy;
}

}  // namespace

// Answers one new, tracked function per coordinate. The polynomial and rational forms leave the
// law's pieces with the caller; the general form hands them to the combination and nulls law[c],
// which is how the caller knows to let go of them.
void QelCCVCleanerCx2::BuildArcSum(const QelMathFunctionX* const curve[3], QelMathPolynomX* law[3],
                                   double local, int shift, const QelMathFunctionX* result[3]) {
  const bool rationalAllowed = _Level >= QelVyrVersionLevel_CCVCleaner_CanonicEquationV2;
  const ArcForm form = Classify(curve, rationalAllowed);
  if (form == ArcForm::kPolynomial) {
    for (int c = 0; c < 3; ++c) {
      QelMathPolynomX* sum =
          Shifted(*static_cast<const QelMathPolynomX*>(curve[c]), local, *law[c]);
      sum->Add(*law[c]);
      Track(sum);
      result[c] = sum;
    }
    return;
  }
  if (form == ArcForm::kRational) {
    // (N + L D) / D on each coordinate.
    for (int c = 0; c < 3; ++c) {
      const auto* fraction = static_cast<const QelMathFractionX*>(curve[c]);
      const auto* n = static_cast<const QelMathPolynomX*>(fraction->GetNumerator());
      const auto* d = static_cast<const QelMathPolynomX*>(fraction->GetDenominator());
      std::unique_ptr<QelMathPolynomX> numerator(Shifted(*n, local, *law[c]));
      QelMathPolynomX* denominator = Shifted(*d, local, *law[c]);
      std::unique_ptr<QelMathPolynomX> product(Product(law[c], denominator));
      numerator->Add(*product);
      // The fraction owns numerator and denominator, so tracking it alone covers all three. With N
      // = 1, D = 2 and L = 3 it holds 7 / 2, which is 1 / 2 + 3.
      auto* sum = new QelMathFractionX(numerator.release(), denominator, *_Tolerance,
                                       QelMathOwnership::Own);
      Track(sum);
      result[c] = sum;
    }
    return;
  }
  // Anything else: the curve's function, moved to the arc, plus the law's component.
  for (int c = 0; c < 3; ++c) {
    const QelMathFunctionX* part = static_cast<const QelMathFunctionX*>(curve[c]->DeepDuplicate());
    if (part == curve[c]) {
      qelvyrerrordebug();
    } else {
      Track(part);
    }
    if (shift == 1) {
      // The curve's function is read at local + s, with s counted from the start of the law's arc:
      // local = 0.25 and s = 0.1 read it at 0.35.
      const double coefficients[2] = {local, 1};
      auto* move = new QelMathPolynomX(1, coefficients);
      Untrack(part);
      part = QelMathFunctionX::CreateCompositionX(part, move, QelMathOwnership::Own);
      if (!part) QelVyrRaiseNull();
      Track(part);
    }
    const QelMathFunctionX* operands[2] = {part, law[c]};
    const double ones[2] = {1, 1};
    // Both operands are about to belong to the combination; leaving them tracked would delete them
    // twice if a later step failed.
    Untrack(part);
    Untrack(law[c]);
    const QelMathFunctionX* sum =
        QelMathFunctionX::CreateCombination(2, operands, ones, 0.0, QelMathOwnership::Own);
    law[c] = nullptr;
    Track(sum);
    result[c] = sum;
  }
}

QelCurve* QelCCVCleanerCx2::ComputeDeformedCurve(const QelCurve* curve, int index,
                                                 QelMathNurbsMultiForm& law) {
  if (!_Factory || !_WorkingCCV || !curve) {
    QelVyrnull();
    return nullptr;
  }
  _Cleanup.clear();
  const QelCurve* used = curve;
  QelCurve* approximation = nullptr;
  if (_Level < QelVyrVersionLevel_CCVCleaner_ApproximateBeforeDeformation &&
      NeedsApproximation(curve)) {
    approximation = ApproximateCurve(curve, _WorkingCCV->GetCurveLimits(index), _G0Resolution);
    if (approximation == curve) approximation = nullptr;
    if (approximation) used = approximation;
  }
  const QelKnotVector* knots = used->GetKnotVector();
  std::vector<std::unique_ptr<QelMathPolynomX>> lx, ly, lz;
  try {
    // The caller's law itself is refined, and its knot vector is read only afterwards, since the
    // number of arcs depends on it.
    if (knots) InsertCurveKnotsInLaw(knots->GetNumberOfKnots(), knots->GetKnots(), law);
    const QelKnotVector* lawKnots = law.GetKnotVector();
    if (!lawKnots) QelVyrRaiseNull();
    const int arcs = lawKnots->GetNumberOfKnots() - 1;
    std::vector<QelMathPolynomX*> px(arcs), py(arcs), pz(arcs);
    law.GetEquations(0, px.data(), py.data(), pz.data());
    for (int a = 0; a < arcs; ++a) {
      lx.emplace_back(px[a]);
      ly.emplace_back(py[a]);
      lz.emplace_back(pz[a]);
    }
    std::vector<const QelMathFunctionX*> x(arcs), y(arcs), z(arcs);
    for (int a = 0; a < arcs; ++a) {
      const double w0 = lawKnots->GetKnotValue(a + 1);
      const double w1 = lawKnots->GetKnotValue(a + 2);
      const QelMathFunctionX* functions[3] = {nullptr, nullptr, nullptr};
      double local = w0;
      int shift = 1;
      // Without a knot vector the curve has one set of equations in the global parameter, so local
      // stays at w0 and the shift applies.
      if (!knots) {
        used->GetEquations(functions[0], functions[1], functions[2]);
      } else {
        int arc = 0;
        knots->ConvertGlobalToLocalParameter(w0, local, arc);
        double b = knots->GetKnotValue(arc + 1);
        const bool last = arc + 1 == knots->GetNumberOfKnots();
        // A law arc that starts on the upper knot of the arc found belongs to the next one. With
        // curve knots 0, 4 and 10 and w0 = 4 found at the end of the first arc, the second arc is
        // taken with local = 0, and no shift is needed.
        if (std::abs(b - w0) < SnapOf(w0) &&
            (_Level < QelVyrVersionLevel_CCVCleaner_CleanKnotSnapping || !last) &&
            arc + 1 < knots->GetNumberOfKnots()) {
          ++arc;
          local = 0;
          shift = 0;
          b = knots->GetKnotValue(arc + 1);
        }
        if (w1 - b > SnapOf(w1)) qelvyrerrordebug();
        used->GetArcEquations(arc, functions[0], functions[1], functions[2]);
      }
      QelMathPolynomX* pieces[3] = {lx[a].get(), ly[a].get(), lz[a].get()};
      const QelMathFunctionX* sum[3] = {nullptr, nullptr, nullptr};
      BuildArcSum(functions, pieces, local, shift, sum);
      // A piece taken over by a combination is no longer the law's to free.
      if (!pieces[0]) lx[a].release();
      if (!pieces[1]) ly[a].release();
      if (!pieces[2]) lz[a].release();
      x[a] = sum[0];
      y[a] = sum[1];
      z[a] = sum[2];
    }
    auto* data = new QelFrFCurveEquationData(lawKnots, x.data(), y.data(), z.data());
    // The equation data holds the functions from here on. Clearing the list before the factory
    // call stops the catch block from deleting them under it.
    _Cleanup.clear();
    QelCurve* deformed = _Factory->CreateForeignCurve(data);
    if (approximation) _Factory->Remove(approximation, 0);
    return deformed;
  } catch (const QelError&) {
    DeleteTracked();
    if (approximation) _Factory->Remove(approximation, 0);
    throw;
  }
}

}  // namespace galvorn
