/*
 * Fills the net's control grid by walking the profiles in order along u. Each profile's poles are
 * written at its own rank and kept as a section in the moving frame's axes; the rows up to the
 * next profile are then computed from the two neighbouring sections. The cycle is load, compute
 * the inner rows, shift, and every step relies on the ranks, sections and interval left by the one
 * before. Rows outside the first and last profiles come from a single section on an open net, or
 * from a blend across the seam on a closed one in modes 0 and 3. With supports, mode 0 adapts its
 * computed rows in a last sweep.
 */
#include "surface/net/fill/fill_conditions.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "surface/net/fill/coupled_frame.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_knots.h"
#include "surface/net/fill/fill_steps.h"

namespace galvorn {

void ComputeConditions(NetFillData& data) { NetFillConditions(data).ComputeConditions(); }

NetFillConditions::NetFillConditions(NetFillData& data) : _Data(data) {
  const QelTolerance& tolerance = FactoryTolerance(data.factory);
  _ZeroLength = tolerance.GetScale() * tolerance.GetZeroRatio();
  if (data.nbGuides > 0 && data.guides && data.guides[0]) {
    _LastBreakpoint = ChainedBreakpoints(*data.guides[0]).back();
  }
}

QelMathPoint* NetFillConditions::GridRow(int rank) {
  // Rows lie one after another, countV poles each; the product is taken in size_t so that a large
  // grid does not overflow int.
  return _Data.controlPoints.data() + static_cast<size_t>(rank) * _Data.countV;
}

void NetFillConditions::AllocateConditionBuffers() {
  const int nV = _Data.countV;
  for (std::vector<QelMathPoint>* row : {&_PreviousSection, &_NextSection, &_PreviousAdapted,
                                         &_NextAdapted, &_MixedRow, &_PlacedRow}) {
    row->assign(nV, QelMathPoint());
  }
  _FrameGuidePoints.assign(_Data.nbGuides, QelMathPoint());
  _Data.interval.length = 0.0;
  _Data.interval.previousChord = _Data.interval.nextChord = 0.0;
  _Computed.assign(_Data.countU, 0);
  // ComputeRowAt only moves this index forward, so it must start again from 0 with each fill.
  _NextJunction = 0;
}

void NetFillConditions::ComputeConditions() {
  AllocateConditionBuffers();
  switch (_Data.fillMode) {
    case 0:
      ComputeConditionsGeneral();
      break;
    case 1:
      ComputeConditionsMode1();
      break;
    case 2:
      ComputeConditionsMode2();
      break;
    case 3:
      ComputeConditionsMode3();
      break;
    default:
      break;
  }
}

void NetFillConditions::ComputeConditionsGeneral() {
  const int nP = _Data.nbProfiles;
  const bool supports = _Data.supports != nullptr;
  if (supports) SetProfileEndConditions(0, 0);
  LoadProfileSection(0);
  // The first profile's own row, which is rank 0 only when no row comes before it.
  if (supports) SetProfileEndConditions(0, _NextRank);
  // Copied because loading the next profile overwrites _NextSection, while the rows across the
  // seam need the first section at the very end.
  const std::vector<QelMathPoint> firstSection = _NextSection;
  const int rememberedRank = _Data.uExtremity ? 0 : ComputeRowsBeforeFirstProfile();
  ShiftSections();
  for (int k = 1; k < nP; ++k) {
    LoadProfileSection(k);
    ComputeInnerRows(k);
    ShiftSections();
    // After the shift _PreviousRank is the rank of profile k, so the conditions land on that
    // profile's own row.
    if (supports) SetProfileEndConditions(k, _PreviousRank);
  }
  if (supports) SetProfileEndConditions(nP - 1, _Data.countU - 1);
  if (!_Data.uExtremity) ComputeRowsAfterLastProfile(rememberedRank, firstSection.data());
  if (supports) {
    // This order matters: the derivatives of all ranks must be in place before they are converted,
    // and the rows are adapted only with the converted vectors.
    BuildRowInterpolationInverse(_Data);
    ConvertEndDerivativesToControlVectors(_Data);
    ReadaptComputedRows();
  }
}

void NetFillConditions::ComputeConditionsMode1() {
  const int nP = _Data.nbProfiles;
  LoadProfileSection(0);
  ComputeEndRows(Pass::kFirst);
  ShiftSections();
  for (int k = 1; k < nP; ++k) {
    LoadProfileSection(k);
    ComputeInnerRows(k);
    ShiftSections();
  }
  // The entry after the last profile's gives the end of the grid; the last pass then runs on the
  // section just shifted to previous.
  _NextRank = _Data.uRanks[nP + 1];
  ComputeEndRows(Pass::kLast);
}

void NetFillConditions::ComputeConditionsMode2() {
  LoadProfileSection(0);
  ComputeEndRows(Pass::kFirst);
  ShiftSections();
  _NextRank = _Data.uRanks[2];
  if (_Data.uClosure == 0) ComputeEndRows(Pass::kLast);
}

void NetFillConditions::ComputeConditionsMode3() {
  const int nP = _Data.nbProfiles;
  LoadProfileSection(0);
  const std::vector<QelMathPoint> firstSection = _NextSection;
  const int rememberedRank = ComputeRowsBeforeFirstProfile();
  ShiftSections();
  for (int k = 1; k < nP; ++k) {
    LoadProfileSection(k);
    ComputeInnerRows(k);
    ShiftSections();
  }
  ComputeRowsAfterLastProfile(rememberedRank, firstSection.data());
}

int NetFillConditions::ComputeRowsBeforeFirstProfile() {
  // On a closed net the rows before the first profile lie between the last profile and the first,
  // so they are left for the closing walk, which stops at the rank returned here. On an open net
  // they are computed now and the returned 0 is not used.
  if (_Data.uClosure != 0) return _NextRank;
  ComputeEndRows(Pass::kFirst);
  return 0;
}

void NetFillConditions::ComputeRowsAfterLastProfile(int closingEnd,
                                                    const QelMathPoint* firstSection) {
  const int nP = _Data.nbProfiles;
  if (_Data.uClosure != 0) {
    _NextRank = closingEnd;
    // ComputeClosingRow measures its interval up to this parameter, so it must go back to the
    // first profile before the walk starts.
    _Data.interval.nextParameter = _Data.greville[closingEnd];
    ComputeClosingRows(_Data.uRanks[nP + 1], firstSection);
  } else {
    _NextRank = _Data.uRanks[nP + 1];
    ComputeEndRows(Pass::kLast);
  }
}

void NetFillConditions::SetProfileEndConditions(int profile, int rank) {
  const QelFrFNetSupport& support = *_Data.guideSupportData;
  NetFillData::SupportGrids& grids = *_Data.supports;
  const int last = _Data.nbGuides - 1;
  const bool firstComputed[2] = {support.GetLeftFirstDerIsComputed(),
                                 support.GetRigthFirstDerIsComputed()};
  const bool secondComputed[2] = {support.GetLeftSecondDerIsComputed(),
                                  support.GetRigthSecondDerIsComputed()};
  for (int e = 0; e < 2; ++e) {
    const int guide = e == 0 ? 0 : last;
    const int order = support.GetOrders(guide);
    if (order > 0 && firstComputed[e]) {
      // Slot 0 takes the profile's derivative as given, without a change of axes;
      // PlaceEndConditions leaves its blended result in the same slot for the computed rows.
      grids.D1(e, rank, 0, _Data.countU) = support.GetMainD1(profile, guide);
    }
    if (order == 2 && secondComputed[e]) {
      grids.D2(e, rank, 0, _Data.countU) = support.GetMainD2(profile, guide);
    }
  }
}

void NetFillConditions::LoadProfileSection(int k) {
  NetFillData& data = _Data;
  const bool startListed = data.fillMode != 0 || !data.uExtremity;
  // The rank table normally opens with an entry for the start of the grid, so profile k is at k +
  // 1. In mode 0 with uExtremity the profiles begin at entry 0.
  const int rank = data.uRanks[startListed ? k + 1 : k];
  // A profile the tables could not place would be written outside the grid or over a row already
  // made.
  if (rank < 0 || rank >= data.countU || (k > 0 && rank < _NextRank)) {
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetFill-Internal Error");
  }
  _NextRank = rank;

  const QelFrFNurbsMultiForm& profile = data.ProfileForm(k);
  const int count = profile.GetNumberOfCPsByForm();
  QelMathPoint* row = GridRow(rank);
  for (int iV = 0; iV < data.countV; ++iV) {
    // Control points count from 1, and a shorter profile repeats its last pole: 4 poles in a row
    // of 6 give 1, 2, 3, 4, 4, 4.
    row[iV] = profile.GetOneControlPoint(std::min(iV + 1, count), 1);
  }

  double t = data.greville[rank];
  // The length is measured from the previous profile's parameter, so the first profile has none to
  // measure.
  if (data.mappingLaw == 1 && k > 0) {
    const QelCrvParamReference* reference = data.referenceCurve->GetParamReference();
    data.interval.length = std::abs(data.arcLength->GetLengthFromParams(
        QelCrvParam(data.interval.previousParameter, reference), QelCrvParam(t, reference)));
  }
  if (data.mappingLaw == 2) data.interval.nextChord = row[0].DistanceTo(row[data.countV - 1]);
  // A parameter just past the end of the first guide is its end.
  if (_LastBreakpoint + _ZeroLength < t && t < _LastBreakpoint + data.squaredResolution) {
    t = _LastBreakpoint;
  }
  data.interval.nextParameter = t;

  const std::unique_ptr<QelMathTransformation> toFrame(data.frame->CreateTransformationFromAxis(t));
  // In frame axes, sections taken at different parameters can be blended directly and placed again
  // by the frame at any row between them.
  for (int iV = 0; iV < data.countV; ++iV) _NextSection[iV] = *toFrame * row[iV];

  if (data.supports) {
    const QelFrFNetSupport& support = *data.guideSupportData;
    const int last = data.nbGuides - 1;
    if (support.GetOrders(0) == 2 && support.GetLeftSecondDerIsComputed()) {
      data.supports->nextProfileSecondDerivatives[0] = *toFrame * support.GetMainD2(k, 0);
    }
    if (support.GetOrders(last) == 2 && support.GetRigthSecondDerIsComputed()) {
      data.supports->nextProfileSecondDerivatives[1] = *toFrame * support.GetMainD2(k, last);
    }
  }
}

// Must follow the inner rows, which still need both sections, and precede the next load, which
// measures from previousParameter. The interval length is not shifted, as it belongs to the pair
// of profiles rather than to one.
void NetFillConditions::ShiftSections() {
  _PreviousSection = _NextSection;
  _PreviousRank = _NextRank;
  _Data.interval.previousParameter = _Data.interval.nextParameter;
  _Data.interval.previousChord = _Data.interval.nextChord;
}

void NetFillConditions::ComputeEndRows(Pass pass) {
  const int p = _PreviousRank;
  const int n = _NextRank;
  const int last = _Data.countU - 1;
  int first = p;
  int end = n;
  // With last = 9, p = 0 and n = 3 give ranks 0 to 2, and p = 7 and n = 9 give 8 and 9, leaving
  // out the profile's own row. When p = 0 and n = 9 span the whole grid, startCoincidence gives 1
  // to 9, else endCoincidence gives 0 to 8, and with neither 0 to 9 are computed.
  if (p == 0) {
    end = n - 1;
    if (n == last) {
      if (_Data.startCoincidence) {
        first = 1;
        end = n;
      } else {
        end = _Data.endCoincidence ? n - 1 : n;
      }
    }
  } else if (n == last) {
    first = p + 1;
  }
  _Pass = pass;
  // The profile index 0 has no effect here, since the single-section passes return before a mixing
  // value is computed.
  for (int rank = first; rank <= end; ++rank) ComputeRowAt(0, rank);
  _Pass = Pass::kBetween;
}

void NetFillConditions::ComputeInnerRows(int k) {
  for (int rank = _PreviousRank + 1; rank < _NextRank; ++rank) ComputeRowAt(k, rank);
}

void NetFillConditions::ComputeRowAt(int k, int rank) {
  const std::vector<int>& junctions = _Data.junctionPoles;
  // Junctions at the profiles' own rows are passed by.
  while (_NextJunction < junctions.size() && junctions[_NextJunction] < rank) ++_NextJunction;
  if (_NextJunction < junctions.size() && junctions[_NextJunction] == rank) {
    ++_NextJunction;
    ComputeAveragedRow(k, rank, _Data.greville[rank]);
  } else {
    ComputeRow(k, rank, _Data.greville[rank]);
  }
}

void NetFillConditions::ComputeClosingRows(int closingRank, const QelMathPoint* firstSection) {
  // Ranks 0 and closingRank are the same row of the closed net. With closingRank = 9, previous 7
  // and next 2, the walk computes 8 and 9, copies row 9 to row 0, computes 1 and stops at 2. With
  // next 0 the end becomes 9, so only 8 is computed.
  if (_NextRank == 0) _NextRank = closingRank;
  const double period = _Data.greville[closingRank];
  const int nV = _Data.countV;
  int rank = _PreviousRank + 1;
  // Around the closed net once at most: past the closing rank the walk goes on from rank 1.
  for (int step = 0; step <= _Data.countU + 1 && rank != _NextRank; ++step) {
    if (rank == closingRank + 1) {
      std::copy(GridRow(closingRank), GridRow(closingRank) + nV, GridRow(0));
      _Computed[0] = _Computed[closingRank];
      rank = 1;
      continue;
    }
    if (rank >= _Data.countU) break;
    ComputeClosingRow(rank, _Data.greville[rank], period, firstSection);
    ++rank;
  }
  if (_NextRank == closingRank) {
    // The first profile sits on the seam here, so its row 0 is repeated at the closing rank,
    // together with its mark.
    std::copy(GridRow(0), GridRow(0) + nV, GridRow(closingRank));
    _Computed[closingRank] = _Computed[0];
  }
}

void NetFillConditions::ReadaptComputedRows() {
  // The adapted row is built apart, so that the adaptation reads the whole unadapted row before it
  // is replaced.
  std::vector<QelMathPoint> adapted(_Data.countV);
  for (int rank = 0; rank < _Data.countU; ++rank) {
    if (!_Computed[rank]) continue;
    QelMathPoint* row = GridRow(rank);
    AdaptRowToGuides(_Data, row, _Data.guidePoles.data() + rank * _Data.nbGuides, adapted.data(),
                     rank);
    std::copy(adapted.begin(), adapted.end(), row);
  }
}

}  // namespace galvorn
