/*
 * Builds a law for the angle between the profile's leg and the imposed direction along the sweep,
 * for each of up to two sides whose constraint asks for at least FrFG1 continuity. Imposed
 * directions first become parameters, angles and flags in per-interval lists; interval ends
 * without one get an angle from the mean of the neighbouring chords. The entries flagged 1 then
 * become one spline per interval, and these are joined into a composite law. The helpers share the
 * coupling's current piece and the current domain, which have to be selected before a point or an
 * angle is evaluated.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "canonic_preparation.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/implicit_profile.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

namespace {

// A vector without length becomes the X axis, so callers can measure angles and add chords without
// a special case. The argument is a copy, so the caller's vector keeps its length.
QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

// Coordinates lie flat, three to a point: point 2 is read from entries 6, 7 and 8.
QelMathPoint PointAt(const std::vector<double>& xyz, int i) {
  return QelMathPoint(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

}  // namespace

// The use count taken here goes with the entry in _CreatedLaws, so a law must not be appended
// there without it.
void QelFrFSweepCanonicProfileCx2::Remember(QelLaw* law) {
  if (!law) return;
  QelVyrSpecialAccess::IncUseCount(law);
  _CreatedLaws.Append(law);
}

// Runs both sides before reporting a seam that does not close: the error is held in closureGap, so
// each side's constraint has its law by the time it is thrown.
void QelFrFSweepCanonicProfileCx2::DetectDirectionLawGaps(Preparation& work) {
  std::unique_ptr<QelError> closureGap;
  for (int s = 0; s < 2 && s < _NbConstraints; ++s) {
    QelFrFShapeConstraint* constraint = _Constraints ? _Constraints[s] : nullptr;
    if (!constraint || constraint->GetContinuity() < FrFG1) continue;
    ImposeDirections(work, s, closureGap);
    QelLaw* law = BuildDirectionLaw(work, s);
    Remember(law);
    constraint->SetAngularLawTheta(law);
    // The flag belongs to the whole preparation and is not cleared between sides, so a change on
    // side 0 also resets the state after side 1.
    if (work.lawsChanged) {
      if (auto* implicit = dynamic_cast<QelFrFImplicitProfileCx2*>(_ImplicitProfile)) {
        implicit->SetLawState(0);
      }
    }
  }
  // Thrown before the gap reduction, which is therefore skipped when a seam stays open.
  if (closureGap) closureGap->Throw();
  ReduceGaps(work);
  // The helpers have moved the current domain about; -1 stands for none of them.
  _CurrentDomain = -1;
}

/// Turns the directions that side `s`'s constraint imposes into the values and flags of its lists,
/// interval by interval, then joins the intervals and, on a closed sweep, the seam.
void QelFrFSweepCanonicProfileCx2::ImposeDirections(Preparation& work, int s,
                                                    std::unique_ptr<QelError>& closureGap) {
  ImposedDirections imposed;
  imposed.side = s;
  imposed.closed = work.closure > 0;
  imposed.closure = work.closure;
  // The length tolerance is turned into a parameter tolerance: a resolution of 0.001 with a scale
  // of 100 gives 0.00001.
  imposed.tau = work.resolution / GetParameterScale();
  _Constraints[s]->GetDirection(imposed.parameters, imposed.types, imposed.points);
  const int n = work.intervals;
  work.sides[s].assign(n, {});
  imposed.starts.assign(n, {});
  imposed.ends.assign(n, {});
  for (int k = 0; k < n; ++k) {
    _Coupling->SetCurrentPiece(k);
    StartIntervalLists(work, s, k);
    Preparation::Lists& list = work.sides[s][k];
    // Parallelism is judged within one interval, so each interval starts without a reference
    // direction.
    imposed.haveReference = false;
    for (int m = 0; m < imposed.parameters.Size(); ++m) ImposeDirection(work, imposed, k, m);
    // On a closed sweep of one interval the direction is stored at the start only; the end is the
    // same place and takes over its angle.
    if (imposed.closed && n == 1 && imposed.starts[k].given)
      list.values.back() = list.values.front();
    // Has to follow the directions, since it computes chords just for the ends that none of them
    // has claimed.
    EndChords(work, s, k, imposed.starts[k], imposed.ends[k]);
    // Joining looks back at the previous interval's end, so it starts with the second interval.
    if (k > 0) JoinIntervals(work, s, k, imposed.ends[k - 1], imposed.starts[k]);
  }
  if (imposed.closed && GetVyrLevel() >= QelVyrVersionLevel_Blend_DirLaw_ClosedDomain) {
    CloseSeam(work, s, imposed.starts.front(), imposed.ends.back(), imposed.closure, closureGap);
  }
  // MarkEndDirection may have lowered the closure, and BuildDirectionLaw must close the law by the
  // lowered value.
  work.closureUsed[s] = imposed.closure;
}

/// The lists of interval k: the start of each of its domains and the end of the last, with values
/// 0 and flags -1 (unknown) but for its two ends, which are fixed.
void QelFrFSweepCanonicProfileCx2::StartIntervalLists(Preparation& work, int s, int k) const {
  // Domains 0 to 0.3 and 0.3 to 1 give the parameters 0, 0.3, 1, the values 0, 0, 0 and the flags
  // 1, -1, 1.
  Preparation::Lists& list = work.sides[s][k];
  for (int d = work.FirstDomain(k); d <= work.LastDomain(k); ++d) {
    list.parameters.push_back(_Domains[d].GetStart());
  }
  list.parameters.push_back(_Domains[work.LastDomain(k)].GetEnd());
  list.values.assign(list.parameters.size(), 0.0);
  list.flags.assign(list.parameters.size(), -1);
  list.flags.front() = list.flags.back() = 1;
}

/// Imposes direction m, where it falls in interval k: its flag at its border, the domain it is
/// taken in, and its angle from the section's leg as the value there. A direction outside the
/// interval, where the guides touch, or at an end already given is ignored.
void QelFrFSweepCanonicProfileCx2::ImposeDirection(Preparation& work, ImposedDirections& imposed,
                                                   int k, int m) {
  Preparation::Lists& list = work.sides[imposed.side][k];
  // A local copy, because the seam handling may move it to the other end of the sweep for this
  // interval alone.
  double w = imposed.parameters.Data()[m];
  if (!TakeIntoInterval(work, imposed, k, w)) return;
  const double start = list.parameters.front();
  const double end = list.parameters.back();
  enum { kInterior, kStart, kEnd } position = kInterior;
  if (w - start < imposed.tau) position = kStart;
  if (end - w < imposed.tau) position = kEnd;
  int index = -1;
  for (int i = 0; i < static_cast<int>(list.parameters.size()); ++i) {
    if (std::abs(list.parameters[i] - w) < imposed.tau) index = i;
  }
  // A direction has to lie on a domain border, within the tolerance; one inside a domain has no
  // entry to go to.
  if (index < 0) QelVyrRaiseNull();
  // Tested before anything is marked, so an end where the guides touch still counts as not given
  // and gets its angle from the chords.
  if (GuidesTouchAt(w, work.resolution)) return;
  // Both branches also select the domain that the angle below is evaluated in, so they have to
  // come first.
  if (position == kInterior) {
    MarkInteriorDirection(work, imposed, k, w, list.flags[index]);
  } else if (!MarkEndDirection(work, imposed, k, position == kEnd, w, index)) {
    return;
  }
  // The directions arrive as points; subtracting the origin turns them into vectors.
  const QelMathVector direction = imposed.points.Data()[m] - QelMathPoint(0, 0, 0);
  // Later directions are compared with the first one taken in the interval, not with their
  // neighbour, so a slow drift adds up and is noticed.
  if (!imposed.haveReference) {
    imposed.reference = direction;
    imposed.haveReference = true;
  } else if (UnitOrX(imposed.reference).AngleTo(UnitOrX(direction)) > work.angular) {
    list.parallel = 0;
  }
  double angle = 0.0;
  _ImplicitProfile->EvalSideDirections(w, nullptr, imposed.side, direction, &angle);
  list.values[index] = angle;
  work.lawsChanged = true;
}

/// Whether the parameter w of a direction lies in interval k, within the parameter tolerance; on
/// a closed sweep a direction at one end of the sweep also counts at the other, where w moves.
bool QelFrFSweepCanonicProfileCx2::TakeIntoInterval(const Preparation& work,
                                                    const ImposedDirections& imposed, int k,
                                                    double& w) {
  const Preparation::Lists& list = work.sides[imposed.side][k];
  if (!(w < list.parameters.front() - imposed.tau || w > list.parameters.back() + imposed.tau)) {
    return true;
  }
  // With three intervals, a direction at 0 is taken by interval 0 as it stands and again by
  // interval 2 with w set to 1.
  if (imposed.closed && w <= work.epsilon && k == work.intervals - 1) {
    w = 1.0;
    return true;
  }
  if (imposed.closed && w >= 1.0 - work.epsilon && k == 0) {
    w = 0.0;
    return true;
  }
  return false;
}

/// An inner border's direction: fixed below the level that leaves it to the gap reduction (and
/// there only for curvature continuity), taken in the domain that starts at w.
void QelFrFSweepCanonicProfileCx2::MarkInteriorDirection(Preparation& work,
                                                         const ImposedDirections& imposed, int k,
                                                         double w, int& flag) {
  // With flag 0 the angle is still recorded, but BuildDirectionLaw leaves it out because it takes
  // only entries flagged 1.
  flag = GetVyrLevel() < QelVyrVersionLevel_Blend_SmoothedCurvature_3 &&
                 _Constraints[imposed.side]->GetContinuity() >= FrFG2
             ? 1
             : 0;
  for (int d = work.FirstDomain(k); d <= work.LastDomain(k); ++d) {
    // Comparing the starts picks the domain after the border, not the one that ends there.
    if (std::abs(_Domains[d].GetStart() - w) < imposed.tau) SetCurrentDomain(d);
  }
  _Coupling->ResetWorkingRanges();
}

/// A direction at an end of interval k (the end one when `atEnd`), taken in the end's domain and
/// fixed there; false when that end is given already. On a closed sweep of one interval both ends
/// are one, the start; a direction at a closure-2 seam lowers the closure of the law to 1.
bool QelFrFSweepCanonicProfileCx2::MarkEndDirection(Preparation& work, ImposedDirections& imposed,
                                                    int k, bool atEnd, double& w, int& index) {
  const bool single = imposed.closed && work.intervals == 1;
  if (single) {
    // From this level on, a direction at the end of a single closed interval is moved to the
    // start, parameter and list index alike, so that its angle is evaluated and stored there.
    if (atEnd && GetVyrLevel() >= QelVyrVersionLevel_Blend_TopoSweepInfra3) {
      w = work.sides[imposed.side][k].parameters.front();
      index = 0;
    }
    atEnd = false;
  }
  IntervalEnd& side = atEnd ? imposed.ends[k] : imposed.starts[k];
  // The first direction at an end wins; a duplicate changes neither the flags nor the closure.
  if (side.given) return false;
  side.given = true;
  // Marks the other end too, so that EndChords replaces neither of them.
  if (single) imposed.ends[k].given = true;
  if (imposed.closed && imposed.closure == 2 &&
      ((!atEnd && k == 0) || (atEnd && k == work.intervals - 1))) {
    imposed.closure = 1;
  }
  work.sides[imposed.side][k].flags[index] = 1;
  SetCurrentDomain(atEnd ? work.LastDomain(k) : work.FirstDomain(k));
  return true;
}

// Without both guides there is nothing to compare and the answer is false. A distance equal to the
// resolution does not count as touching.
bool QelFrFSweepCanonicProfileCx2::GuidesTouchAt(double w, double resolution) {
  const QelFrFCompositeCurve* first = _Coupling->GetGuide(0);
  const QelFrFCompositeCurve* second = _Coupling->GetGuide(1);
  if (!first || !second) return false;
  // Sized for at least two positions because entries 0 and 1 are read below, whatever number of
  // guides is reported.
  std::vector<QelFrFCCvParam> positions(std::max(_Coupling->GetNbGuides(), 2));
  _Coupling->GetCcvParamsOnAllGuides(w, positions.data());
  return first->EvalPoint(positions[0]).DistanceTo(second->EvalPoint(positions[1])) < resolution;
}

// Records, for each end without a direction, the unit chord from the section's end point on this
// side to its neighbour, and whether the guide is degenerate there. JoinIntervals and CloseSeam
// average these chords.
void QelFrFSweepCanonicProfileCx2::EndChords(Preparation& work, int s, int k, IntervalEnd& start,
                                             IntervalEnd& end) {
  const QelFrFCompositeCurve* guide = _Coupling->GetGuide(s);
  for (int which = 0; which < 2; ++which) {
    IntervalEnd& side = which == 0 ? start : end;
    if (side.given) continue;
    const int domain = which == 0 ? work.FirstDomain(k) : work.LastDomain(k);
    SetCurrentDomain(domain);
    // Interval k runs from break k to break k + 1.
    const double w = work.breakParameters[which == 0 ? k : k + 1];
    std::vector<double> xyz(3 * std::max(_NbSectionPoints, 2));
    EvalPoints(w, xyz.data());
    // Side 0 goes from point 0 to point 1 and side 1 from the last point back to the one before
    // it: with five points, from 4 to 3.
    const int endPoint = s == 0 ? 0 : _NbSectionPoints - 1;
    const int neighbour = s == 0 ? 1 : _NbSectionPoints - 2;
    side.chord = UnitOrX(PointAt(xyz, neighbour) - PointAt(xyz, endPoint));
    side.degenerate =
        guide && domain < guide->GetNumberOfCurves() && guide->IsCrvDegenerate(domain);
  }
}

// When both ends or neither are degenerate, the chords count equally: (1,0,0) and (0,1,0) give
// about (0.707,0.707,0), and opposite chords cancel and fall back to X. When just one is
// degenerate, its chord is taken alone; the weighted form gets there with the weights 1 and 0.
QelMathVector QelFrFSweepCanonicProfileCx2::MeanChord(const IntervalEnd& a, const IntervalEnd& b,
                                                      bool weighted) {
  if (a.degenerate == b.degenerate) return UnitOrX(a.chord + b.chord);
  if (weighted) {
    return UnitOrX((a.degenerate ? 1.0 : 0.0) * a.chord + (b.degenerate ? 1.0 : 0.0) * b.chord);
  }
  return UnitOrX(a.degenerate ? a.chord : b.chord);
}

// Gives both sides of an inner break the same direction when none is imposed there. The angle is
// evaluated once in each interval, because each has its own domain at the break.
void QelFrFSweepCanonicProfileCx2::JoinIntervals(Preparation& work, int s, int k,
                                                 const IntervalEnd& previousEnd,
                                                 const IntervalEnd& start) {
  // An imposed direction at a break lies within the tolerance of both intervals, so it must have
  // been taken by both or by neither.
  if (previousEnd.given != start.given) QelVyrRaiseNull();
  if (start.given) return;
  const QelMathVector direction = MeanChord(previousEnd, start, false);
  const double w = work.breakParameters[k];
  std::vector<Preparation::Lists>& lists = work.sides[s];
  // Relies on the caller having selected piece k already; the previous piece is visited next and k
  // restored afterwards.
  SetCurrentDomain(work.FirstDomain(k));
  _ImplicitProfile->EvalSideDirections(w, nullptr, s, direction, &lists[k].values.front());
  _Coupling->SetCurrentPiece(k - 1);
  SetCurrentDomain(work.LastDomain(k - 1));
  _ImplicitProfile->EvalSideDirections(w, nullptr, s, direction, &lists[k - 1].values.back());
  _Coupling->SetCurrentPiece(k);
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_DirLaw_ClosedDomain) work.lawsChanged = true;
}

void QelFrFSweepCanonicProfileCx2::CloseSeam(Preparation& work, int s, const IntervalEnd& first,
                                             const IntervalEnd& last, int closure,
                                             std::unique_ptr<QelError>& closureGap) {
  const int n = work.intervals;
  if (n > 1 && first.given != last.given) QelVyrRaiseNull();
  std::vector<Preparation::Lists>& lists = work.sides[s];
  // An imposed direction has already fixed the angles at the seam, and closure 2 leaves the
  // joining to BuildDirectionLaw.
  if (!first.given && !last.given && closure != 2) {
    const QelMathVector direction = MeanChord(first, last, true);
    _Coupling->SetCurrentPiece(0);
    SetCurrentDomain(work.FirstDomain(0));
    _ImplicitProfile->EvalSideDirections(work.breakParameters[0], nullptr, s, direction,
                                         &lists[0].values.front());
    _Coupling->SetCurrentPiece(n - 1);
    SetCurrentDomain(work.LastDomain(n - 1));
    _ImplicitProfile->EvalSideDirections(work.breakParameters[n], nullptr, s, direction,
                                         &lists[n - 1].values.back());
    work.lawsChanged = true;
  }
  if (n == 1 && GetVyrLevel() >= QelVyrVersionLevel_Blend_GeometricTolForClosedLaw) {
    std::vector<double>& values = lists[0].values;
    const double difference = values.back() - values.front();
    // Dividing the resolution by the profile size gives an angle: 0.001 over a size of 10 allows
    // 0.0001.
    if (std::abs(difference) > work.resolution / _ProfileSize) {
      // Only the first open seam is kept, over both sides; the end values are then left as they
      // are.
      if (!closureGap) {
        CreateSweepError(0, "TopOpInMaxGapDetection_ERR_5012", work.breakParameters[0], closureGap);
      }
    } else {
      // Each end moves halfway: 0.10002 and 0.10006 both become 0.10004, so the law closes exactly
      // up to rounding.
      values.front() += 0.5 * difference;
      values.back() -= 0.5 * difference;
    }
  }
}

// The interval laws are only building material: they are removed once the composite exists, or
// when a step throws, and the caller receives the composite alone.
QelLaw* QelFrFSweepCanonicProfileCx2::BuildDirectionLaw(const Preparation& work, int s) {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory) QelVyrRaiseNull();
  const QelLawUtilities utilities(factory);
  const int n = work.intervals;
  std::vector<QelLaw*> laws;
  auto removeAll = [&] {
    for (QelLaw* law : laws) {
      if (law) factory->Remove(law);
    }
  };
  try {
    for (const Preparation::Lists& list : work.sides[s]) {
      std::vector<double> parameters;
      std::vector<double> values;
      for (std::size_t i = 0; i < list.parameters.size(); ++i) {
        // The first and last entries are flagged 1 from the start, so at least two points remain
        // for the spline.
        if (list.flags[i] != 1) continue;
        parameters.push_back(list.parameters[i]);
        values.push_back(list.values[i]);
      }
      QelSplineLaw* law = factory->CreateSplineLaw(static_cast<int>(parameters.size()),
                                                   parameters.data(), values.data());
      utilities.SetScaleOption(law, 0, 0, 2);
      laws.push_back(law);
    }
    const int closure = work.closureUsed[s];
    // With several intervals the seam lies between the last law and the first, so both are
    // replaced by a pair made to fit across it. The old two are removed here because removeAll
    // sees only what the list holds at the end.
    if (closure > 0 && n > 1) {
      QelSplineLaw* first = nullptr;
      QelSplineLaw* last = nullptr;
      utilities.CreateLawAcrossClosure(laws.front(), laws.back(), closure == 1, first, last);
      utilities.SetScaleOption(first, 0, 0, 2);
      utilities.SetScaleOption(last, 0, 0, 2);
      factory->Remove(laws.front());
      factory->Remove(laws.back());
      laws.front() = first;
      laws.back() = last;
    } else if (closure == 2 && n == 1) {
      // A single interval meets itself at the seam, so its one law is replaced by a closed one.
      QelSplineLaw* periodic = utilities.CreateClosedSplineLaw(laws.front(), 1);
      utilities.SetScaleOption(periodic, 0, 0, 2);
      factory->Remove(laws.front());
      laws.front() = periodic;
    } else if (closure == 1 && n == 1) {
      // Here the spline is kept and only declared periodic; from the level tested in CloseSeam on,
      // its end values have been evened out or an error is pending.
      if (auto* spline = dynamic_cast<QelSplineLaw*>(laws.front())) spline->SetPeriodic(true);
    }
    QelLaw* result = utilities.ConvertToCompositeLaw(_NbBreakIntervals, laws.data());
    utilities.SetScaleOption(result, 0, 0, 2);
    removeAll();
    return result;
  } catch (...) {
    removeAll();
    throw;
  }
}

}  // namespace galvorn
