// The continuity of a chain, at its joints and inside its curves.

#include <algorithm>
#include <cmath>

#include "curve/composite/chain/chain.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;

// Caps how many breaks FindBreaksInside reads from one analysis. With 15 found, the excess is
// reported and only entries 0 to 10 are looked at.
constexpr int kMostBreaksPerCurve = 11;
constexpr int kDefaultBreakOrder = 2;

}  // namespace

// Joint i lies between the end of curve i and the start of its successor. A closed chain of 4
// curves has 4 joints, the last wrapping from curve 3 to curve 0, while an open one has 3. An open
// chain of one curve has no joint and yields 0.
double Chain::GetMaxGap() const {
  const int jointCount = _Closed == 1 ? Count() : Count() - 1;
  double largest = 0;
  for (int i = 0; i < jointCount; ++i) {
    const int next = (i + 1) % Count();
    // Orientation 0 means the direction is undecided, so start and end have no meaning yet and the
    // joint is left out of the maximum.
    if (_Links[i].orientation == 0 || _Links[next].orientation == 0) continue;
    largest = std::max(largest, GetEndPoint(i).DistanceTo(GetStartPoint(next)));
  }
  return largest;
}

/// The first curve of [begin, end) that is not degenerate.
int Chain::FirstRealCurve(int begin, int end, int otherwise) const {
  for (int i = begin; i < end; ++i) {
    if (!IsCrvDegenerate(i)) return i;
  }
  // Reached when the range is empty or holds only degenerate curves, so the caller picks the
  // fallback and always gets an index back.
  return otherwise;
}

// Compares the end of one curve with the start of the other. The caller has already found that the
// points meet and the tangents agree, so curvature and main normal are all that remain to decide
// kG2.
bool Chain::HaveSameCurvature(int before, int after) const {
  const QelSoftwareConfiguration* configuration =
      _VyrLevel >= QelVyrVersionLevel_AllVyr_DeploySoftwareConfigurationV3
          ? GetSoftwareConfiguration()
          : nullptr;
  const QelLocalAnalysis1D a(configuration, GetCurve(before), GetCurveExtremityParam(before, kEnd));
  const QelLocalAnalysis1D b(configuration, GetCurve(after), GetCurveExtremityParam(after, kStart));
  // Curvature is an inverse length, so the noise ratio is divided by the model scale. The result
  // serves both as the limit below which a curve counts as straight and as the largest difference
  // accepted.
  const double nullCurvature = GetTolerance().GetNoiseRatio() / GetTolerance().GetScale();

  const bool bends = a.GetCurvature() > nullCurvature;
  if (bends != (b.GetCurvature() > nullCurvature)) return false;
  if (std::abs(a.GetCurvature() - b.GetCurvature()) >= nullCurvature) return false;
  // Two straight ends match without looking at normals, since a straight curve has no main normal
  // to compare. For bent ends the dot product rejects opposite normals, as where two arcs of equal
  // radius form an S.
  return !bends || (a.GetMainNormal().IsParallel(b.GetMainNormal()) &&
                    a.GetMainNormal().Dot(b.GetMainNormal()) > 0);
}

// The arrays that are passed need room for one entry per curve, even for an open chain. Its last
// entry has no joint and keeps the preset kNotConnected and zeros.
void Chain::GetConnectionContinuity(double distanceTolerance, double angleTolerance, int* codes,
                                    int mode, double* distances, double* angles) const {
  const int count = GetNumberOfCurves();
  if (mode == kCodesOnly) distances = nullptr;
  if (mode != kWithDistancesAndAngles) angles = nullptr;
  std::fill_n(codes, count, kNotConnected);
  if (distances) std::fill_n(distances, count, 0.0);
  if (angles) std::fill_n(angles, count, 0.0);

  const int jointCount = _Closed ? count : count - 1;
  int before = FirstRealCurve(0, jointCount, 0);
  for (int joint = 0; joint < jointCount; ++joint) {
    // A degenerate curve has no usable tangent, so the last real curve stays in place. If curve 1
    // of an open chain of three is degenerate, joints 0 and 1 both compare curve 0 with curve 2
    // and get the same code.
    if (!IsCrvDegenerate(joint)) before = joint;
    int after = (joint + 1) % count;
    if (IsCrvDegenerate(after)) after = FirstRealCurve(after + 1, jointCount, count - 1);

    const double distance = GetEndPoint(before).DistanceTo(GetStartPoint(after));
    if (distances) distances[joint] = distance;
    const bool connected = distance < distanceTolerance;
    // Before this level the angle of an unconnected joint stays 0. From it on, the angle is
    // measured across the gap too, but the code remains kNotConnected.
    if (!connected && _VyrLevel < QelVyrVersionLevel_Sweep_ComputeCCVContinuityV3) continue;

    const double angle = GetEndTangent(before).GetAngleTo(GetStartTangent(after));
    if (angles) angles[joint] = angle;
    if (!connected) continue;
    codes[joint] = kG0;
    // Curvature is examined only once the tangents agree, so kG2 always implies the conditions of
    // kG0 and kG1.
    if (angle < angleTolerance) codes[joint] = HaveSameCurvature(before, after) ? kG2 : kG1;
  }
}

void Chain::GetConnectionContinuity(double distanceTolerance, int* codes, int mode,
                                    double* distances, double* angles) const {
  GetConnectionContinuity(distanceTolerance, _AngularTolerance, codes, mode, distances, angles);
}

