// The deformation law of a chain's comb, localised near its ends or clamped to the tolerance for
// law definition, and the G2 laws that carry imposed G2 vectors.

#include <cmath>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

double Value(const QelMathSetOfPointsND& set, int i) { return set.GetPoint(i)[0]; }

constexpr int kMaxClampIterations = 7;
constexpr double kClampRatio = 0.8;         ///< of the tolerance, at a flattened bump
constexpr double kLocalizedFraction = 0.2;  ///< of the span, at each end

}  // namespace

void QelFrFMultiComb::ComputeLocalizedDefLaw(QelSplineLaw*& law, int& count, double* params,
                                             double* values) {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory || count != 2) QelVyrRaiseNull();
  const double t0 = params[0], t1 = params[1];
  const double d = kLocalizedFraction * (t1 - t0);
  const double parameters[4] = {t0, t0 + d, t1 - d, t1};
  const double levels[4] = {values[0], 0.0, 0.0, values[1]};
  law = factory->CreateSplineLaw(4, parameters, levels);
  QelLawUtilities(factory).SetScaleOption(law, 0, 1, 1);
  for (int k : {1, 2}) {
    law->SetFirstDeriv(k, 0.0);
    law->SetSecondDeriv(k, 0.0);
  }
  count = 4;
}

QelSplineLaw* QelFrFMultiComb::LocalizedDeformationLaw(QelMathSetOfPointsND& params,
                                                       QelMathSetOfPointsND& values) {
  double parameters[2] = {Value(params, 0), Value(params, 1)};
  double levels[2] = {Value(values, 0), Value(values, 1)};
  QelSplineLaw* law = nullptr;
  int count = values.GetNumberOfPoints();
  ComputeLocalizedDefLaw(law, count, parameters, levels);
  return law;
}

void QelFrFMultiComb::ComputeLaw_DeformationLaw(int comb, QelMathSetOfPointsND& params,
                                                QelMathSetOfPointsND& values, double* startSlope,
                                                double* endSlope) {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory) QelVyrRaiseNull();
  QelFrFComb* held = Comb(comb);
  const int count = values.GetNumberOfPoints();
  int flags[2] = {0, 0};
  double slopes[2] = {0.0, 0.0};
  ComputeLimitConditionsOnLaw(QelCast<QelSplineLaw>(held->GetDeformationLaw()), startSlope,
                              endSlope, flags, slopes);
  const auto give = [&](QelSplineLaw* law) {
    if (flags[0]) law->SetFirstDeriv(0, slopes[0]);
    if (flags[1]) law->SetFirstDeriv(law->GetNumberOfPoints() - 1, slopes[1]);
    held->SetDeformationLaw(law);
  };
  const bool localized = _Localization[comb - 1] != 0;

  if (_AdvancedDefLevel == 0) {
    QelSplineLaw* law = nullptr;
    if (count == 2 && localized) {
      law = LocalizedDeformationLaw(params, values);
    } else {
      law = factory->CreateSplineLaw(count, params.GetCoords(), values.GetCoords());
      QelLawUtilities(factory).SetScaleOption(law, 0, 1, 1);
    }
    give(law);
    return;
  }

  QelSplineLaw* law = factory->CreateSplineLaw(count, params.GetCoords(), values.GetCoords());
  QelLawUtilities(factory).SetScaleOption(law, 0, 1, 2);
  give(law);
  const double tolerance = _TolForLawDef;
  if (std::fabs(held->GetAngularDeviation(nullptr)) <= tolerance) return;
  if (_Localization[comb - 1] != 1) return;
  if (std::fabs(Value(values, 0)) > tolerance || std::fabs(Value(values, count - 1)) > tolerance) {
    // The localised law is defined for two values; with more the plain law stays.
    if (count == 2) give(LocalizedDeformationLaw(params, values));
    return;
  }
  ClampDeformationLaw(comb, law, params, values, flags, slopes);
}

// Flattens the interior bumps of a law whose ends are at rest to 80 % of the tolerance, one
// extremum per round.
void QelFrFMultiComb::ClampDeformationLaw(int comb, QelSplineLaw* law, QelMathSetOfPointsND& params,
                                          QelMathSetOfPointsND& values, const int* flags,
                                          const double* slopes) {
  QelFrFComb* held = Comb(comb);
  const double tolerance = _TolForLawDef;
  const double epsilon = ParametricEpsilon();
  const int level = GetVyrLevel();
  const double searchTolerance =
      level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? LengthEpsilon() : epsilon;
  const bool severalExtrema = level >= QelVyrVersionLevel_Comb_SeveralExtremumParameters;
  const double first = Value(params, 0);
  const double last = Value(params, params.GetNumberOfPoints() - 1);

  double minimum = 0.0, maximum = 0.0;
  law->GetMinMax(minimum, maximum);
  bool stop = false;
  for (int round = 0; round < kMaxClampIterations && !stop &&
                      (std::fabs(minimum) > tolerance || std::fabs(maximum) > tolerance);
       ++round) {
    const double extremum = std::fabs(minimum) > std::fabs(maximum) ? minimum : maximum;
    std::vector<double> found;
    if (!law->Solve(extremum, searchTolerance, found)) {
      if (values.GetNumberOfPoints() == 2) {
        QelSplineLaw* localized = LocalizedDeformationLaw(params, values);
        if (flags[0]) localized->SetFirstDeriv(0, slopes[0]);
        if (flags[1]) localized->SetFirstDeriv(localized->GetNumberOfPoints() - 1, slopes[1]);
        held->SetDeformationLaw(localized);
      }
      return;
    }
    const int size = static_cast<int>(found.size());
    if (std::fabs(extremum) > tolerance && (severalExtrema ? size >= 1 : size == 1)) {
      for (const double t : found) {
        if (std::fabs(t - first) <= epsilon || std::fabs(t - last) <= epsilon) {
          stop = true;
          continue;
        }
        if (law->FindPoint(t) >= 0) {
          stop = true;  // a point of the law already sits at the bump
          continue;
        }
        law->InsertPoint(t, extremum > 0.0 ? kClampRatio * tolerance : -kClampRatio * tolerance);
        int inserted = -1;
        for (int k = 1; k < law->GetNumberOfPoints() - 1; ++k) {
          double u = 0.0, v = 0.0;
          law->GetPoint(k, u, v);
          if (std::fabs(u - t) <= epsilon) inserted = k;
        }
        if (inserted < 0) QelVyrRaiseNull();
        law->SetFirstDeriv(inserted, 0.0);
      }
    }
    law->GetMinMax(minimum, maximum);
  }
}

