#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/analysis/fit/adaptive_fit.h"

namespace galvorn::analysis {

/// The knots of an adaptive fit, and the choice of the next ones.
///
/// It starts from the mandatory cuts, and from the breaks where the function is less smooth than
/// the result has to be. A span that fails then gets the first of these that applies:
/// 1. a cut at a preferred cut in its middle half;
/// 2. a cut at the break nearest to its middle, so that a spline is at worst reproduced;
/// 3. a cut at its middle, when it holds preferred cuts elsewhere;
/// 4. more multiplicity at an end that is a break;
/// 5. as many parts as its error calls for. Neighbours that fail together are divided together.
class KnotPlan {
 public:
  explicit KnotPlan(const FitProblem& problem);

  QelKnotVector Knots() const;

  /// Halves the longest spans until there are that many poles, as far as the limits allow.
  void ProvidePoles(int count);

  /// Refines the spans whose excess is above 1, the worst first when the arcs run short. False when
  /// nothing could be done.
  bool Refine(const std::vector<double>& excesses);

 private:
  struct Knot {
    double t;
    int multiplicity = 1;
    /// What the function calls for there, when it is a break.
    int fullMultiplicity = 1;
    /// Whether it stays when the spans on both sides are divided afresh.
    bool pinned = false;
  };

  /// The new inner knots of the spans from `first` to before `last`.
  struct Division {
    int first;
    int last;
    double excess;
    bool isOneCut;  ///< whose knot is known already
    std::vector<Knot> knots;
    int addedArcs = 1;
  };

  int SpanCount() const { return static_cast<int>(_Knots.size()) - 1; }
  Knot Cut(double t) const;
  int ContinuityAt(double t, double spanLength) const;
  void ClassifyBreaks();
  void CutRoughBreaks();

  /// A parameter, with the values there once a length needs them: a point that bounds two spans,
  /// or many checks, is evaluated once.
  class Station {
   public:
    explicit Station(double t) : _T(t) {}
    double T() const { return _T; }
    const double* Values(const FitProblem& problem) const;

   private:
    /// Values of up to so many coordinates are kept in place, since a fit checks many stations.
    static constexpr int kKeptWidth = 8;

    double _T;
    mutable bool _IsEvaluated = false;
    mutable std::array<double, kKeptWidth> _Kept;
    mutable std::vector<double> _Wide;  ///< the values of a wider problem
  };

  bool IsLongEnough(const Station& low, const Station& high) const;
  bool CanCut(int span, double t) const;
  std::optional<Knot> ChosenCut(int span) const;
  bool RaiseMultiplicities(int span);

  double PartsNeeded(double excess) const;
  void ShareArcs(std::vector<Division>& divisions) const;
  void PlaceEvenly(Division& division, const std::vector<double>& partsNeeded,
                   const std::vector<double>& excesses) const;
  void HalveWorstSpans(Division& division, const std::vector<double>& excesses) const;
  bool Apply(const std::vector<Division>& divisions);

  const FitProblem& _Problem;
  const FitSettings& _Settings;
  double _Separation;
  std::vector<Knot> _Knots;  ///< the two ends included
  std::vector<Knot> _Breaks;
  std::vector<Knot> _PreferredCuts;
  /// The elements that bound the length of a span.
  std::vector<int> _BoundingElements;
};

}  // namespace galvorn::analysis