void Chain::SetAngularTolerance(double angle) {
  // Checked before the member is touched, so a rejected value leaves the old tolerance. A stored
  // NaN would make the test "angle < angleTolerance" false at each joint, and none could pass kG0.
  QelRequireFinite(angle, "angle", QelInputErrorClass::kOperator);
  Guard();
  _AngularTolerance = angle;
}

// Unlike GetConnectionContinuity, this compares the normals at the joint, not the tangents, and it
// steps over no degenerate curve. The index wraps whether or not the chain is closed, so status
// needs one entry per curve.
void Chain::GetConnectionStatus(double distanceTolerance, double angleTolerance,
                                int* status) const {
  for (int i = 0, count = GetNumberOfCurves(); i < count; ++i) {
    const QelFrFCCvParam end = GetCurveExtremityPosition(i, kEnd);
    const QelFrFCCvParam start = GetCurveExtremityPosition((i + 1) % count, kStart);
    const bool meet =
        EvalPoint(end).SquareDistanceTo(EvalPoint(start)) < distanceTolerance * distanceTolerance;
    status[i] = meet ? kG0 : kNotConnected;

    QelMathVector before, after;
    EvalNormal(end, before);
    EvalNormal(start, after);
    if (before.GetAngleTo(after) < angleTolerance) status[i] = kG1;
  }
}

// Takes the fixed default angle; a value given to SetAngularTolerance has no effect here.
void Chain::GetConnectionStatus(double distanceTolerance, int* status) const {
  GetConnectionStatus(distanceTolerance, kDefaultAngularTolerance, status);
}

// The thresholds stand in the order G0, G1, G2, and one that is zero or negative keeps the default
// of the analysis. The caller must size orders for all the values the analysis returns, as no
// length is passed.
void Chain::ComputeContinuities(const double thresholds[3], int* orders) const {
  // A NaN would fail the test "> 0" and leave its default in silence.
  for (int k = 0; k < 3; ++k) {
    QelRequireFinite(thresholds[k], "thresholds", QelInputErrorClass::kOperator);
  }
  const std::unique_ptr<QelCurveGContinuity> analysis(QelCreateCurveGContinuity(
      GetGeoFactory(), const_cast<Chain*>(this), GetSoftwareConfiguration()));
  if (!analysis) return QelVyrnull();
  if (thresholds[0] > 0) analysis->SetG0Threshold(thresholds[0]);
  if (thresholds[1] > 0) analysis->SetG1Threshold(thresholds[1]);
  if (thresholds[2] > 0) analysis->SetG2Threshold(thresholds[2]);
  analysis->Run();

  QelRawCollint found;
  analysis->GetGorder(found);
  std::copy(found.begin(), found.end(), orders);
}

/// The breaks of curve i, or of its p-curve when it has an edge curve, that are not at its ends.
std::vector<QelCrvParam> Chain::FindBreaksInside(int i, int order) const {
  const ChainLink& link = _Links[i];
  // A local copy, because GetPCurveWithLimits receives its address and the link's own limits
  // belong to the curve, not to the p-curve.
  QelCrvLimits limits = link.limits;
  const QelCurve* analysed =
      link.hasEdgeCurve ? GetPCurveWithLimits(i, nullptr, &limits) : link.curve;
  const std::unique_ptr<QelCrvContAnalysis> analysis(
      QelCreateCrvContAnalysis(GetSoftwareConfiguration(), analysed, limits));
  // Any order other than QelEveryBreakOrder is replaced by the default 2.
  analysis->SetOrder(order == QelEveryBreakOrder ? order : kDefaultBreakOrder);
  analysis->Run();

  const int found = analysis->GetNumberOfDiscontinuities();
  if (found > kMostBreaksPerCurve) qelvyrerrordebugoneshotormore();
  const QelMathPoint low = analysed->EvalPoint(limits.GetLow());
  const QelMathPoint high = analysed->EvalPoint(limits.GetHigh());
  std::vector<QelCrvParam> breaks;
  for (int j = 0; j < std::min(found, kMostBreaksPerCurve); ++j) {
    const QelCrvParam param = analysis->GetDiscontinuity(j);
    const QelMathPoint point = analysed->EvalPoint(param);
    // Nearness is measured in space, not in the parameter, so it does not depend on how fast the
    // curve is run through. A break at an end belongs to the joint.
    if (std::min(point.DistanceTo(low), point.DistanceTo(high)) < _Resolution) continue;
    // Callers work with parameters of the curve, so one found on the p-curve is carried back
    // through the edge curve.
    breaks.push_back(link.hasEdgeCurve ? link.edgeCurve->ConvertParam(param, analysed, link.curve)
                                       : param);
  }
  return breaks;
}

// With collect equal to 1 it gathers all breaks into two parallel lists, entry k of both
// describing the same break. With another value it stops at the first break. A negative onlyCurve
// means all curves.
int Chain::FindInnerDiscontinuities(int collect, int order, QelRawCollint* curveIndexes,
                                    QelRawColldouble* parameters, int onlyCurve) const {
  int found = 0;
  for (int i = 0, count = GetNumberOfCurves(); i < count; ++i) {
    if (onlyCurve >= 0 && i != onlyCurve) continue;
    for (const QelCrvParam& param : FindBreaksInside(i, order)) {
      if (collect != 1) return 1;
      if (!curveIndexes || !parameters) {
        QelVyrnull();
        return 1;
      }
      curveIndexes->Append(i);
      parameters->Append(param.GetParam());
      found = 1;
    }
  }
  return found;
}

int Chain::HasInnerDiscontinuity() const {
  // The null lists are never reached, because a collect of 0 returns before they are tested.
  return FindInnerDiscontinuities(0, kDefaultBreakOrder, nullptr, nullptr, -1);
}

}  // namespace galvorn
