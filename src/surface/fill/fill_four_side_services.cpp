// Services of the four-sided fills: matching of opposite combs, free cross rows interpolated from
// the neighbours, the transition check of a patch along one side, and the Coons patch.

#include <cmath>
#include <vector>

#include "fill_surface_cx2.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/coons_patch.h"
#include "galvorn/sweep/check/border_transition_checker.h"

namespace galvorn {
namespace {

double SpeedAt(const QelFrFNurbsMultiForm& form, double t, int formIndex) {
  QelMathPoint point;
  QelMathVector d1;
  form.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &d1, nullptr, nullptr,
                       formIndex);
  return d1.Norm();
}

// The share of a strip's parameter range at the Greville abscissa of pole j (from 1) of its
// `poles`: 0 and 1 at its ends.
double GrevilleShare(const QelKnotVector& knots, int j, int poles) {
  if (j == 1) return 0.0;
  if (j == poles) return 1.0;
  const double tf = knots.GetFirstKnot(), tl = knots.GetLastKnot();
  return (knots.ParameterAssociatedToVertexRank(j) - tf) / (tl - tf);
}

// The length of cross vector that a corner asks of a strip beside `neighbour`: the neighbour's
// boundary derivative at its end (`atItsEnd`) or its start, over a third of its range.
double LengthAskedBy(const QelFrFNurbsMultiForm& neighbour, bool atItsEnd) {
  const QelKnotVector& knots = *neighbour.GetKnotVector();
  const double first = knots.GetFirstKnot(), last = knots.GetLastKnot();
  return SpeedAt(neighbour, atItsEnd ? last : first, 1) * (last - first) / 3.0;
}

// The length of the cross vector of a strip at pole j (from 1).
double CrossLengthAt(const QelFrFNurbsMultiForm& strip, int j) {
  return (strip.GetOneControlPoint(j, 2) - strip.GetOneControlPoint(j, 1)).Norm();
}

// The length below which a strip's cross vector is null.
double ZeroLengthOf(const QelFrFNurbsMultiForm& strip) {
  return strip.GetTolerance() != nullptr ? strip.GetTolerance()->GetZeroLength()
                                         : QelGetDefaultTolerance().GetZeroLength();
}

// Scales the cross vector of each pole of a strip by `factor(s)`, s the pole's Greville share.
template <class Factor>
void ScaleCrossVectors(QelFrFNurbsMultiForm& strip, const Factor& factor) {
  const QelKnotVector& knots = *strip.GetKnotVector();
  const int poles = strip.GetNumberOfCPsByForm();
  for (int j = 1; j <= poles; ++j) {
    const QelMathPoint& boundary = strip.GetOneControlPoint(j, 1);
    strip.SetOneControlPoint(j, 2,
                             boundary + (strip.GetOneControlPoint(j, 2) - boundary) *
                                            factor(GrevilleShare(knots, j, poles)));
  }
}

bool SameKnots(const QelKnotVector& a, const QelKnotVector& b, double e) {
  if (a.GetNumberOfKnots() != b.GetNumberOfKnots()) return false;
  for (int k = 1; k <= a.GetNumberOfKnots(); ++k) {
    if (std::fabs(a.GetKnotValue(k) - b.GetKnotValue(k)) > e) return false;
  }
  return true;
}

// Homogenises a pair of multiforms, merging knots closer than a share of their polygon lengths;
// the second takes the first's knot vector if they still differ.
void HomogenisePair(QelFrFNurbsMultiForm* first, QelFrFNurbsMultiForm* second, double r0,
                    double e) {
  const double length = first->GetPolygonLength() + second->GetPolygonLength();
  const double ratio = r0 < length / 2.0 ? r0 / length : 0.5;
  QelFrFNurbsMultiForm* pair[] = {first, second};
  QelFrFHomogenization homogenization(pair, 2, nullptr, 0, nullptr, 1);
  homogenization.SetTolerance(ratio);
  homogenization.Compute();
  if (!SameKnots(*first->GetKnotVector(), *second->GetKnotVector(), e)) {
    second->ChangeKnotVector(*first->GetKnotVector());
  }
}

// The end cross-vector lengths of a comb, times g.
struct EndLengths {
  double start;
  double end;
};

EndLengths CrossLengths(const QelFrFNurbsMultiForm& comb, double g) {
  const int n = comb.GetNumberOfCPsByForm();
  return {g * (comb.GetOneControlPoint(1, 2) - comb.GetOneControlPoint(1, 1)).Norm(),
          g * (comb.GetOneControlPoint(n, 2) - comb.GetOneControlPoint(n, 1)).Norm()};
}

// The least-squares factor that takes the two end lengths to the two targets; 1 for a comb whose
// end vectors are both null.
double MatchingFactor(const EndLengths& s, double targetEnd, double targetStart,
                      double nullSquare) {
  const double denominator = s.end * s.end + s.start * s.start;
  if (denominator < nullSquare) return 1.0;
  return (s.end * targetEnd + s.start * targetStart) / denominator;
}

void RescaleCross(QelFrFNurbsMultiForm& comb, double lambda) {
  const int n = comb.GetNumberOfCPsByForm();
  for (int j = 1; j <= n; ++j) {
    const QelMathPoint& boundary = comb.GetOneControlPoint(j, 1);
    comb.SetOneControlPoint(j, 2, boundary + (comb.GetOneControlPoint(j, 2) - boundary) * lambda);
  }
}

}  // namespace

