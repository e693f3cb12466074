#include <algorithm>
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

/// The weight 10 s^3 - 15 s^4 + 6 s^5 of the share s of an interval: 0 and 1 at its ends, with its
/// first and second derivatives 0 there.
double FlatStep(double s) { return s * s * s * (10.0 + s * (-15.0 + 6.0 * s)); }

/// The curve moved onto the targets by a displacement that runs, between two neighbouring targets
/// (or between an end that no target holds, which stays, and the target beside it), along the
/// segment from the one's displacement to the other's by the flat step of its share of the
/// interval: it never leaves the two that it joins, and is C2 with both derivatives 0 at each
/// target. The cubic spline of the curve adaptation swings past them where they alternate small and
/// large from guide to guide, as they do where the guides' speeds differ fivefold at the base of a
/// net, and so turned the rows back between the guides. Null where the curve's own space cannot
/// hold that displacement: a rational curve, a degree below 5, parameters out of order, a target
/// inside that is no knot of multiplicity degree - 2 or more, or a result off a target.
std::unique_ptr<QelFrFNurbsMultiForm> AdaptBetweenTargets(const NetFillData& data,
                                                          const QelFrFNurbsMultiForm& curve,
                                                          const std::vector<QelMathPoint>& targets,
                                                          const std::vector<double>& parameters) {
  const int count = curve.GetNumberOfCPsByForm();
  if (curve.IsRational() || targets.empty() || targets.size() != parameters.size() || count < 2) {
    return nullptr;
  }
  const QelKnotVector& knots = *curve.GetKnotVector();
  const int degree = knots.GetDegree();
  if (degree < 5) return nullptr;
  const double a = knots.ParameterAssociatedToVertexRank(1);
  const double b = knots.ParameterAssociatedToVertexRank(count);
  // An end within 0.01 r^2 of a target moves with it, as in the curve adaptation; the others stay.
  const double atEnd = data.squaredResolution;
  const double onKnot = 1e-9 * (b - a);
  std::vector<double> nodes;
  std::vector<QelMathVector> moves;
  if (std::abs(parameters.front() - a) > atEnd) {
    nodes.push_back(a);
    moves.emplace_back();
  }
  for (size_t k = 0; k < targets.size(); ++k) {
    double node = parameters[k];
    if (std::abs(node - a) <= atEnd) {
      node = a;
    } else if (std::abs(node - b) <= atEnd) {
      node = b;
    } else {
      // An inner target: the displacement breaks its third derivative there, so the curve needs a
      // knot there that leaves it at most C2.
      int multiplicity = 0;
      for (int i = 2; i < knots.GetNumberOfKnots(); ++i) {
        if (std::abs(knots.GetKnotValue(i) - node) <= onKnot) {
          node = knots.GetKnotValue(i);
          multiplicity = knots.GetKnotMultiplicity(i);
        }
      }
      if (degree - multiplicity > 2) return nullptr;
    }
    if (!nodes.empty() && !(node > nodes.back())) return nullptr;
    nodes.push_back(node);
    moves.push_back(targets[k] - curve.EvalPoint(parameters[k]));
  }
  if (std::abs(parameters.back() - b) > atEnd) {
    nodes.push_back(b);
    moves.emplace_back();
  }
  const auto displacement = [&](double t) {
    if (t <= nodes.front()) return moves.front();
    size_t k = 1;
    while (k + 1 < nodes.size() && t > nodes[k]) ++k;
    if (t >= nodes[k]) return moves[k];
    const double h = FlatStep((t - nodes[k - 1]) / (nodes[k] - nodes[k - 1]));
    return moves[k - 1] + h * (moves[k] - moves[k - 1]);
  };
  // The displacement lies in the curve's space: its poles interpolate it at the Greville abscissae.
  std::vector<double> greville(count);
  std::vector<double> values(static_cast<size_t>(count) * 3);
  for (int j = 0; j < count; ++j) {
    greville[j] = knots.ParameterAssociatedToVertexRank(j + 1);
    const QelMathVector d = displacement(greville[j]);
    for (int c = 0; c < 3; ++c) values[static_cast<size_t>(j) * 3 + c] = d.Data()[c];
  }
  QelMathMxNFullMatrix basis(count, count);
  BasisValuesForAllArcs(knots, greville.data(), &basis);
  std::vector<double> poles(values.size());
  if (basis.Solve(values.data(), poles.data(), 3) != 0) return nullptr;
  auto result = std::make_unique<QelFrFNurbsMultiForm>(curve);
  for (int j = 0; j < count; ++j) {
    const double* d = poles.data() + static_cast<size_t>(j) * 3;
    result->SetOneControlPoint(
        j + 1, 1, curve.GetOneControlPoint(j + 1, 1) + QelMathVector(d[0], d[1], d[2]));
  }
  const double resolution = FactoryTolerance(data.factory).GetResolution();
  for (size_t k = 0; k < targets.size(); ++k) {
    if (!(result->EvalPoint(parameters[k]).DistanceTo(targets[k]) <= 0.01 * resolution)) {
      return nullptr;
    }
  }
  return result;
}

