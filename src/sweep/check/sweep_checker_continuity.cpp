// The internal analyses of the sweep checker: the continuity of the input curves at their
// connections, that of the result across the borders of its surfaces, and the warnings drawn from
// comparing the two.

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"

namespace galvorn {

namespace {

/// The parameter of the chain's curve k at its end (or start) in the chain's direction.
QelCrvParam ChainCurveEnd(const QelFrFCompositeCurve& chain, int k, bool atEnd) {
  // A curve that runs against its chain ends at its low limit. With orientation -1 and atEnd true,
  // the comparison gives false and the low limit is returned; with atEnd false it gives the high
  // one. An orientation of 0 counts as forward.
  const QelCrvLimits limits = chain.GetCurveLimits(k);
  const bool high = (chain.GetOrientation(k) >= 0) == atEnd;
  return high ? limits.GetHigh() : limits.GetLow();
}

/// The gaps and angles (in degrees, folded to at most 90) at the connections of one chain of m
/// curves, read in its own sense or reversed, and the pack mark of each curve. False when its
/// last connection is not connected.
bool ReadChainContinuity(QelFrFCompositeCurve* chain, bool reversed, int m, double r, bool degrees,
                         std::vector<double>& gaps, std::vector<double>& angles,
                         std::vector<int>& marks) {
  // The vectors are sized to m before their raw pointers go to the chain, so the caller must pass
  // m equal to the chain's own number of curves.
  std::vector<int> flags(m);
  gaps.assign(m, -1.0);
  angles.assign(m, -1.0);
  QelFrFCompositeCurve* read = chain;
  QelFrFCompositeCurve* inverted = nullptr;
  if (reversed) {
    // The inverted chain is a temporary of this function. Everything is read through `read`, so
    // the gaps, angles and packs all follow the same numbering, that of the reversed sense.
    CreateCompositeCurve_InvertCcv(chain, inverted);
    if (inverted) read = inverted;
  }
  read->GetConnectionContinuity(r, flags.data(), QelFrFCompositeCurve::kWithDistancesAndAngles,
                                gaps.data(), angles.data());
  QelRawCollint packs;
  read->GetPackIndexes(packs);
  marks.assign(m, 1);
  // The pack collection is read from index 1 while marks starts at 0. A curve without a pack entry
  // keeps mark 1 and so counts as being in one pack with the other unlisted curves.
  for (int k = 0; k < m && k < packs.Size(); ++k) marks[k] = packs[k + 1];
  if (inverted) Remove(inverted);
  for (double& a : angles) {
    // Negative angles are "not measured" marks, such as the -1 assigned above, and must come
    // through unscaled.
    if (a < 0) continue;
    if (degrees) {
      a *= 180.0 / QelPI;
      // An angle is taken without regard to the sense of the normals: 170 degrees becomes 10,
      // while 90 stays 90.
      if (a > 90) a = 180 - a;
    } else {
      if (a > 90) a = 180 - a;
      a *= 180.0 / QelPI;
    }
  }
  // Connection m - 1 joins the last curve back to the first, so this tells whether the chain is
  // closed.
  return flags[m - 1] != QelFrFCompositeCurve::kNotConnected;
}

}  // namespace

// The points on both sides of connection k of the chains with its largest gap and its largest
// angle, kept in the record with a reference each.
void QelFrFSweepChecker::RecordConnectionPoints(QelFrFCompositeCurve** curves,
                                                const int* orientations, int m, int k,
                                                const int (&pairs)[2],
                                                CheckerPositionResult& record) {
  // The connection after the last curve wraps to curve 0, which is the closing connection of a
  // closed set.
  const int next = (k + 1) % m;
  record = {};
  try {
    for (int pair = 0; pair < 2; ++pair) {
      const int c = pairs[pair];
      // The pair's points stay empty for a chain that the analysis left out. Such a chain can be
      // named here because the caller falls back to chain 0 when no chain qualified.
      if (!curves[c] || curves[c]->GetNumberOfCurves() != m) continue;
      // The reversed read names the curves from the other end.
      const bool reversed = orientations && orientations[c] == -1;
      // With m = 4 and k = 1, a reversed chain gives before = 2 and after = 1 in its own
      // numbering. Read backwards, curve 2 is left at its start and curve 1 is entered at its end,
      // which is why the end flags below flip too.
      const int before = reversed ? m - 1 - k : k;
      const int after = reversed ? m - 1 - next : next;
      QelCrvParam end = ChainCurveEnd(*curves[c], before, !reversed);
      QelCrvParam start = ChainCurveEnd(*curves[c], after, reversed);
      // Pair 0 holds the points of the largest gap at indexes 0 and 1, pair 1 those of the largest
      // angle at 2 and 3. The diagnosis picks its points by the same pair numbers.
      record.position.points[2 * pair] =
          ProtectedCreatePointOnCurve(end, curves[c]->GetCurve(before));
      record.position.points[2 * pair + 1] =
          ProtectedCreatePointOnCurve(start, curves[c]->GetCurve(after));
    }
  } catch (QelError&) {
    // Points stored before the failure still get their references before the error goes on, so the
    // record is in the same state on both ways out.
    AddRefMaxDevPoint(record);
    throw;
  }
  AddRefMaxDevPoint(record);
}

void QelFrFSweepChecker::Continuity::Reset(int n, double value) {
  // Only distance and normalAngle keep the given value; the three other measures are set to -1
  // below. A negative n gives empty vectors.
  deviations.assign(std::max(n, 0), {value, value, value, value, value});
  for (QelTransitionDeviationResult& d : deviations)
    d.crossTangencyAngle = d.curvature = d.curvatureRatio = -1;
  positions.assign(std::max(n, 0), {});
}

void QelFrFSweepChecker::CurvesContinuityAnalysis() {
  if (_InternalDone) return;
  // The results are sized only when empty, so entries that are already there are kept. Their
  // number later limits how many connections are analysed. This analysis has to run before that of
  // the surfaces, which reads the last curve entry to tell open from closed.
  if (_GuideCount >= 1 && _GuideCurves.deviations.empty()) _GuideCurves.Reset(_GuideCurveCount, 0);
  if (_ProfileCount >= 1 && _ProfileCurves.deviations.empty())
    _ProfileCurves.Reset(_ProfileCurveCount, 0);
  if (_Spine && _SpineCurves.deviations.empty()) _SpineCurves.Reset(_SpineCount, 0);
  if (_GuideCount >= 1)
    ContinuityAnalysisOfASetOfCurves(_GuideCount, _Guides, _GuideCurves, _GuideOrientations.data());
  if (_Spine) ContinuityAnalysisOfASetOfCurves(1, &_Spine, _SpineCurves, &_SpineOrientation);
  if (_ProfileCount >= 1)
    ContinuityAnalysisOfASetOfCurves(_ProfileCount, _Profiles, _ProfileCurves,
                                     _ProfileOrientations.data());
}

void QelFrFSweepChecker::ContinuityAnalysisOfASetOfCurves(int n, QelFrFCompositeCurve** curves,
                                                          Continuity& results,
                                                          const int* orientations) {
  if (!_Factory) {
    QelVyrnull();
    return;
  }
  if (n <= 0 || !curves || !curves[0]) return;
  const bool degrees = _Level >= QelVyrVersionLevel_SweepCheckerV2;
  // The first chain sets the number of connections for the whole set, limited by the result
  // entries so that writing to results.deviations[k] stays in range.
  const int m =
      std::min(curves[0]->GetNumberOfCurves(), static_cast<int>(results.deviations.size()));
  if (m <= 0) return;
  const double r = _Factory->GetResolution(0);
  // The gaps, angles and marks of each chain of the set that has m curves.
  std::vector<std::vector<double>> gaps(n), angles(n);
  // An empty marks entry means that the chain was null or left out; the loop over the connections
  // relies on this to skip it.
  std::vector<std::vector<int>> marks(n);
  bool closed = true;
  for (int c = 0; c < n; ++c) {
    if (!curves[c]) continue;
    if (curves[c]->GetNumberOfCurves() != m) {
      QelVyrnull();  // left out of its set
      continue;
    }
    const bool reversed = orientations && orientations[c] == -1;
    if (!ReadChainContinuity(curves[c], reversed, m, r, degrees, gaps[c], angles[c], marks[c])) {
      // One open chain makes the whole set open, and the closing connection is then not evaluated
      // for any of its chains.
      closed = false;
    }
  }
  // Each connection takes the largest gap and angle of the chains whose curves on both sides of
  // it are of one pack.
  const int connections = closed ? m : m - 1;
  for (int k = 0; k < connections; ++k) {
    const int next = (k + 1) % m;
    double gap = -1, angle = -1;
    int gapAt = -1, angleAt = -1;
    for (int c = 0; c < n; ++c) {
      if (marks[c].empty() || marks[c][k] != marks[c][next]) continue;
      // The comparison lets a later chain win a tie: gaps of 0.2, 0.5 and 0.5 give gap = 0.5 with
      // gapAt = 2. The gap and the angle are searched separately and may come from different
      // chains.
      if (gaps[c][k] >= gap) {
        gap = gaps[c][k];
        gapAt = c;
      }
      if (angles[c][k] >= angle) {
        angle = angles[c][k];
        angleAt = c;
      }
    }
    if (gapAt < 0) {
      // No chain has both curves in one pack here. The infinite length makes the diagnosis skip
      // its gap tests for this connection, and index 0 only gives RecordConnectionPoints a valid
      // chain to look at.
      gap = _InfiniteLength;
      gapAt = 0;
    }
    if (angleAt < 0) {
      angle = QelMathInfinite;
      angleAt = 0;
    }
    results.deviations[k].distance = gap;
    results.deviations[k].normalAngle = angle;
    RecordConnectionPoints(curves, orientations, m, k, {gapAt, angleAt}, results.positions[k]);
  }
  if (!closed) {
    // The distance of -1 is the mark for an open set that SurfacesContinuityAnalysis looks for.
    results.deviations[m - 1].distance = results.deviations[m - 1].normalAngle = -1;
    results.positions[m - 1] = {};
  }
}

void QelFrFSweepChecker::SurfacesContinuityAnalysis() {
  if (_InternalDone) return;
  const QelTolerance& tolerance = _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  const double epsilon = tolerance.GetZeroRatio();
  // Borders start at -100, which stays in place when no boundary could be built. Being negative,
  // it can't pass the gap tests of the diagnosis.
  _GuideSurfaces.Reset(_V, -100);
  _ProfileSurfaces.Reset(_U, -100);
  const auto open = [epsilon](const Continuity& curves, int entry) {
    // A missing entry counts as open.
    if (entry < 0 || entry >= static_cast<int>(curves.deviations.size())) return true;
    // Only the -1 mark counts as open, within the zero ratio. A measured gap of 0 means closed.
    return std::fabs(curves.deviations[entry].distance + 1) <= epsilon;
  };
  const bool orientations = !_SurfaceUOrientations.empty() && !_SurfaceVOrientations.empty() &&
                            static_cast<int>(_SurfaceUOrientations.size()) == _U * _V;

  // Profile direction: borders between neighbouring columns.
  if (_U >= 1) {
    // Entry _U - 1 is the border between the last and the first column, which exists only when the
    // profiles are closed.
    const bool isOpen = open(_ProfileCurves, _U - 1);
    if (isOpen) {
      _ProfileSurfaces.deviations[_U - 1].distance = -1;
      _ProfileSurfaces.deviations[_U - 1].normalAngle = -1;
    }
    const int borders = isOpen ? _U - 1 : _U;
    // The grid is stored column by column here, so that &columns[_V * i] is a contiguous strip of
    // _V surfaces. With _U = 3 and _V = 2, surface (1, 0) goes to index 2, while its orientation
    // is read from index 1 of the row-wise member array.
    std::vector<QelSurface*> columns(_U * _V);
    std::vector<int> uOrientations(_U * _V, 1);
    for (int i = 0; i < _U; ++i)
      for (int j = 0; j < _V; ++j) {
        columns[j + _V * i] = Surface(i, j);
        if (orientations) uOrientations[j + _V * i] = _SurfaceUOrientations[i + _U * j];
      }
    for (int i = 0; i < borders; ++i) {
      // On a closed grid the last column is compared with column 0. With _U = 1 that is the column
      // with itself.
      const int next = (i + 1) % _U;
      InternalContinuityAnalysis(0, _V, &columns[_V * i], &columns[_V * next],
                                 orientations ? &uOrientations[_V * i] : nullptr,
                                 orientations ? &uOrientations[_V * next] : nullptr,
                                 _ProfileSurfaces.deviations[i], _ProfileSurfaces.positions[i]);
      // The references are taken after the analysis has filled the record.
      // InternalContinuityAnalysis handles a QelError itself, so this line is reached for a failed
      // border as well.
      AddRefMaxDevPoint(_ProfileSurfaces.positions[i]);
    }
  }

  // Guide direction: borders between neighbouring rows.
  if (_V >= 1) {
    // Without guides the spine decides whether the sweep closes in this direction, by its own last
    // connection.
    const bool isOpen =
        _GuideCount == 0 ? open(_SpineCurves, _SpineCount - 1) : open(_GuideCurves, _V - 1);
    if (isOpen) {
      _GuideSurfaces.deviations[_V - 1].distance = -1;
      _GuideSurfaces.deviations[_V - 1].normalAngle = -1;
    }
    const int borders = isOpen ? _V - 1 : _V;
    // The surfaces are already stored row by row, so a row needs no reordering. The copy pads a
    // short list with null, which keeps every strip at _U entries.
    std::vector<QelSurface*> rows(_U * _V);
    for (int k = 0; k < _U * _V; ++k)
      rows[k] = k < static_cast<int>(_Surfaces.size()) ? _Surfaces[k] : nullptr;
    for (int j = 0; j < borders; ++j) {
      const int next = (j + 1) % _V;
      InternalContinuityAnalysis(1, _U, &rows[_U * j], &rows[_U * next],
                                 orientations ? &_SurfaceVOrientations[_U * j] : nullptr,
                                 orientations ? &_SurfaceVOrientations[_U * next] : nullptr,
                                 _GuideSurfaces.deviations[j], _GuideSurfaces.positions[j]);
      AddRefMaxDevPoint(_GuideSurfaces.positions[j]);
    }
  }
}

void QelFrFSweepChecker::InternalContinuityAnalysis(int direction, int n, QelSurface** first,
                                                    QelSurface** second, int* firstOrientations,
                                                    int* secondOrientations,
                                                    QelTransitionDeviationResult& result,
                                                    CheckerPositionResult& position) {
  // Side 1 of the first strip meets side 0 of the second. A negative orientation swaps the side,
  // and the first surface of each strip decides for the whole strip.
  int firstSide = 1, secondSide = 0;
  if (firstOrientations && secondOrientations) {
    if (firstOrientations[0] < 0) firstSide = 0;
    if (secondOrientations[0] < 0) secondSide = 1;
  }
  // The boundaries are declared outside the try block so that the loop at the end can remove them
  // after a failure too.
  QelFrFCompositeCurve* boundaries[2] = {nullptr, nullptr};
  try {
    int vertexCount = 0, otherCount = 0;
    QelRawColldouble params, otherParams;
    QelRawCollint curves, otherCurves;
    CreateBoundary(direction, firstSide, n, first, boundaries[0], vertexCount, params, curves);
    CreateBoundary(direction, secondSide, n, second, boundaries[1], otherCount, otherParams,
                   otherCurves);
    if (boundaries[0] && boundaries[1]) {
      const int curveCount = boundaries[0]->GetNumberOfCurves();
      // Each boundary curve needs at least five samples. Three curves with 10 vertices ask for 15,
      // so the samples of CreateBoundary are replaced by five even parameters per curve; with 20
      // vertices and 20 parameters they are kept.
      const int samples = std::max(vertexCount, 5 * curveCount);
      if (samples > vertexCount || params.Size() != samples) {
        params.RemoveAll();
        curves.RemoveAll();
        for (int c = 0; c < curveCount; ++c)
          for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            params.Append(t);
            curves.Append(c);
          }
      }
      QelBorderTransitionChecker checker(_Factory, _Configuration.GetSoftwareConfiguration(),
                                         boundaries[0], boundaries[1]);
      checker.SetTransitionCheckingOrder(3);
      // The count comes from the list itself and not from `samples`, as the two can differ. Three
      // curves, 20 vertices and 7 parameters give samples = 20 but a rebuilt list of 15.
      checker.SetNumberOfSamplePoints(params.Size());
      checker.SetOfSamplePoints(params, curves);
      checker.SetCouplingMode(_SurfacesType == kSweepWithoutProfile ? 2 : 0);
      // The sampling, order and coupling have to be set before the run, and the largest deviations
      // can be read only after it.
      checker.Run();
      checker.GetMaxDeviation(3, result, position.position);
    }
  } catch (QelError&) {
    result.distance = result.normalAngle = -2;  // dropped: the border counts as unmeasured
  }
  for (QelFrFCompositeCurve*& boundary : boundaries)
    if (boundary) Remove(boundary);
}

