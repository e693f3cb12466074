#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/net/net_support.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_knots.h"
#include "surface/net/fill/fill_steps.h"
#include "surface/net/tools/multiform_utilities.h"

namespace galvorn {

namespace {

/// Where the first guide's parameter stands in the guide parameters: after the start entry when
/// the mode lists the ends of the reference profile.
int GuideParameterOffset(const NetFillData& data) {
  return data.fillMode == 2 || data.fillMode == 3 || (data.fillMode == 0 && !data.vExtremity) ? 1
                                                                                              : 0;
}

/// A row of V-count points as a curve on the V knot vector.
QelFrFNurbsMultiForm RowCurve(const NetFillData& data, const QelMathPoint* points) {
  QelMathSetOfPoints set(data.countV);
  for (int iV = 0; iV < data.countV; ++iV) set[iV] = points[iV];
  return QelFrFNurbsMultiForm(data.configuration, set, 0, *data.knotsV, 3, 1, nullptr,
                              &FactoryTolerance(data.factory));
}

void CopyPoles(const NetFillData& data, const QelFrFNurbsMultiForm& curve, QelMathPoint* output) {
  const int count = std::min(data.countV, curve.GetNumberOfCPsByForm());
  for (int iV = 0; iV < count; ++iV) output[iV] = curve.GetOneControlPoint(iV + 1, 1);
}

/// The end derivatives that an adaptation of the row of `rank` takes from `side`: null where the
/// supports ask for nothing.
struct EndConditions {
  const QelMathVector* startFirst = nullptr;
  const QelMathVector* startSecond = nullptr;
  const QelMathVector* endFirst = nullptr;
  const QelMathVector* endSecond = nullptr;

