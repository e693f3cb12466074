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

QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

QelMathPoint PointAt(const std::vector<double>& xyz, int i) {
  return QelMathPoint(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

}  // namespace

void QelFrFSweepCanonicProfileCx2::Remember(QelLaw* law) {
  if (!law) return;
  QelVyrSpecialAccess::IncUseCount(law);
  _CreatedLaws.Append(law);
}

void QelFrFSweepCanonicProfileCx2::DetectDirectionLawGaps(Preparation& work) {
  std::unique_ptr<QelError> closureGap;
  for (int s = 0; s < 2 && s < _NbConstraints; ++s) {
    QelFrFShapeConstraint* constraint = _Constraints ? _Constraints[s] : nullptr;
    if (!constraint || constraint->GetContinuity() < FrFG1) continue;
    ImposeDirections(work, s, closureGap);
    QelLaw* law = BuildDirectionLaw(work, s);
    Remember(law);
    constraint->SetAngularLawTheta(law);
    if (work.lawsChanged) {
      if (auto* implicit = dynamic_cast<QelFrFImplicitProfileCx2*>(_ImplicitProfile)) {
        implicit->SetLawState(0);
      }
    }
  }
  if (closureGap) closureGap->Throw();
  ReduceGaps(work);
  _CurrentDomain = -1;
}

void QelFrFSweepCanonicProfileCx2::ImposeDirections(Preparation& work, int s,
                                                    std::unique_ptr<QelError>& closureGap) {
  const QelFrFShapeConstraint* constraint = _Constraints[s];
  const int n = work.intervals;
  const bool closed = work.closure > 0;
  int closure = work.closure;
  QelRawColldouble parameters;
  QelRawCollint types;
  QelListValQelMathPoint points;
  constraint->GetDirection(parameters, types, points);
  std::vector<Preparation::Lists>& lists = work.sides[s];
  lists.assign(n, {});
  std::vector<IntervalEnd> starts(n);
  std::vector<IntervalEnd> ends(n);
  const double tau = work.resolution / GetParameterScale();
  const QelMathPoint origin(0, 0, 0);

  for (int k = 0; k < n; ++k) {
    _Coupling->SetCurrentPiece(k);
    Preparation::Lists& list = lists[k];
    for (int d = work.FirstDomain(k); d <= work.LastDomain(k); ++d) {
      list.parameters.push_back(_Domains[d].GetStart());
    }
    list.parameters.push_back(_Domains[work.LastDomain(k)].GetEnd());
    list.values.assign(list.parameters.size(), 0.0);
    list.flags.assign(list.parameters.size(), -1);
    list.flags.front() = list.flags.back() = 1;
    const double start = list.parameters.front();
    const double end = list.parameters.back();
    QelMathVector reference;
    bool haveReference = false;
    for (int m = 0; m < parameters.Size(); ++m) {
      double w = parameters.Data()[m];
      if (w < start - tau || w > end + tau) {
        if (closed && w <= work.epsilon && k == n - 1) {
          w = 1.0;
        } else if (closed && w >= 1.0 - work.epsilon && k == 0) {
          w = 0.0;
        } else {
          continue;
        }
      }
      enum { kInterior, kStart, kEnd } position = kInterior;
      if (w - start < tau) position = kStart;
      if (end - w < tau) position = kEnd;
      int index = -1;
      for (int i = 0; i < static_cast<int>(list.parameters.size()); ++i) {
        if (std::abs(list.parameters[i] - w) < tau) index = i;
      }
      if (index < 0) QelVyrRaiseNull();
      if (GuidesTouchAt(w, work.resolution)) continue;
      if (position == kInterior) {
        list.flags[index] = GetVyrLevel() < QelVyrVersionLevel_Blend_SmoothedCurvature_3 &&
                                    constraint->GetContinuity() >= FrFG2
                                ? 1
                                : 0;
        for (int d = work.FirstDomain(k); d <= work.LastDomain(k); ++d) {
          if (std::abs(_Domains[d].GetStart() - w) < tau) SetCurrentDomain(d);
        }
        _Coupling->ResetWorkingRanges();
      } else {
        if (closed && n == 1) {
          if (position == kEnd && GetVyrLevel() >= QelVyrVersionLevel_Blend_TopoSweepInfra3) {
            w = start;
            index = 0;
          }
          position = kStart;
        }
        IntervalEnd& side = position == kStart ? starts[k] : ends[k];
        const bool already =
            side.given || (position == kEnd && closed && n == 1 && starts[k].given);
        if (already) continue;
        side.given = true;
        if (closed && n == 1 && position == kStart) ends[k].given = true;
        if (closed && closure == 2 &&
            ((position == kStart && k == 0) || (position == kEnd && k == n - 1))) {
          closure = 1;
        }
        list.flags[index] = 1;
        SetCurrentDomain(position == kStart ? work.FirstDomain(k) : work.LastDomain(k));
      }
      const QelMathVector direction = points.Data()[m] - origin;
      if (!haveReference) {
        reference = direction;
        haveReference = true;
      } else if (UnitOrX(reference).AngleTo(UnitOrX(direction)) > work.angular) {
        list.parallel = 0;
      }
      double angle = 0.0;
      _ImplicitProfile->EvalSideDirections(w, nullptr, s, direction, &angle);
      list.values[index] = angle;
      work.lawsChanged = true;
    }
    if (closed && n == 1 && starts[k].given) list.values.back() = list.values.front();
    EndChords(work, s, k, starts[k], ends[k]);
    if (k > 0) JoinIntervals(work, s, k, ends[k - 1], starts[k]);
  }
  if (closed && GetVyrLevel() >= QelVyrVersionLevel_Blend_DirLaw_ClosedDomain) {
    CloseSeam(work, s, starts.front(), ends.back(), closure, closureGap);
  }
  work.closureUsed[s] = closure;
}

bool QelFrFSweepCanonicProfileCx2::GuidesTouchAt(double w, double resolution) {
  const QelFrFCompositeCurve* first = _Coupling->GetGuide(0);
  const QelFrFCompositeCurve* second = _Coupling->GetGuide(1);
  if (!first || !second) return false;
  std::vector<QelFrFCCvParam> positions(std::max(_Coupling->GetNbGuides(), 2));
  _Coupling->GetCcvParamsOnAllGuides(w, positions.data());
  return first->EvalPoint(positions[0]).DistanceTo(second->EvalPoint(positions[1])) < resolution;
}

void QelFrFSweepCanonicProfileCx2::EndChords(Preparation& work, int s, int k, IntervalEnd& start,
                                             IntervalEnd& end) {
  const QelFrFCompositeCurve* guide = _Coupling->GetGuide(s);
  for (int which = 0; which < 2; ++which) {
    IntervalEnd& side = which == 0 ? start : end;
    if (side.given) continue;
    const int domain = which == 0 ? work.FirstDomain(k) : work.LastDomain(k);
    SetCurrentDomain(domain);
    const double w = work.breakParameters[which == 0 ? k : k + 1];
    std::vector<double> xyz(3 * std::max(_NbSectionPoints, 2));
    EvalPoints(w, xyz.data());
    const int endPoint = s == 0 ? 0 : _NbSectionPoints - 1;
    const int neighbour = s == 0 ? 1 : _NbSectionPoints - 2;
    side.chord = UnitOrX(PointAt(xyz, neighbour) - PointAt(xyz, endPoint));
    side.degenerate =
        guide && domain < guide->GetNumberOfCurves() && guide->IsCrvDegenerate(domain);
  }
}

QelMathVector QelFrFSweepCanonicProfileCx2::MeanChord(const IntervalEnd& a, const IntervalEnd& b,
                                                      bool weighted) {
  if (a.degenerate == b.degenerate) return UnitOrX(a.chord + b.chord);
  if (weighted) {
    return UnitOrX((a.degenerate ? 1.0 : 0.0) * a.chord + (b.degenerate ? 1.0 : 0.0) * b.chord);
  }
  return UnitOrX(a.degenerate ? a.chord : b.chord);
}

void QelFrFSweepCanonicProfileCx2::JoinIntervals(Preparation& work, int s, int k,
                                                 const IntervalEnd& previousEnd,
                                                 const IntervalEnd& start) {
  if (previousEnd.given != start.given) QelVyrRaiseNull();
  if (start.given) return;
  const QelMathVector direction = MeanChord(previousEnd, start, false);
  const double w = work.breakParameters[k];
  std::vector<Preparation::Lists>& lists = work.sides[s];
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
    if (std::abs(difference) > work.resolution / _ProfileSize) {
      if (!closureGap) {
        CreateSweepError(0, "TopOpInMaxGapDetection_ERR_5012", work.breakParameters[0], closureGap);
      }
    } else {
      values.front() += 0.5 * difference;
      values.back() -= 0.5 * difference;
    }
  }
}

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
      QelSplineLaw* periodic = utilities.CreateClosedSplineLaw(laws.front(), 1);
      utilities.SetScaleOption(periodic, 0, 0, 2);
      factory->Remove(laws.front());
      laws.front() = periodic;
    } else if (closure == 1 && n == 1) {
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
