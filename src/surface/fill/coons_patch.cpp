#include "galvorn/surface/fill/coons_patch.h"

#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

// The basic skill: the homogenisation computes at once.
constexpr int kComputeAtOnce = 0;

// The two side-pair patches on common knots and degrees of at least 3: A stacks sides 1 and 3
// in v, B sides 4 and 2 in u.
struct SidePairs {
  std::unique_ptr<QelFrFNurbsBipar> across;  // A
  std::unique_ptr<QelFrFNurbsBipar> along;   // B
};

SidePairs BuildSidePairs(QelSoftwareConfiguration* configuration, const QelFrFNurbsMultiForm& side1,
                         const QelFrFNurbsMultiForm& side2, const QelFrFNurbsMultiForm& side3,
                         const QelFrFNurbsMultiForm& side4, const QelTolerance* tolerance) {
  SidePairs pairs;
  QelFrFNurbsMultiForm first(side1);
  QelFrFNurbsMultiForm second(side3);
  second.Invert();
  second.InvertForms();
  const QelFrFNurbsMultiForm* pairA[] = {&first, &second};
  pairs.across = std::make_unique<QelFrFNurbsBipar>(configuration, pairA, 2, 2, tolerance);

  first = side4;
  first.Invert();
  second = side2;
  second.InvertForms();
  const QelFrFNurbsMultiForm* pairB[] = {&first, &second};
  pairs.along = std::make_unique<QelFrFNurbsBipar>(configuration, pairB, 2, 1, tolerance);

  QelFrFHomogenization(pairs.along.get(), pairs.across.get(), 1, 1, kComputeAtOnce);
  QelFrFHomogenization(pairs.across.get(), pairs.along.get(), 2, 2, kComputeAtOnce);
  if (pairs.across->GetDegreeU() < 3) {
    pairs.across->IncreaseDegreeU(3);
    pairs.along->IncreaseDegreeU(3);
  }
  if (pairs.across->GetDegreeV() < 3) {
    pairs.across->IncreaseDegreeV(3);
    pairs.along->IncreaseDegreeV(3);
  }
  return pairs;
}

// One corner of the result: its index and inner neighbour in A and B, the matching corner and
// inner point of the 4 x 4 corner net, and the end derivative of the patch scaled to a cubic on
// the whole domain.
struct Corner {
  int iCorner, jCorner, iInner, jInner;
  int kCorner, lCorner, kInner, lInner;
  double ru, rv;
};

// The bicubic single-span corner patch: at each corner the mean position, the v-derivative of A,
// the u-derivative of B and the mean twist of the two.
std::unique_ptr<QelFrFNurbsBipar> BuildCornerPatch(QelSoftwareConfiguration* configuration,
                                                   const QelFrFNurbsBipar& a,
                                                   const QelFrFNurbsBipar& b,
                                                   const QelTolerance* tolerance) {
  const QelKnotVector& knotsU = *a.GetKnotVectorU();
  const QelKnotVector& knotsV = *a.GetKnotVectorV();
  const int nU = a.GetNumberOfCPsU();
  const int nV = a.GetNumberOfCPsV();
  const int lastU = knotsU.GetNumberOfKnots();
  const int lastV = knotsV.GetNumberOfKnots();
  const double u0 = knotsU.GetKnotValue(1), uL = knotsU.GetKnotValue(lastU);
  const double v0 = knotsV.GetKnotValue(1), vM = knotsV.GetKnotValue(lastV);
  const double scaleU = 3.0 / (uL - u0);
  const double scaleV = 3.0 / (vM - v0);
  const double alpha0 = a.GetDegreeU() / (knotsU.GetKnotValue(2) - u0) / scaleU;
  const double alphaL = a.GetDegreeU() / (uL - knotsU.GetKnotValue(lastU - 1)) / scaleU;
  const double beta0 = a.GetDegreeV() / (knotsV.GetKnotValue(2) - v0) / scaleV;
  const double betaM = a.GetDegreeV() / (vM - knotsV.GetKnotValue(lastV - 1)) / scaleV;
  const std::array<Corner, 4> corners = {{
      {0, 0, 1, 1, 0, 0, 1, 1, alpha0, beta0},
      {nU - 1, 0, nU - 2, 1, 3, 0, 2, 1, alphaL, beta0},
      {0, nV - 1, 1, nV - 2, 0, 3, 1, 2, alpha0, betaM},
      {nU - 1, nV - 1, nU - 2, nV - 2, 3, 3, 2, 2, alphaL, betaM},
  }};

  auto pole = [nV](const QelFrFNurbsBipar& x, int i, int j) -> const QelMathPoint& {
    return x.GetControlPoints()[i * nV + j];
  };
  std::array<QelMathPoint, 16> net;
  auto at = [&net](int k, int l) -> QelMathPoint& { return net[k * 4 + l]; };
  for (const Corner& c : corners) {
    const QelMathPoint& aCorner = pole(a, c.iCorner, c.jCorner);
    const QelMathPoint& bCorner = pole(b, c.iCorner, c.jCorner);
    at(c.kCorner, c.lCorner) = (aCorner + bCorner) / 2.0;
    at(c.kCorner, c.lInner) = aCorner + (pole(a, c.iCorner, c.jInner) - aCorner) * c.rv;
    at(c.kInner, c.lCorner) = bCorner + (pole(b, c.iInner, c.jCorner) - bCorner) * c.ru;
    QelMathPoint twist;
    for (const QelFrFNurbsBipar* x : {&a, &b}) {
      twist = twist + pole(*x, c.iCorner, c.jCorner) * ((1 - c.ru) * (1 - c.rv)) +
              pole(*x, c.iInner, c.jCorner) * (c.ru * (1 - c.rv)) +
              pole(*x, c.iCorner, c.jInner) * ((1 - c.ru) * c.rv) +
              pole(*x, c.iInner, c.jInner) * (c.ru * c.rv);
    }
    at(c.kInner, c.lInner) = twist / 2.0;
  }

  QelKnotVector cubicU(3), cubicV(3);
  cubicU.SetTolerance(tolerance);
  cubicV.SetTolerance(tolerance);
  cubicU.SetKnotValue(1, u0, &QelGetDefaultTolerance());
  cubicU.SetKnotValue(cubicU.GetNumberOfKnots(), uL, &QelGetDefaultTolerance());
  cubicV.SetKnotValue(1, v0, &QelGetDefaultTolerance());
  cubicV.SetKnotValue(cubicV.GetNumberOfKnots(), vM, &QelGetDefaultTolerance());
  return std::make_unique<QelFrFNurbsBipar>(configuration, net.data(), 0, cubicU, cubicV, 4, 4,
                                            nullptr, tolerance);
}

}  // namespace

