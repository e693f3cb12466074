// The convergence engine of the developable coupling: every free point of a chain moves along its
// Newton step towards a zero of the criterion, all with one step length that grows after a good
// step and shrinks after a bad one.

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/coupling/function_develop.h"
#include "sweep/coupling/mapping_develop.h"

namespace galvorn {

namespace {

constexpr int kMostIterations = 1000;
// Bits that can be combined: 3 is a monotone run that ended with a last step in which nothing
// moved.
enum ExitCode : int { kNothingMoved = 1, kDone = 2, kIterationLimit = 4 };

}  // namespace

double QelMappingDevelop::Epsilon() const { return _ToleranceObject->GetNoiseLength(); }

double QelMappingDevelop::HMin() const {
  // Both roles of the tolerance read the same length.
  return _ToleranceObject->GetNoiseLength();
}

// Length of a slice of v. On a point's derivatives, first = 0 gives the norm of the gradient and
// first = 2 that of the Newton step.
double QelMappingDevelop::SubVectorNorm(int first, int length, const double* v) {
  if (first < 0 || length < 1) {
    QelVyrnull();
    return 0.0;
  }
  double sum = 0.0;
  for (int k = first; k < first + length; ++k) sum += v[k] * v[k];
  return std::sqrt(sum);
}

// Takes the shortest step that cancels f to first order. For f = 10 and the gradient (3, 4), g is
// 25 and the step (-1.2, -1.6), whose product with the gradient is -10. Where the gradient is
// nearly zero the step is zero and the point stays put.
void QelMappingDevelop::ComputeNewtonStep(double f, const double* gradient, double* step) const {
  const double g = gradient[0] * gradient[0] + gradient[1] * gradient[1];
  double theta = _ToleranceObject->GetSquaredZeroRatio();
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20) {
    const double q = _ToleranceObject->GetScale();
    theta /= q * q;
  }
  if (g > theta) {
    step[0] = -f * gradient[0] / g;
    step[1] = -f * gradient[1] / g;
  } else {
    step[0] = step[1] = 0.0;
  }
}

// Fills the four derivative slots that the other methods rely on: the gradient in 0 and 1, the
// Newton step in 2 and 3. It must run again whenever a point has moved.
void QelMappingDevelop::EvaluatePoint(QelMappingChain* chain, int k) const {
  double* derivatives = chain->Derivatives(k);
  _Function->Eval(chain->Point(k), 3, &chain->Value(k), derivatives);
  ComputeNewtonStep(chain->Value(k), derivatives, derivatives + 2);
}

// Scales the step so that the longest Newton step of the chain becomes as long as guideSteps: (3,
// 4) with a longest step of 10 gives 0.5. The chain must have been evaluated before. If no point
// has a usable step, h0 is left unchanged.
void QelMappingDevelop::ComputeInitialStep(const QelMappingChain* chain, const double* guideSteps,
                                           double* h0) const {
  const double least = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20
                           ? Epsilon()
                           : _ToleranceObject->GetNoiseLength();
  // Starts below the limit, so an empty chain is refused as well and nothing is divided by it.
  double largest = -least;
  // The chain's own points: removals may have left fewer than the coupling's N.
  for (int k = 0; k < chain->GetCount(); ++k)
    largest = std::max(largest, SubVectorNorm(2, 2, chain->Derivatives(k)));
  if (largest < least) {
    QelVyrnull();
    return;
  }
  *h0 = SubVectorNorm(0, 2, guideSteps) / largest;
}

// Looks at the points between the two ends, since those are the ones MoveChain moves. It judges
// the chain before the move, not where the step would lead.
bool QelMappingDevelop::CheckChainInDomain(const QelMappingChain* chain, double h) const {
  if (h < HMin()) return false;
  const double eps = Epsilon();
  for (int k = 1; k + 1 < chain->GetCount(); ++k)
    for (int i = 0; i < 2; ++i) {
      const double s = chain->Point(k)[i];
      if (s - _Domains[i].GetStart() < -eps || s - _Domains[i].GetEnd() > eps) return false;
    }
  return true;
}

// Writes the moved chain into `to` and leaves `from` intact, so a step can be refused. Points with
// a nonzero flag are settled and copied with their values instead of being evaluated again. The
// two ends are not written, so `to` must already hold them.
void QelMappingDevelop::MoveChain(const QelMappingChain& from, QelMappingChain& to, double h) {
  for (int k = 1; k + 1 < from.GetCount(); ++k) {
    to.Flag(k) = from.Flag(k);
    if (from.Flag(k) == 0) {
      for (int i = 0; i < 2; ++i)
        to.Point(k)[i] = from.Point(k)[i] + h * from.Derivatives(k)[2 + i];
      EvaluatePoint(&to, k);
    } else {
      std::copy(from.Point(k), from.Point(k) + 2, to.Point(k));
      to.Value(k) = from.Value(k);
      std::copy(from.Derivatives(k), from.Derivatives(k) + 4, to.Derivatives(k));
    }
  }
  // ConvergeStepParticles gathers its maximum into this field, so it starts from zero at each
  // step.
  _MaxDisplacement = 0.0;
}

