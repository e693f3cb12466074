#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "curve/fitting/smoothing/arc_distribution.h"
#include "curve/fitting/smoothing/engine.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"

namespace galvorn {
namespace {

constexpr double kFirstBestDeviation = 100;
constexpr int kMostStalls = 10;
constexpr int kMostPassesPerPoint = 50;

// In tolerances: a change of deviation that is none, and one that shows divergence.
constexpr double kStagnation = 0.01;
constexpr double kDivergence = 10;

}  // namespace

/// Looks for the fewest arcs that bring one set within the tolerance. Each pass fits one knot
/// vector, then either adapts it or asks for a new one with one more arc.
class QelLissMain::ArcSearch {
 public:
  ArcSearch(QelLissMain& engine, int set, const Ends<double>& endSpeeds,
            QelLissForArcRepartition& distribution)
      : _Engine(engine),
        _Set(set),
        _EndSpeeds(endSpeeds),
        _Distribution(distribution),
        _Tolerance(engine._SmoothingTolerance),
        _MeasuredAsAnswered(GetVyrLevel(engine.GetConfiguration(), "QelLiss") >=
                            QelVyrVersionLevel_Liss_CurveAsMeasured),
        _InterpolationArcs(engine._NbPoints - 1),
        _Deviation(std::max(engine.GetTolerance().GetSquaredZeroRatio(), 2 * _Tolerance)),
        _BestDeviation(kFirstBestDeviation * engine.GetScale()) {}

  std::optional<SmoothedSet> Run() {
    _Engine._NbArcs = 1;
    _Engine._StepState = kNoAdaptation;
    for (int pass = 0; _Engine._NbArcs < _InterpolationArcs; ++pass) {
      if (pass > kMostPassesPerPoint * _Engine._NbPoints) {
        qelvyrerror();
        break;
      }
      if (!_KeepsCurve) TakeNewCurve();
      const Ends<int> fixed = ImposeEndTangents();
      if (_Engine._Degree == 3 && _Engine._KnotsAtVertices) {
        return SmoothedSet{_Curve, _Engine.CorrectParameters(_Curve, _Set).distance};
      }

      Fit(fixed);
      if (!CountStall()) break;
      // Knots only at the vertices end here, with the curve that was measured.
      if (_Engine._KnotsAtVertices && _MeasuredAsAnswered) return SmoothedSet{_Curve, _Deviation};
      AdaptKnots();
      ChooseArcCount();

      if (_Deviation > _Tolerance && _Engine._NbArcs == _InterpolationArcs &&
          !_Engine._KnotsAtVertices) {
        break;
      }
      if (IsFinished()) return SmoothedSet{_Curve, _Deviation};
      if (!(_Deviation > _Tolerance)) break;
    }
    return std::nullopt;
  }

 private:
  bool HasArcLimit() const { return _Engine._MaxNbArcs != _InterpolationArcs; }

  bool IsFinished() const {
    return _Deviation < _Tolerance || _Engine._KnotsAtVertices || _Stalls == kMostStalls ||
           (HasArcLimit() && _Engine._NbArcs > _Engine._MaxNbArcs);
  }

  void TakeNewCurve() {
    if (_Engine._KnotsAtVertices) {
      _Curve = _Engine._Result.CopyForms(_Set, 1);
      return;
    }
    const int vertices = _Engine.CountVertices();
    _Distribution.SetNumberOfArcs(std::max(_Engine._NbArcs, 1) + (vertices > 0 ? vertices + 1 : 0));
    _Distribution.DistributeArcs();
    _Curve = _Distribution.GetWorkingForm();
  }

  /// Answers how many poles are fixed at each end.
  Ends<int> ImposeEndTangents() {
    const Ends<QelMathPoint> poles = _Engine.ComputeEndTangentPoints(_Curve, _EndSpeeds, _Set);
    const Ends<int> ranks = {2, _Curve.GetNumberOfCPsByForm() - 1};
    Ends<int> fixed = {1, 1};
    for (int end = 0; end < 2; ++end) {
      if (!_Engine._Sets[_Set].tangents[end].isGiven) continue;
      _Curve.SetOneControlPoint(ranks[end], 1, poles[end]);
      fixed[end] = 2;
    }
    return fixed;
  }

  /// A curve that could not be solved is kept, and so is the former deviation.
  void Fit(const Ends<int>& fixed) {
    _PreviousDeviation = _Deviation;
    _PreviousWorstPoint = _WorstPoint;
    _KeepsCurve = !_Engine.SolveSet(_Curve, fixed, _Set);
    if (_KeepsCurve) return;

    Accept(Measure());
    if (_Engine._ParametersMoved && _Deviation > _Tolerance) RefitAtMovedParameters(fixed);
  }