QelFrFSweepChecker_Diagnostic QelFrFSweepChecker::GetDiagnosisOfInternalAnalysis() {
  if (!_Factory) {
    QelVyrnull();
    return kNoWarning;
  }
  const double r = _Factory->GetResolution(0);
  if (!_InternalDeviations) return kNoWarning;
  // Every finding goes to AddWarning, but only the code of the last one is returned, which is not
  // a ranking by severity.
  QelFrFSweepChecker_Diagnostic last = kNoWarning;
  const auto add = [&](QelFrFSweepChecker_Diagnostic code, const CheckerPositionResult& record,
                       int pair) {
    AddWarning(code, record.position.points[2 * pair], record.position.points[2 * pair + 1]);
    last = code;
  };
  // Only the connections that both the inputs and the result have are compared.
  const int guideConnections =
      std::min(_GuideCurves.deviations.size(), _GuideSurfaces.deviations.size());
  // A single guide curve has no connection between two curves, so nothing is compared for it.
  if (_GuideCurveCount >= 2)
    for (int k = 0; k < guideConnections; ++k) {
      const double s = _GuideSurfaces.deviations[k].distance;
      const double c = _GuideCurves.deviations[k].distance;
      const bool extrapolated =
          k < static_cast<int>(_ExtrapolatedConnections.size()) && _ExtrapolatedConnections[k];
      const CheckerPositionResult& record = _GuideSurfaces.positions[k];
      // A surface gap counts only where the input doesn't explain it. With r = 0.001 and a guide
      // gap of 0.05, a surface gap of 0.0505 passes and one of 0.06 is reported as above the guide
      // gap. With cleaning on, any surface gap over r is reported, except that a guide gap equal
      // to the tolerance goes on to the last test.
      if (s > r && !extrapolated && c != _InfiniteLength) {
        if (_CleanOption && c < _GuideCleanTolerance)
          add(kGuideGapWithCleanedGuide, record, 0);
        else if (_CleanOption && c > _GuideCleanTolerance)
          add(kGuideGapWithGappedGuide, record, 0);
        else if (s > c + r)
          add(c > r ? kGuideGapAboveGuideGap : kGuideGapOnConnectedGuide, record, 0);
      }
      const double curveAngle = _GuideCurves.deviations[k].normalAngle;
      // The break is reported only if the guide itself is smoother than the smoothing angle there,
      // and if the surface angle exceeds both the fixed limit and the guide's angle. It is
      // independent of the gap test, so one connection can give two warnings.
      if (_SmoothOption && !extrapolated && curveAngle < _SmoothAngle &&
          _GuideSurfaces.deviations[k].normalAngle > std::max(kTangencyBreakDegrees, curveAngle))
        add(kGuideTangencyBreak, record, 1);
    }
  const int profileConnections =
      std::min(_ProfileCurves.deviations.size(), _ProfileSurfaces.deviations.size());
  if (_ProfileCurveCount >= 2)
    for (int k = 0; k < profileConnections; ++k) {
      const double s = _ProfileSurfaces.deviations[k].distance;
      const double c = _ProfileCurves.deviations[k].distance;
      const CheckerPositionResult& record = _ProfileSurfaces.positions[k];
      if (s <= r || c == _InfiniteLength) continue;
      // Unlike for guides, a profile gap at or over the cleaning tolerance has no code of its own
      // and goes through the plain comparison below. A packed connection suppresses only the last
      // case, a gap that grew from an already gapped profile.
      if (_CleanOption && c < _ProfileCleanTolerance)
        add(kProfileGapWithCleanedProfile, record, 0);
      else if (s <= c + r)
        continue;
      else if (c <= r)
        add(kProfileGapOnConnectedProfile, record, 0);
      else if (!(_PackedGiven && k < static_cast<int>(_Packed.size()) && _Packed[k] > 0))
        add(kProfileGapAboveProfileGap, record, 0);
    }
  return last;
}