double QelMappingDevelop::MeanValue(const QelMappingChain* chain) const {
  double sum = 0.0;
  for (int k = 0; k < chain->GetCount(); ++k) sum += std::abs(chain->Value(k));
  return chain->GetCount() > 0 ? sum / chain->GetCount() : 0.0;
}

/// Whether the step of the monotone mode is kept; `best` follows an accepted one.
bool QelMappingDevelop::ConvergeStepMonotone(QelMappingChain& base, QelMappingChain& trial,
                                             double& best) {
  const double eps = Epsilon();
  const double dTol = _ReportsTolerance;
  bool moved = false;
  double largest = 0.0;
  // The scan ends at the first point that moved enough, so the displacement recorded is the
  // largest among the points looked at up to there.
  for (int k = 0; k < trial.GetCount() && !moved; ++k) {
    const double d[2] = {trial.Point(k)[0] - base.Point(k)[0],
                         trial.Point(k)[1] - base.Point(k)[1]};
    largest = std::max(largest, SubVectorNorm(0, 2, d));
    if (std::abs(d[0]) >= dTol - eps || std::abs(d[1]) >= dTol - eps) moved = true;
  }
  _MaxDisplacement = largest;
  // Stays true unless some point has a small enough gradient or value; a trial without such a
  // point is refused.
  bool noneConverged = true;
  for (int k = 0; k < trial.GetCount(); ++k)
    if (SubVectorNorm(0, 2, trial.Derivatives(k)) < _GTol || std::abs(trial.Value(k)) < _FTol)
      noneConverged = false;
  bool violation = false;
  if (_DMin < 0.0) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "    !!La distance minimale entre deux points pour assurer la monotonie n'est pas "
           "correcte!!"
        << '\n';
    QelVyrnull();
    out << "    !!Erreur : impossible de verifier la validite des deplacement" << '\n';
  } else {
    for (int k = 1; k + 1 < trial.GetCount() && !violation; ++k)
      for (int i = 0; i < 2; ++i) {
        const double o = GetGuideOrientation(i);
        // Neighbours must advance by more than _DMin in the guide's orientation, in both
        // directions of the chain's plane. With orientation -1, going from 5 to 3 counts as an
        // advance of 2.
        if ((trial.Point(k)[i] - trial.Point(k - 1)[i]) * o <= _DMin ||
            (trial.Point(k + 1)[i] - trial.Point(k)[i]) * o <= _DMin)
          violation = true;
      }
  }
  const double mean = MeanValue(&trial);
  const bool rejected = violation || !moved || mean >= best || noneConverged;
  _LastStepMoved = moved;
  if (rejected) return false;
  best = mean;
  ++_AcceptedSteps;
  return true;
}

// Judges each point by itself. Good moves are kept, bad ones are undone from base, and the step as
// a whole is accepted if the shares of bad points stay within the limits and at least one point
// was accepted.
bool QelMappingDevelop::ConvergeStepParticles(QelMappingChain& base, QelMappingChain& trial,
                                              const QelMappingConvergenceSettings& settings,
                                              bool& done) {
  const double eps = Epsilon();
  const double s = _ToleranceObject->GetScale();
  const double eps2 = _ToleranceObject->GetNoiseLength();
  int outside = 0, movedTooFar = 0, accepted = 0;
  for (int k = 0; k < trial.GetCount(); ++k) {
    if (trial.Flag(k) != 0) continue;
    const double* p = trial.Point(k);
    const double d[2] = {p[0] - base.Point(k)[0], p[1] - base.Point(k)[1]};
    bool isOutside = false, nearBorder = false;
    for (int i = 0; i < 2; ++i) {
      const double low = p[i] - _Domains[i].GetStart(), high = _Domains[i].GetEnd() - p[i];
      if (low < -eps || high < -eps) isOutside = true;
    }
    if (!isOutside)
      for (int i = 0; i < 2; ++i)
        if (p[i] - _Domains[i].GetStart() <= _DMin || _Domains[i].GetEnd() - p[i] <= _DMin)
          nearBorder = true;
    const double displacement = SubVectorNorm(0, 2, d);
    const bool bigMove = displacement > 0.05 * _MeanLength;
    const bool converged =
        SubVectorNorm(0, 2, trial.Derivatives(k)) < _GTol || std::abs(trial.Value(k)) < _FTol;
    const bool worse = std::abs(trial.Value(k)) > std::abs(base.Value(k)) + eps2 / s;
    if (isOutside) ++outside;
    if (worse || bigMove) ++movedTooFar;
    if (!isOutside && !worse && !bigMove) {
      ++accepted;
      // Either nonzero flag freezes the point in later moves; closeness to the border takes
      // precedence over convergence.
      trial.Flag(k) = nearBorder ? 2 : converged ? 1 : 0;
      _MaxDisplacement = std::max(_MaxDisplacement, displacement);
    } else {
      // Value and derivatives go back together with the position, so the point can be moved again
      // without a new evaluation.
      std::copy(base.Point(k), base.Point(k) + 2, trial.Point(k));
      trial.Value(k) = base.Value(k);
      std::copy(base.Derivatives(k), base.Derivatives(k) + 4, trial.Derivatives(k));
      trial.Flag(k) = 0;
    }
  }
  // The shares are taken over twice the number of points: 3 points outside out of 10 count as 15%,
  // not 30%.
  const double total = trial.GetCount() * 2.0;
  done = true;
  for (int k = 0; k < trial.GetCount(); ++k)
    if (trial.Flag(k) == 0) done = false;
  return 100.0 * outside / total <= settings.outsideLimit &&
         100.0 * movedTooFar / total <= settings.moveLimit && accepted > 0;
}