/// The curve pulled through the points at the parameters, with the end derivatives given.
std::unique_ptr<QelFrFNurbsMultiForm> Adapt(const NetFillData& data,
                                            const QelFrFNurbsMultiForm& curve,
                                            const std::vector<QelMathPoint>& targets,
                                            const std::vector<double>& parameters,
                                            const EndConditions* conditions) {
  if (data.displacementBetweenGuides && !conditions) {
    if (auto kept = AdaptBetweenTargets(data, curve, targets, parameters)) return kept;
  }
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

int CountRowsTurnedBack(const NetFillData& data) {
  const std::vector<double> guides = GuideParameters(data);
  const int nV = data.countV;
  if (data.countU < 2 || nV < 2 || guides.empty() || !data.knotsV) return 0;
  const QelKnotVector& knots = *data.knotsV;
  constexpr int kSamplesPerSpan = 8;
  std::vector<double> samples;
  for (int k = 1; k < knots.GetNumberOfKnots(); ++k) {
    const double v0 = knots.GetKnotValue(k);
    const double v1 = knots.GetKnotValue(k + 1);
    for (int s = 0; s < kSamplesPerSpan; ++s)
      samples.push_back(v0 + (v1 - v0) * s / kSamplesPerSpan);
  }
  samples.push_back(knots.GetLastKnot());
  const double resolution = FactoryTolerance(data.factory).GetResolution();
  const int nG = static_cast<int>(guides.size());
  int turned = 0;
  QelFrFNurbsMultiForm before = RowCurve(data, data.controlPoints.data());
  for (int iU = 1; iU < data.countU; ++iU) {
    const QelFrFNurbsMultiForm row =
        RowCurve(data, data.controlPoints.data() + static_cast<size_t>(iU) * nV);
    // The normal of the strip between the two rows; null where they meet.
    const auto normal = [&](double v) {
      QelMathPoint p0, p1;
      QelMathVector t0, t1;
      before.EvalAtParameter(v, QelCrvEvalCommand::EvalUpToFirstDerivative, &p0, &t0);
      row.EvalAtParameter(v, QelCrvEvalCommand::EvalUpToFirstDerivative, &p1, &t1);
      const QelMathVector step = p1 - p0;
      return step.Norm() <= resolution ? QelMathVector() : step.Cross(t0 + t1);
    };
    std::vector<QelMathVector> atGuides;
    for (const double q : guides) atGuides.push_back(normal(q));
    int above = 0;
    for (const double v : samples) {
      while (above < nG && guides[above] < v) ++above;
      const QelMathVector n = normal(v);
      if (n.Norm() == 0.0) continue;
      // Turned back against the strip at the guides on both sides.
      bool back = true;
      for (const int i : {std::max(above - 1, 0), std::min(above, nG - 1)}) {
        if (atGuides[i].Norm() == 0.0 || n.Dot(atGuides[i]) >= 0.0) back = false;
      }
      if (back) ++turned;
    }
    before = row;
  }
  return turned;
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