// The comb's G2 vector is k L^2 s + g2 g + c2 w (see QelFrFComb::EvalDirectionForG2): s the
// direction of the support's curvature, g the vector that the norm G2 law scales, L = |g| and
// w = unit(g x s), with (g, s) = (G, n) and, in normal mode, (n, unit G); G is the G1 vector and
// n the comb's normal. {unit g, s, w} is orthonormal, so the correction D = W - S splits exactly
// into (D . g) / L^2 for the norm G2 law and D . w for the norm cross G2 law. The part along s is
// the support's own: W is first scaled so that it agrees with S there.
int QelFrFMultiComb::ComputeDataForCrossG2Law(int end, double& along, double& across) {
  along = across = 0.0;
  const int comb = end / 2 + 1;
  CheckComb(comb);
  const QelFrFComb* held = Comb(comb);
  const QelCurve* curve = held->GetCurve();
  if (!curve || !_G2Vectors) {
    QelVyrnull();
    return 0;
  }
  const double* record = _G2Vectors->GetPoint(end);
  const QelCrvParam param = curve->CreateParam(record[0]);
  QelMathVector wanted(record + 1);
  QelMathVector g1, g2;
  QelMathDirection chainNormal;
  EvalFirstDerivatives(comb, param, nullptr, &g1);
  // A degenerate tangent or G1 vector leaves no frame to split the correction in.
  if (EvalNormal(comb, param, chainNormal) != 0) return 0;
  EvalSecondDerivatives(comb, param, nullptr, nullptr, &g2);
  const QelMathVector normal = _Orientations[comb] * chainNormal;  // the comb's own
  const bool normalMode = held->GetNormalMode();
  const QelMathVector scaled = normalMode ? normal : g1;
  const QelMathVector curvature = normalMode ? g1.Normalized() : normal;
  const QelMathVector crossDirection = scaled.Cross(curvature).Normalized();

  const double threshold = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15
                               ? QelHardTol() * _Tolerance->GetScale()
                               : QelHardTol();
  const double wantedCurvature = wanted.Dot(curvature);
  if (std::fabs(wantedCurvature) > threshold) wanted *= g2.Dot(curvature) / wantedCurvature;
  const QelMathVector difference = wanted - g2;
  along = difference.Dot(scaled) / scaled.SquareNorm();
  across = difference.Dot(crossDirection);
  return 0;
}

void QelFrFMultiComb::ComputeLaw_CrossG2Law(int comb, QelMathSetOfPointsND& params,
                                            QelMathSetOfPointsND& alongValues,
                                            QelMathSetOfPointsND& acrossValues,
                                            double* startSlopes[2], double* endSlopes[2]) {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory) QelVyrRaiseNull();
  QelFrFComb* held = Comb(comb);
  const QelLaw* along = held->GetNormG2Law();
  const QelLaw* across = held->GetNormCrossG2Law();
  const int count = acrossValues.GetNumberOfPoints();
  std::vector<double> a(count), b(count);
  for (int j = 0; j < count; ++j) {
    const double t = Value(params, j);
    a[j] = Value(alongValues, j) + (along ? along->Eval(t) : 0.0);
    b[j] = Value(acrossValues, j) + (across ? across->Eval(t) : 0.0);
  }
  QelSplineLaw* lawA = factory->CreateSplineLaw(count, params.GetCoords(), a.data());
  QelSplineLaw* lawB = factory->CreateSplineLaw(count, params.GetCoords(), b.data());
  const QelLawUtilities utilities(factory);
  utilities.SetScaleOption(lawA, 1, 1, 1);
  utilities.SetScaleOption(lawB, 1, 1, 1);
  const auto impose = [&](QelSplineLaw* law, const QelLaw* old, int which) {
    int flags[2] = {0, 0};
    double slopes[2] = {0.0, 0.0};
    ComputeLimitConditionsOnLaw(QelCast<QelSplineLaw>(const_cast<QelLaw*>(old)),
                                startSlopes ? startSlopes[which] : nullptr,
                                endSlopes ? endSlopes[which] : nullptr, flags, slopes);
    if (flags[0]) law->SetFirstDeriv(0, slopes[0]);
    if (flags[1]) law->SetFirstDeriv(count - 1, slopes[1]);
  };
  impose(lawA, along, 0);
  impose(lawB, across, 1);
  held->SetNormG2Law(lawA, lawB, nullptr);
}

}  // namespace galvorn