// Works on two copies, base with the last accepted chain and trial with the attempted one, and
// swaps them on acceptance. Mode 2 accepts or refuses a step as a whole, any other mode point by
// point. The caller's chain is written at the end, so a false return leaves it untouched.
bool QelMappingDevelop::Converge(QelMappingChain* chain, int mode,
                                 QelMappingConvergenceReport* report,
                                 const QelMappingConvergenceSettings* settings,
                                 const double* guideSteps) {
  if (chain == nullptr || !_Function || guideSteps == nullptr || settings == nullptr ||
      report == nullptr || !_WorkD || !_WorkE) {
    QelVyrnull();
    return false;
  }
  *report = QelMappingConvergenceReport();
  report->smallestStep = QeldoubleMax;
  report->largestStep = report->largestDisplacement = -QeldoubleMax;
  *_WorkD = *chain;
  *_WorkE = *chain;
  for (int k = 1; k + 1 < _WorkD->GetCount(); ++k) EvaluatePoint(_WorkD.get(), k);
  double best = MeanValue(_WorkE.get());
  double h = settings->initialStep;
  _ReportsTolerance = settings->displacementTolerance;
  QelMappingChain* base = _WorkD.get();
  QelMappingChain* trial = _WorkE.get();
  bool acceptedLast = true, done = false;
  _LastStepMoved = true;
  while (report->iterations < kMostIterations && !done) {
    ++report->iterations;
    // Since acceptedLast starts true, the first step is the initial one. With an initial step of
    // 0.8 and a factor of 0.5, a refusal leads to 0.4 and an acceptance then back to 0.8, never
    // beyond.
    h = acceptedLast ? std::min(2.0 * h, settings->initialStep) : h * settings->stepFactor;
    // With this floor the length test in CheckChainInDomain passes, so a failure there means that
    // a point of base lies outside the domains.
    h = std::max(h, HMin());
    if (!CheckChainInDomain(base, h)) {
      QelVyrnull();
      return false;
    }
    report->smallestStep = std::min(report->smallestStep, h);
    report->largestStep = std::max(report->largestStep, h);
    MoveChain(*base, *trial, h);
    if (mode == 2) {
      acceptedLast = ConvergeStepMonotone(*base, *trial, best);
      report->largestDisplacement = std::max(report->largestDisplacement, _MaxDisplacement);
      // The monotone mode ends after a refusal once the step has shrunk past six reductions. With
      // a factor of 0.5 and an initial step of 1, the limit is 1/64 and a refused step of 1/128
      // stops the loop.
      if (!acceptedLast && settings->initialStep * std::pow(settings->stepFactor, 6) > h)
        done = true;
    } else {
      acceptedLast = ConvergeStepParticles(*base, *trial, *settings, done);
      report->largestDisplacement = std::max(report->largestDisplacement, _MaxDisplacement);
    }
    if (acceptedLast) std::swap(base, trial);
  }
  report->exitCode = (mode == 2 && !_LastStepMoved ? kNothingMoved : 0) | (done ? kDone : 0) |
                     (report->iterations >= kMostIterations ? kIterationLimit : 0);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "WWWXXX " << (mode == 1 ? "Conv parti    nbiter = " : "Conv Monotone nbiter = ")
      << report->iterations << '\n';
  out << "##1 Convergence en " << report->iterations << " etapes, sortie = " << report->exitCode
      << '\n';
  *chain = *base;
  return true;
}

}  // namespace galvorn