void QelFillSurfaceCx2::MatchFourSideCombs(QelFrFNurbsMultiForm* c0, QelFrFNurbsMultiForm* c1,
                                           QelFrFNurbsMultiForm* c2, QelFrFNurbsMultiForm* c3,
                                           int mode) const {
  if (c0 == nullptr || c1 == nullptr || c2 == nullptr || c3 == nullptr) {
    QelVyrnull();
    return;
  }
  if (_GeoFactory == nullptr) QelVyrnull();
  const QelTolerance& tolerance = Tolerance();
  const double e = tolerance.GetZeroLength();
  const double r0 =
      _GeoFactory != nullptr ? _GeoFactory->GetResolution(0) : tolerance.GetResolution();
  for (QelFrFNurbsMultiForm* c : {c0, c1, c2, c3}) c->ChangeParametricSpace(0.0, 1.0);

  // Opposite sides run alike, each boundary seen as form 1 of its pair.
  c2->Invert();
  c2->InvertForms();
  HomogenisePair(c0, c2, r0, e);
  const double k0 = c0->GetKnotVector()->GetFirstKnot();
  const double kE = c0->GetKnotVector()->GetLastKnot();
  const double a1 = SpeedAt(*c0, k0, 1), a2 = SpeedAt(*c0, kE, 1);
  const double a3 = SpeedAt(*c2, k0, 2), a4 = SpeedAt(*c2, kE, 2);

  c3->Invert();
  c1->InvertForms();
  HomogenisePair(c3, c1, r0, e);
  const double m0 = c3->GetKnotVector()->GetFirstKnot();
  const double mE = c3->GetKnotVector()->GetLastKnot();
  const double b1 = SpeedAt(*c3, m0, 1), b2 = SpeedAt(*c3, mE, 1);
  const double b3 = SpeedAt(*c1, m0, 2), b4 = SpeedAt(*c1, mE, 2);

  c2->Invert();
  c2->InvertForms();
  c3->Invert();
  c1->InvertForms();

  const double gU = 3.0 / (mE - m0);
  const double gV = 3.0 / (kE - k0);
  const double nullSquare = e * e;
  const double lambda0 = MatchingFactor(CrossLengths(*c0, gU), b3, b1, nullSquare);
  const double lambda2 = MatchingFactor(CrossLengths(*c2, gU), b2, b4, nullSquare);
  const double lambda3 = MatchingFactor(CrossLengths(*c3, gV), a1, a3, nullSquare);
  const double lambda1 = MatchingFactor(CrossLengths(*c1, gV), a4, a2, nullSquare);
  if (mode == 0 || mode == 1 || mode == 14) RescaleCross(*c0, lambda0);
  if (mode == 0 || mode == 2) RescaleCross(*c1, lambda1);
  if (mode == 0 || mode == 3) RescaleCross(*c2, lambda2);
  if (mode == 0 || mode == 4 || mode == 14) RescaleCross(*c3, lambda3);
}