QelFrFNurbsBipar* ComputeCoonsBipar(QelSoftwareConfiguration* configuration,
                                    const QelFrFNurbsMultiForm* side1,
                                    const QelFrFNurbsMultiForm* side2,
                                    const QelFrFNurbsMultiForm* side3,
                                    const QelFrFNurbsMultiForm* side4) {
  if (side1 == nullptr || side2 == nullptr || side3 == nullptr || side4 == nullptr) return nullptr;
  // Earlier behaviour built the patches without the configuration.
  if (GetVyrLevel(configuration, "") < QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13) {
    configuration = nullptr;
  }
  const QelTolerance* tolerance = side1->GetTolerance();
  if (tolerance == nullptr) tolerance = &QelGetDefaultTolerance();

  SidePairs pairs = BuildSidePairs(configuration, *side1, *side2, *side3, *side4, tolerance);
  QelFrFNurbsBipar& a = *pairs.across;
  QelFrFNurbsBipar& b = *pairs.along;
  if (a.GetKnotVectorU() == nullptr || a.GetKnotVectorV() == nullptr) {
    QelVyrnull();
    return nullptr;
  }
  const int nU = a.GetNumberOfCPsU();
  const int nV = a.GetNumberOfCPsV();
  std::unique_ptr<QelFrFNurbsBipar> c = BuildCornerPatch(configuration, a, b, tolerance);
  QelFrFHomogenization(&a, c.get(), 1, 1, kComputeAtOnce);
  QelFrFHomogenization(&b, c.get(), 2, 2, kComputeAtOnce);

  // R = A + B - C, then the second rows away from the corners taken from A (across v) and B
  // (across u), so that the cross tangents there are the sides' own.
  const QelMathPoint* pa = a.GetControlPoints();
  const QelMathPoint* pb = b.GetControlPoints();
  const QelMathPoint* pc = c->GetControlPoints();
  std::vector<QelMathPoint> result(static_cast<std::size_t>(nU) * nV);
  for (int k = 0; k < nU * nV; ++k) result[k] = pa[k] + (pb[k] - pc[k]);
  for (int i = 2; i <= nU - 3; ++i) {
    result[i * nV + 1] = pa[i * nV + 1];
    result[i * nV + nV - 2] = pa[i * nV + nV - 2];
  }
  for (int j = 2; j <= nV - 3; ++j) {
    result[1 * nV + j] = pb[1 * nV + j];
    result[(nU - 2) * nV + j] = pb[(nU - 2) * nV + j];
  }
  return new QelFrFNurbsBipar(configuration, result.data(), 0, *a.GetKnotVectorU(),
                              *a.GetKnotVectorV(), nU, nV, nullptr, tolerance);
}

}  // namespace galvorn