namespace {

// The caller gets pointers into the checker's own vectors, not copies. It must not free them, and
// they hold only until those vectors are reassigned. An empty result gives a count of 0 and null
// pointers.
void Discontinuities(std::vector<QelTransitionDeviationResult>& deviations,
                     std::vector<QelFrFSweepChecker::CheckerPositionResult>& positions, int& count,
                     QelTransitionDeviationResult*& deviationArray,
                     QelTransitionPositionResult*& positionArray) {
  count = static_cast<int>(deviations.size());
  deviationArray = deviations.empty() ? nullptr : deviations.data();
  positionArray = positions.empty() ? nullptr : &positions[0].position;
}

}  // namespace

// Entry k belongs to the connection from curve k to the next one, and the last entry to the
// closing connection, with a distance of -1 if the set is open.
void QelFrFSweepChecker::GetGuideCrvDiscontinuities(int& count,
                                                    QelTransitionDeviationResult*& deviations,
                                                    QelTransitionPositionResult*& positions) {
  Discontinuities(_GuideCurves.deviations, _GuideCurves.positions, count, deviations, positions);
}

void QelFrFSweepChecker::GetProfileCrvDiscontinuities(int& count,
                                                      QelTransitionDeviationResult*& deviations,
                                                      QelTransitionPositionResult*& positions) {
  Discontinuities(_ProfileCurves.deviations, _ProfileCurves.positions, count, deviations,
                  positions);
}

// A negative distance is a state, not a length: -1 for an open end, -2 for a border whose analysis
// failed, -100 for one that was never measured.
void QelFrFSweepChecker::GetGuideSurDiscontinuities(int& count,
                                                    QelTransitionDeviationResult*& deviations,
                                                    QelTransitionPositionResult*& positions) {
  Discontinuities(_GuideSurfaces.deviations, _GuideSurfaces.positions, count, deviations,
                  positions);
}

// Entry i is the border between columns i and i + 1, with the same negative marks as in the guide
// direction.
void QelFrFSweepChecker::GetProfileSurDiscontinuities(int& count,
                                                      QelTransitionDeviationResult*& deviations,
                                                      QelTransitionPositionResult*& positions) {
  Discontinuities(_ProfileSurfaces.deviations, _ProfileSurfaces.positions, count, deviations,
                  positions);
}

}  // namespace galvorn
