/*
 * Computes one row of the control grid at a time, at a given rank and parameter. Profile sections
 * are held in the axes of the moving frame, so a row is mixed there from the previous and next
 * sections, then carried to world axes by the frame at the row's own parameter and fitted to the
 * guide poles. The mixing value travels with the row, because the end derivatives on the first and
 * last guides must be blended in the same proportion. The section, rank and interval state must
 * already be set by the walk over the profiles, and the scratch rows are overwritten by each
 * computation.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/math/transformation.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "surface/net/fill/fill_conditions.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_steps.h"

namespace galvorn {

void NetFillConditions::ComputeRow(int k, int rank, double t) {
  ComputeOneRow(k, rank, t, _NextSection.data(), nullptr);
}

void NetFillConditions::ComputeClosingRow(int rank, double t, double period,
                                          const QelMathPoint* firstSection) {
  // Across the seam the interval runs from the last profile to the first one, a period later.
  const double previous = _Data.interval.previousParameter;
  const double next = _Data.interval.nextParameter;
  const double span = period - previous + next;
  const double unwrapped = t < next ? t + period : t;
  // With period 10, previous 8 and next 1 the span is 3. A row at t = 9 gets m = 1/3; one at t =
  // 0.5 lies past the seam, counts as 10.5 and gets m = 2.5/3. A span near zero takes the previous
  // section whole instead of dividing.
  const double m = std::abs(span) < _ZeroLength ? 0.0 : (unwrapped - previous) / span;
  ComputeOneRow(0, rank, t, firstSection, &m);
}

void NetFillConditions::ComputeAveragedRow(int k, int rank, double t) {
  const double delta = 2.0 * _Data.parameterThreshold;
  ComputeRow(k, rank, t - delta);
  // Both computations write the same grid row, so the first result is copied before the second
  // replaces it.
  const std::vector<QelMathPoint> before(GridRow(rank), GridRow(rank) + _Data.countV);
  ComputeRow(k, rank, t + delta);
  QelMathPoint* row = GridRow(rank);
  for (int iV = 0; iV < _Data.countV; ++iV) row[iV] = (before[iV] + row[iV]) * 0.5;
}

void NetFillConditions::ComputeOneRow(int k, int rank, double t, const QelMathPoint* next,
                                      const double* closingValue) {
  NetFillData& data = _Data;
  const bool closing = closingValue != nullptr;
  // Outside the seam, mode 1 mixes its sections without adapting them, so it needs no guide points
  // in the frame's axes. A closing row adapts its sections in every mode and does need them.
  if (data.fillMode != 1 || closing) {
    const std::unique_ptr<QelMathTransformation> toFrame(
        data.frame->CreateTransformationFromAxis(t));
    TransformRank(*toFrame, rank);
  }
  const double m = MixRow(k, rank, t, next, closingValue);

  const std::unique_ptr<QelMathTransformation> toWorld(data.frame->CreateTransformationToAxis(t));
  for (int iV = 0; iV < data.countV; ++iV) _PlacedRow[iV] = *toWorld * _MixedRow[iV];
  if (data.supports) PlaceEndConditions(*toWorld, rank, m);

  QelMathPoint* row = GridRow(rank);
  const QelMathPoint* guidePoles = data.guidePoles.data() + rank * data.nbGuides;
  // The mark separates computed rows from the profiles' own rows, which are written without it;
  // ReadaptComputedRows changes only marked rows.
  _Computed[rank] = 1;
  if (data.fillMode == 1 && !closing) {
    // Carried by the first guide's pole, without adaptation.
    const QelMathVector shift = guidePoles[0] - data.guideEvaluations[rank * data.nbGuides];
    for (int iV = 0; iV < data.countV; ++iV) row[iV] = _PlacedRow[iV] + shift;
  } else if (data.fillMode == 0 && data.supports && !closing) {
    // Adapted once the end conditions are control vectors.
    std::copy(_PlacedRow.begin(), _PlacedRow.end(), row);
  } else {
    AdaptRowToGuides(data, _PlacedRow.data(), guidePoles, row, rank);
  }
}

// Leaves the row in _MixedRow, in frame axes, and returns the weight of the next section, from
// which ComputeOneRow blends the end derivatives. The adapted sections are rebuilt for each row,
// since the guide points they are fitted to change with the rank.
double NetFillConditions::MixRow(int k, int rank, double t, const QelMathPoint* next,
                                 const double* closingValue) {
  NetFillData& data = _Data;
  const auto adaptPrevious = [&] {
    AdaptSectionToGuides(data, _PreviousSection.data(), _FrameGuidePoints.data(),
                         _PreviousAdapted.data(), 0, rank);
  };
  const auto adaptNext = [&] {
    AdaptSectionToGuides(data, next, _FrameGuidePoints.data(), _NextAdapted.data(), 1, rank);
  };
  const auto blendAdapted = [&](double m) {
    adaptPrevious();
    adaptNext();
    BlendSections(data, _PreviousAdapted.data(), _NextAdapted.data(), m, _MixedRow.data());
    return m;
  };
  // A single-section row takes the side of its one section: 1 for the next, 0 for the previous.
  const auto take = [&](const std::vector<QelMathPoint>& section, double side) {
    _MixedRow = section;
    return side;
  };
  // The closing value comes before the mode and pass tests, so a seam row is blended the same way
  // whatever the mode.
  if (closingValue) return blendAdapted(*closingValue);

  if (data.fillMode == 1) {
    // Sections as they are, without adaptation.
    if (_Pass == Pass::kFirst) {
      std::copy(next, next + data.countV, _MixedRow.begin());
      return 1.0;
    }
    if (_Pass == Pass::kLast) return take(_PreviousSection, 0.0);
    const double m = ComputeMixingValue(data, k, t, rank);
    BlendSections(data, _PreviousSection.data(), next, m, _MixedRow.data());
    return m;
  }
  // Of the modes that go on from here, 0 and 3 take their mixing value from ComputeMixingValue
  // between two profiles.
  if (data.fillMode != 0 && data.fillMode != 2 && data.fillMode != 3) return 0.0;
  if (_Pass == Pass::kFirst) {
    adaptNext();
    return take(_NextAdapted, 1.0);
  }
  if (_Pass == Pass::kLast) {
    adaptPrevious();
    return take(_PreviousAdapted, 0.0);
  }
  if (data.fillMode != 2) return blendAdapted(ComputeMixingValue(data, k, t, rank));
  if (!data.curvesMeet) return 0.0;  // every row of this mode is of a single-section pass
  const double span = data.greville[_NextRank] - data.greville[_PreviousRank];
  const double w = std::abs(span) < _ZeroLength ? 0.0 : (t - data.greville[_PreviousRank]) / span;
  return blendAdapted(w);
}

void NetFillConditions::TransformRank(const QelMathTransformation& toFrame, int rank) {
  NetFillData& data = _Data;
  const int nG = data.nbGuides;
  for (int i = 0; i < nG; ++i) {
    _FrameGuidePoints[i] = toFrame * data.guideEvaluations[rank * nG + i];
  }
  if (!data.supports) return;
  NetFillData::SupportGrids& grids = *data.supports;
  for (int i = 0; i < nG; ++i) {
    if (data.guideSupportData->GetOrders(i) <= 0) continue;
    grids.transformedNormals[rank * nG + i] = toFrame * grids.normals[rank * nG + i];
    // A copy: the world derivatives stay for the next row, and for the second computation of a
    // row at a junction.
    for (int d = 0; d < 5; ++d) {
      // The source is stored guide by guide and the target holds the current rank only. With
      // countU = 10, guide 2, rank 3 and d = 1 read entry (2 * 10 + 3) * 5 + 1 = 116 and write
      // entry 11.
      grids.frameSurfaceDerivatives[i * 5 + d] =
          toFrame * grids.surfaceDerivatives[(i * data.countU + rank) * 5 + d];
    }
  }
}

void NetFillConditions::PlaceEndConditions(const QelMathTransformation& toWorld, int rank,
                                           double m) {
  const QelFrFNetSupport& support = *_Data.guideSupportData;
  NetFillData::SupportGrids& grids = *_Data.supports;
  const int countU = _Data.countU;
  const bool firstComputed[2] = {support.GetLeftFirstDerIsComputed(),
                                 support.GetRigthFirstDerIsComputed()};
  const bool secondComputed[2] = {support.GetLeftSecondDerIsComputed(),
                                  support.GetRigthSecondDerIsComputed()};
  for (int e = 0; e < 2; ++e) {
    const int order = support.GetOrders(e == 0 ? 0 : _Data.nbGuides - 1);
    if (order <= 0 || !firstComputed[e]) continue;
    QelMathVector& d1 = grids.D1(e, rank, 0, countU);
    // Slot 0 holds the previous side and slot 1 the next, both in frame axes; the blend replaces
    // slot 0 in world axes. In a single-section row m is 0 or 1, so the side without a section has
    // no weight.
    d1 = toWorld * (d1 * (1.0 - m) + grids.D1(e, rank, 1, countU) * m);
    if (order != 2 || !secondComputed[e]) continue;
    QelMathVector& d2 = grids.D2(e, rank, 0, countU);
    d2 = toWorld * (d2 * (1.0 - m) + grids.D2(e, rank, 1, countU) * m);
  }
}

}  // namespace galvorn