void QelFillSurfaceCx2::InterpolateFreeCombs(int n, QelFrFNurbsMultiForm** forms,
                                             const int* continuities) {
  for (int k = 0; k < n; ++k) {
    if (continuities[k] != 0 || forms[k] == nullptr) continue;
    const QelFrFNurbsMultiForm* prev = forms[k == 0 ? n - 1 : k - 1];
    const QelFrFNurbsMultiForm* next = forms[k == n - 1 ? 0 : k + 1];
    if (prev == nullptr || next == nullptr) continue;
    const int lastPrev = prev->GetNumberOfCPsByForm();
    const QelMathVector u =
        prev->GetOneControlPoint(lastPrev - 1, 1) - prev->GetOneControlPoint(lastPrev, 1);
    const QelMathVector w = next->GetOneControlPoint(2, 1) - next->GetOneControlPoint(1, 1);
    QelFrFNurbsMultiForm& form = *forms[k];
    const QelKnotVector& knots = *form.GetKnotVector();
    const int m = form.GetNumberOfCPsByForm();
    for (int j = 1; j <= m; ++j) {
      const double s = GrevilleShare(knots, j, m);
      form.SetOneControlPoint(j, 2, form.GetOneControlPoint(j, 1) + u * (1.0 - s) + w * s);
    }
  }
}

void QelFillSurfaceCx2::ScaleFreeCrossRowsToTheirCorners(QelFrFNurbsMultiForm* strips,
                                                         const int* continuities) {
  constexpr int kLoopSides = 4;
  // The length a strip's vector asks at its start (the previous strip's end) or at its end (the
  // next strip's start).
  double start[kLoopSides] = {}, end[kLoopSides] = {};
  for (int k = 0; k < kLoopSides; ++k) {
    start[k] = LengthAskedBy(strips[(k + kLoopSides - 1) % kLoopSides], true);
    end[k] = LengthAskedBy(strips[(k + 1) % kLoopSides], false);
  }
  for (int k = 0; k < kLoopSides; ++k) {
    if (continuities[k] != 0) continue;
    QelFrFNurbsMultiForm& strip = strips[k];
    const int n = strip.GetNumberOfCPsByForm();
    if (n < 2) continue;
    const double e = ZeroLengthOf(strip);
    const double first = CrossLengthAt(strip, 1), last = CrossLengthAt(strip, n);
    if (!(first > e) || !(last > e)) continue;
    const double atStart = start[k] / first, atEnd = end[k] / last;
    ScaleCrossVectors(strip, [&](double s) { return (1.0 - s) * atStart + s * atEnd; });
  }
}