  bool HasFirst() const { return startFirst || endFirst; }
};

EndConditions SupportConditions(NetFillData& data, int rank, int side) {
  EndConditions conditions;
  if (!data.supports) return conditions;
  const QelFrFNetSupport& support = *data.guideSupportData;
  NetFillData::SupportGrids& grids = *data.supports;
  const int last = data.nbGuides - 1;
  const int order0 = support.GetOrders(0);
  const int order1 = support.GetOrders(last);
  if (order0 > 0 && support.GetLeftFirstDerIsComputed())
    conditions.startFirst = &grids.D1(0, rank, side, data.countU);
  if (order0 == 2 && support.GetLeftSecondDerIsComputed())
    conditions.startSecond = &grids.D2(0, rank, side, data.countU);
  if (order1 > 0 && support.GetRigthFirstDerIsComputed())
    conditions.endFirst = &grids.D1(1, rank, side, data.countU);
  if (order1 == 2 && support.GetRigthSecondDerIsComputed())
    conditions.endSecond = &grids.D2(1, rank, side, data.countU);
  // The adaptation may ask for less than the support.
  const auto limit = [](int order, const QelMathVector*& first, const QelMathVector*& second) {
    if (order == 0) first = second = nullptr;
    if (order == 1) second = nullptr;
  };
  limit(support.GetOrdersForAdaptation(0), conditions.startFirst, conditions.startSecond);
  limit(support.GetOrdersForAdaptation(last), conditions.endFirst, conditions.endSecond);
  return conditions;
}

/// The curve pulled through the points at the parameters, with the end derivatives given.
std::unique_ptr<QelFrFNurbsMultiForm> Adapt(const NetFillData& data,
                                            const QelFrFNurbsMultiForm& curve,
                                            const std::vector<QelMathPoint>& targets,
                                            const std::vector<double>& parameters,
                                            const EndConditions* conditions) {
  QelMathSetOfPoints points(static_cast<int>(targets.size()));
  for (size_t k = 0; k < targets.size(); ++k) points[static_cast<int>(k)] = targets[k];
  QelFrFCurveAdaptation* adaptation = QelFrFCreateCurveAdaptation(
      data.factory, data.configuration, &points, parameters.data(), &curve, QelSkillAdvanced, 0);
  const auto release = QelScopeExit([&] { Remove(adaptation); });
  if (conditions) {
    adaptation->SetDerivatives(conditions->startFirst, conditions->startSecond,
                               conditions->endFirst, conditions->endSecond);
  }
  adaptation->Run();
  return std::unique_ptr<QelFrFNurbsMultiForm>(adaptation->GetResult());
}

/// The guide parameters Q[o] … Q[o + nG − 1].
std::vector<double> GuideParameters(const NetFillData& data) {
  const int o = GuideParameterOffset(data);
  return std::vector<double>(data.guideParameters + o, data.guideParameters + o + data.nbGuides);
}

}  // namespace

void AdaptSectionToGuides(NetFillData& data, const QelMathPoint* section,
                          const QelMathPoint* guidePoints, QelMathPoint* output, int side,
                          int rank) {
  std::unique_ptr<QelFrFNurbsMultiForm> curve =
      std::make_unique<QelFrFNurbsMultiForm>(RowCurve(data, section));
  const QelTolerance& tolerance = FactoryTolerance(data.factory);
  const double d1 = tolerance.GetScale() * tolerance.GetZeroRatio();
  const double d2 = std::sqrt(d1);
  const QelKnotVector& knots = *curve->GetKnotVector();
  const double a = knots.ParameterAssociatedToVertexRank(1);
  const double b = knots.ParameterAssociatedToVertexRank(knots.GetNumberOfControlPoints());
  const int nG = data.nbGuides;
  double* q = data.guideParameters + GuideParameterOffset(data);
  // Parameters that nearly reach the section's ends are moved onto them for every later row.
  const auto snap = [&](double& parameter, double end) {
    const double gap = std::abs(parameter - end);
    if (d1 < gap && gap < d2) parameter = end;
  };
  snap(q[0], a);
  snap(q[nG - 1], b);

  const std::vector<double> parameters = GuideParameters(data);
  if (nG == 2 || nG == 3) {
    std::vector<QelMathPoint> onSection(nG);
    for (int i = 0; i < nG; ++i) onSection[i] = curve->EvalPoint(parameters[i]);
    // A section whose ends coincide at the guides is adapted as it is.
    if (auto matched = MatchSectionToGuides(nG, onSection.data(), guidePoints, *curve, d1)) {
      curve = std::move(matched);
    }
  }
  const std::vector<QelMathPoint> targets(guidePoints, guidePoints + nG);
  std::unique_ptr<QelFrFNurbsMultiForm> first = Adapt(data, *curve, targets, parameters, nullptr);
  if (!data.guideSupportData || !data.guideSupportData->GetAdaptation()) {
    CopyPoles(data, *first, output);
    return;
  }

  if (data.supports) {
    QelMathVector start;
    QelMathVector end;
    first->EvalAtParameter(parameters.front(), QelCrvEvalCommand::EvalFirstDerivative, nullptr,
                           &start);
    first->EvalAtParameter(parameters.back(), QelCrvEvalCommand::EvalFirstDerivative, nullptr,
                           &end);
    ProjectEndDerivatives(data, start, end,
                          data.supports->transformedNormals.data() + rank * data.nbGuides, side,
                          rank);
  }
  EndConditions conditions = SupportConditions(data, rank, side);
  if (conditions.HasFirst() && data.guideSupportData->GetOrdreModified()) {
    conditions.startSecond = conditions.endSecond = nullptr;
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> second =
      Adapt(data, *first, targets, parameters, conditions.HasFirst() ? &conditions : nullptr);
  CopyPoles(data, *second, output);
}

void AdaptRowToGuides(NetFillData& data, const QelMathPoint* row, const QelMathPoint* guidePoints,
                      QelMathPoint* output, int rank) {
  std::vector<QelMathPoint> points(row, row + data.countV);
  const bool meeting = data.fillMode == 3 && data.curvesMeet;
  if (meeting) points[data.meetingIndex] = data.commonPoint;
  const QelFrFNurbsMultiForm curve = RowCurve(data, points.data());

  std::vector<QelMathPoint> targets(guidePoints, guidePoints + data.nbGuides);
  std::vector<double> parameters = GuideParameters(data);
  if (meeting) {
    // A net whose first and last curves meet: the meeting point joins the guide targets.
    const double* q = data.guideParameters + GuideParameterOffset(data);
    const double threshold = 0.1 * data.squaredResolution;
    if (std::abs(q[1] - q[0]) <= threshold) {
      targets = {data.commonPoint, guidePoints[0]};
      parameters = {q[-1], q[0]};
    } else if (std::abs(q[0] - q[-1]) <= threshold) {
      targets = {guidePoints[0], data.commonPoint};
      parameters = {q[0], q[1]};
    } else {
      targets = data.meetingIndex == 0
                    ? std::vector<QelMathPoint>{data.commonPoint, guidePoints[0], points.back()}
                    : std::vector<QelMathPoint>{points.front(), guidePoints[0], data.commonPoint};
      parameters = {q[-1], q[0], q[1]};
    }
  }

  const EndConditions* given = nullptr;
  EndConditions conditions;
  if (data.guideSupportData && data.guideSupportData->GetAdaptation()) {
    conditions = SupportConditions(data, rank, 0);
    if (conditions.HasFirst() && !data.guideSupportData->GetOrdreModified()) given = &conditions;
  }
  CopyPoles(data, *Adapt(data, curve, targets, parameters, given), output);
}

void ProjectEndDerivatives(NetFillData& data, const QelMathVector& firstAtStart,
                           const QelMathVector& firstAtEnd, const QelMathVector* normals, int side,
                           int rank) {
  if (!data.supports) return;
  const QelFrFNetSupport& support = *data.guideSupportData;
  NetFillData::SupportGrids& grids = *data.supports;
  const double epsilon = FactoryTolerance(data.factory).GetZeroRatio();
  const auto project = [&](int e, int guide, const QelMathVector& first, bool firstComputed,
                           bool secondComputed) {
    const int order = support.GetOrders(guide);
    if (order <= 0 || !firstComputed) return;
    QelMathVector& d1 = grids.D1(e, rank, side, data.countU);
    RemoveComponentAlong(normals[guide].Data(), first.Data(), d1.Data());
    if (order != 2 || !secondComputed) return;
    // The support's five derivatives under this guide, in the frame of the row.
    double block[15];
    for (int d = 0; d < 5; ++d) {
      const QelMathVector& v = grids.frameSurfaceDerivatives[guide * 5 + d];
      for (int c = 0; c < 3; ++c) block[d * 3 + c] = v.Data()[c];
    }
    QelMathVector& d2 = grids.D2(e, rank, side, data.countU);
    ProjectSecondDerivativeOnSurface(epsilon, d1.Data(), block,
                                     grids.nextProfileSecondDerivatives[e].Data(), d2.Data());
  };
  project(0, 0, firstAtStart, support.GetLeftFirstDerIsComputed(),
          support.GetLeftSecondDerIsComputed());
  project(1, data.nbGuides - 1, firstAtEnd, support.GetRigthFirstDerIsComputed(),
          support.GetRigthSecondDerIsComputed());
}

void BuildRowInterpolationInverse(NetFillData& data) {
  const auto raise = [] {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation,
                           "QelFrFNetFill - Guide with several Guides");
  };
  if (!data.knotsU || !data.supports) raise();
  const QelKnotVector& knots = *data.knotsU;
  const int n = data.countU;
  std::vector<double>& g = data.greville;
  if (g.back() > knots.GetLastKnot()) g.back() = knots.GetLastKnot();
  if (g.front() < knots.GetFirstKnot()) g.front() = knots.GetFirstKnot();
  QelMathMxNFullMatrix basis(n, n);
  BasisValuesForAllArcs(knots, g.data(), &basis);
  QelMathMxNMatrix inverse;
  if (basis.Inverse(inverse) != 0) raise();
  data.supports->interpolationInverse.assign(inverse.GetCoefs().begin(), inverse.GetCoefs().end());
}

void ConvertEndDerivativesToControlVectors(NetFillData& data) {
  if (!data.supports) return;
  NetFillData::SupportGrids& grids = *data.supports;
  const int n = data.countU;
  const std::vector<double>& inverse = grids.interpolationInverse;
  // Control vectors c = B⁻¹ d, coordinate by coordinate, of the side-0 values d along U.
  const auto convert = [&](std::vector<QelMathVector>& values, int e) {
    std::vector<QelMathVector> rankValues(n);
    for (int k = 0; k < n; ++k) rankValues[k] = values[(e * n + k) * 2];
    for (int k = 0; k < n; ++k) {
      double sum[3] = {0.0, 0.0, 0.0};
      for (int r = 0; r < n; ++r) {
        const double coefficient = inverse[static_cast<size_t>(k) * n + r];
        for (int c = 0; c < 3; ++c) sum[c] += coefficient * rankValues[r].Data()[c];
      }
      values[(e * n + k) * 2] = QelMathVector(sum[0], sum[1], sum[2]);
    }
  };
  const QelFrFNetSupport& support = *data.guideSupportData;
  const bool curvature = support.GetOrders(0) == 2 && support.GetOrders(data.nbGuides - 1) == 2;
  for (int e = 0; e < 2; ++e) {
    convert(grids.firstDerivatives, e);
    if (curvature) convert(grids.secondDerivatives, e);
  }
}

std::unique_ptr<QelFrFNurbsMultiForm> MatchSectionToGuides(int n, const QelMathPoint* sectionPoints,
                                                           const QelMathPoint* guidePoints,
                                                           const QelFrFNurbsMultiForm& section,
                                                           double tolerance) {
  const QelMathPoint& a0 = sectionPoints[0];
  const QelMathVector A = sectionPoints[n - 1] - a0;
  const QelMathVector B = guidePoints[n - 1] - guidePoints[0];
  if (A.Norm() < tolerance) return nullptr;
  const double factor = B.Norm() / A.Norm();
  // The rotation about a0 along A × B that turns A onto B (Rodrigues).
  QelMathVector axis;
  double cosine = 1.0;
  double sine = 0.0;
  if (!A.IsParallel(B)) {
    axis = A.Cross(B).Normalized();
    const double angle = A.AngleTo(B, A.Cross(B));
    cosine = std::cos(angle);
    sine = std::sin(angle);
  }
  const QelMathVector translation = guidePoints[0] - a0;
  auto result = std::make_unique<QelFrFNurbsMultiForm>(section);
  for (int pole = 1; pole <= result->GetNumberOfCPsByForm(); ++pole) {
    const QelMathVector v = factor * (section.GetOneControlPoint(pole, 1) - a0);
    const QelMathVector turned =
        v * cosine + axis.Cross(v) * sine + axis * (axis.Dot(v) * (1.0 - cosine));
    result->SetOneControlPoint(pole, 1, a0 + turned + translation);
  }
  return result;
}

}  // namespace galvorn