  /// A refit that comes out worse is dropped, with its curve where the curve answered is the one
  /// measured.
  void RefitAtMovedParameters(const Ends<int>& fixed) {
    std::optional<QelFrFNurbsMultiForm> fitted;
    if (_MeasuredAsAnswered) fitted = _Curve;
    _KeepsCurve = !_Engine.SolveSet(_Curve, fixed, _Set);
    const Deviation moved = Measure();
    const bool isWorse = moved.distance > _Deviation;
    if (!isWorse) Accept(moved);
    if (isWorse && fitted) {
      _Curve = std::move(*fitted);
      _KeepsCurve = false;
    }

    if (isWorse || _Engine._ImposedParameters) {
      _Engine._Parameters = _Engine._SavedParameters;
    } else if (_BestDeviation > _Deviation) {
      _Engine._SavedParameters = _Engine._Parameters;
    }
  }

  Deviation Measure() {
    _Engine._ParametersMoved = false;
    return _Engine.CorrectParameters(_Curve, _Set);
  }

  void Accept(const Deviation& deviation) {
    _Deviation = deviation.distance;
    _WorstPoint = deviation.worstPoint;
  }

  /// False when too many passes brought nothing and the interpolation is allowed instead.
  bool CountStall() {
    if (_BestDeviation > _Deviation) {
      _BestDeviation = _Deviation;
    } else if (++_Stalls == kMostStalls) {
      if (!HasArcLimit()) return false;
      _Engine._NbArcs = _Engine._MaxNbArcs;
    }
    return true;
  }

  void AdaptKnots() {
    int& state = _Engine._StepState;
    if (state == kNoAdaptation || _Deviation <= _Tolerance) {
      _KeepsCurve = false;
      return;
    }

    const bool mustRemove = _KeepsCurve && state == kRemoveKnots;
    const bool improves = _PreviousDeviation > _Deviation && _Engine._NbArcs < _Engine._MaxNbArcs;
    const bool stagnates = _Deviation > _PreviousDeviation - kStagnation * _Tolerance;
    if (mustRemove || improves) {
      _KeepsCurve = true;
      _Engine.AdaptKnots(_Curve, _WorstPoint);
    } else if (state > kRemoveKnots && stagnates) {
      state = kNoAdaptation;
    }
    if (state == kNoAdaptation) {
      _KeepsCurve = false;
      _EndedAdaptation = true;
    }
  }

  void ChooseArcCount() {
    const bool diverges =
        _EndedAdaptation
            ? _Deviation > _BestDeviation
            : _Deviation > _PreviousDeviation + kDivergence * _Tolerance && _Engine._NbArcs > 2;
    if (diverges) {
      // One last try, with as many arcs as allowed.
      _Engine._NbArcs = _Engine._MaxNbArcs - 1;
      _Stalls = std::max(_Stalls, kMostStalls - 1);
    }

    // The same point getting worse means that its imposed parameter does not suit it.
    if (_Deviation > _PreviousDeviation && _WorstPoint == _PreviousWorstPoint) {
      _Engine._ImposedParameters = false;
    }

    if (!_KeepsCurve && _Engine._StepState == kNoAdaptation) {
      ++_Engine._NbArcs;
      _EndedAdaptation = false;
    }
  }

  QelLissMain& _Engine;
  const int _Set;
  const Ends<double> _EndSpeeds;
  QelLissForArcRepartition& _Distribution;
  const double _Tolerance;
  const bool _MeasuredAsAnswered;  // the curve answered is the one measured
  const int _InterpolationArcs;

  QelFrFNurbsMultiForm _Curve;
  bool _KeepsCurve = false;  // the next pass solves this curve again, and not a new distribution
  bool _EndedAdaptation = false;
  double _Deviation;
  double _PreviousDeviation = 0;
  double _BestDeviation;
  int _WorstPoint = 0;
  int _PreviousWorstPoint = 0;
  int _Stalls = 0;
};

std::optional<QelLissMain::SmoothedSet> QelLissMain::SmoothSet(
    int set, const Ends<double>& endSpeeds, QelLissForArcRepartition& distribution) {
  std::optional<SmoothedSet> smoothed = ArcSearch(*this, set, endSpeeds, distribution).Run();
  if (smoothed || _Parameters == _InitialParameters) return smoothed;

  // A correction moves the far points only. The steps that this leaves in the parameters can keep
  // every later fit out of tolerance, so the parameters as they were get their own chance.
  _Parameters = _SavedParameters = _InitialParameters;
  const QelScopeExit restore(
      [this, former = _NoParameterCorrection] { _NoParameterCorrection = former; });
  _NoParameterCorrection = true;
  return ArcSearch(*this, set, endSpeeds, distribution).Run();
}

}  // namespace galvorn