void QelFillSurfaceCx2::ScaleFreeHalfStripsToTheirCorners(int n, QelFrFNurbsMultiForm* strips,
                                                          const int* continuities) {
  const int count = 2 * n;
  // The length asked at the corner of entry e: by the half strip before it at its end (for the
  // first half of a side) or by the one after it at its start (for the second).
  std::vector<double> asked(count, 0.0);
  for (int e = 0; e < count; ++e) {
    const bool firstHalf = e % 2 == 0;
    asked[e] =
        LengthAskedBy(strips[firstHalf ? (e + count - 1) % count : (e + 1) % count], firstHalf);
  }
  for (int e = 0; e < count; ++e) {
    if (continuities[e / 2] != 0) continue;
    QelFrFNurbsMultiForm& strip = strips[e];
    const int poles = strip.GetNumberOfCPsByForm();
    if (poles < 2) continue;
    const bool firstHalf = e % 2 == 0;
    const double length = CrossLengthAt(strip, firstHalf ? 1 : poles);
    if (!(length > ZeroLengthOf(strip))) continue;
    const double atCorner = asked[e] / length;
    ScaleCrossVectors(strip, [&](double s) {
      const double towardsCorner = firstHalf ? 1.0 - s : s;
      return 1.0 - towardsCorner + towardsCorner * atCorner;
    });
  }
}

int QelFillSurfaceCx2::CheckSideTransition(const QelFrFNurbsMultiForm* sideForm,
                                           const QelFrFNurbsBipar* patch, int side,
                                           QelGeoFactory* factory) const {
  if (sideForm == nullptr) return -1;
  QelSoftwareConfiguration* patchConfiguration =
      Level() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13 ? Configuration()
                                                                         : nullptr;
  const QelFrFNurbsMultiForm* stack[] = {sideForm};
  const QelFrFNurbsBipar sideBipar(patchConfiguration, stack, 1, 1, &QelGetDefaultTolerance());
  if (patch == nullptr || factory == nullptr) {
    QelVyrnull();
    return -1;
  }
  const QelTemporary<QelNurbsSurface> sideSurface(sideBipar.ConvertToNurbsSurface(factory, 0));
  const QelTemporary<QelNurbsSurface> patchSurface(patch->ConvertToNurbsSurface(factory, 0));
  if (!sideSurface || !patchSurface) {
    QelVyrnull();
    return -1;
  }
  // Lines at ratios of the surfaces' limits, u first.
  auto line = [&](const QelNurbsSurface& surface, double u0, double v0, double u1, double v1) {
    const QelSurLimits& limits = surface.GetLimits();
    auto at = [&](double ru, double rv) {
      return surface.CreateParam(limits.GetULow() + ru * (limits.GetUHigh() - limits.GetULow()),
                                 limits.GetVLow() + rv * (limits.GetVHigh() - limits.GetVLow()));
    };
    return QelTemporary<QelPLine>(factory->CreatePLine(at(u0, v0), at(u1, v1), &surface));
  };
  const QelTemporary<QelPLine> sideLine = line(*sideSurface, 0, 0, 0, 1);
  static constexpr double kPatchLines[4][4] = {
      {0, 0, 1, 0}, {1, 0, 1, 1}, {0, 1, 1, 1}, {0, 0, 0, 1}};
  const double* r = kPatchLines[side - 1];
  const QelTemporary<QelPLine> patchLine = line(*patchSurface, r[0], r[1], r[2], r[3]);
  QelBorderTransitionChecker checker(factory, Configuration(), sideLine.Get(), patchLine.Get(),
                                     nullptr, nullptr);
  checker.SetAngleTolerance(_G1Tolerance);
  checker.SetCouplingMode(1);
  checker.SetTransitionCheckingOrder(QelBorderTransitionChecker::kDistance |
                                     QelBorderTransitionChecker::kNormal);
  checker.Run();
  double deviation = 0.0;
  if (checker.GetDeviation(deviation) != 0) return -1;
  double angle = 0.0;
  return checker.GetNormalDeviation(angle) == 0 ? 1 : 0;
}

QelFrFNurbsBipar* QelFillSurfaceCx2::ComputeCoonsPatch(const QelFrFNurbsMultiForm* c0,
                                                       const QelFrFNurbsMultiForm* c1,
                                                       const QelFrFNurbsMultiForm* c2,
                                                       const QelFrFNurbsMultiForm* c3) const {
  return ComputeCoonsBipar(Configuration(), c0, c1, c2, c3);
}

}  // namespace galvorn
