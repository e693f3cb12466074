// The relaxation solver of the developable coupling: a trivial, an initial and a final mapping,
// of which one is applied.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/coupling/function_develop.h"
#include "sweep/coupling/mapping_develop.h"

namespace galvorn {

namespace {

// The longer guide decides: guides of 2 and 3 curves give 120 points.
constexpr int kPointsPerCurve = 40;
// Bounds the middle loop and the extremity loop separately.
constexpr int kMostLoops = 10;

QelVyrOutput& Trace() { return QelVyrOutput::GetOut(); }

/// The clearance factor of the environment, when it reads as a number.
std::optional<double> ClearanceFactor() {
  const std::optional<std::string> text = QelGetEnvValue("VyrMappingClearanceFactor");
  if (!text) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // Text that does not start with a number is treated as unset. Trailing characters are tolerated,
  // so "2.5x" reads as 2.5.
  if (end == text->c_str()) return std::nullopt;
  return value;
}

}  // namespace

// Tries the evenly spaced mapping first and keeps it if the criterion already vanishes there.
// Otherwise it relaxes an initial mapping, then a final one started from it, and picks between
// them. _ChosenSolution records the outcome: 0 trivial, 1 initial, 2 final, -1 none.
void QelMappingDevelop::RunRelaxation() {
  if (!_Function || _MeanLength <= 0.0) {
    QelVyrnull();
    return;
  }
  // It works on true abscissas, decreasing on a reversed guide.
  const int direct[2] = {1, 1};
  _Function->SetOrientations(direct);
  // A usable count is kept, so a second run starts with as many points as the first one ended
  // with.
  if (_NbPoints < 3) {
    int curves = 0;
    for (int i = 0; i < 2; ++i) {
      if (GetGuide(i) == nullptr) {
        QelVyrnull();
        return;
      }
      curves = std::max(curves, GetGuide(i)->GetNumberOfCurves());
    }
    _NbPoints = kPointsPerCurve * curves;
  }
  _Capacity = _NbPoints;
  // The chains are rebuilt on each run, so no flags or points survive from an earlier solve.
  for (auto* chain : {&_Initial, &_Final, &_Trivial, &_WorkD, &_WorkE})
    *chain = std::make_unique<QelMappingChain>(_ToleranceObject, _Capacity, 2);
  _GuideSteps.assign(2, 0.0);
  _ChosenSolution = -1;

  if (BuildTrivialMapping()) {
    _ChosenSolution = 0;
  } else {
    double sum = 0.0;
    for (int k = 0; k < _Trivial->GetCount(); ++k) {
      double ratios[2], length = 0.0;
      ComputeRulingData(_Trivial->Point(k), ratios, &length);
      sum += length;
    }
    // Rulings averaging 50 give a clearance of 5, and an environment factor of 2 makes it 10. A
    // result that is not positive is dropped and the previous clearance stays.
    double clearance = sum / _Trivial->GetCount() / 10.0;
    if (const std::optional<double> factor = ClearanceFactor()) clearance *= *factor;
    if (clearance > 0.0) _Clearance = clearance;

    *_Initial = *_Trivial;
    bool initialDone = false;
    // A failure here does not end the run. _ChosenSolution stays at -1, and the final mapping may
    // still succeed and set it.
    if (!ComputeInitialMapping(_Initial.get())) {
      Trace() << "   !!Calcul du mapping initial impossible!!" << '\n';
    } else if (!MakeMonotone(_Initial.get())) {
      Trace() << "   !!Normalisation du mapping (passage a un mapping monotone) impossible!!"
              << '\n';
    } else {
      _ChosenSolution = 1;
      initialDone = true;
    }
    DumpMapping(_Initial.get());
    bool finalDone = false;
    // Runs even when the initial mapping failed, since it checks that chain itself and can start
    // from the trivial one.
    ComputeFinalMapping(finalDone);
    if (initialDone && finalDone) {
      _InitialMean = MeanValue(_Initial.get());
      _FinalMean = MeanValue(_Final.get());
      ComputeInflectionRate(_Initial.get(), &_InitialInflection);
      ComputeInflectionRate(_Final.get(), &_FinalInflection);
      // The final mapping must be strictly better on both measures. With means 0.4 and 0.2 but the
      // same inflection rate, the initial mapping is kept.
      _ChosenSolution = _InitialMean > _FinalMean && _InitialInflection > _FinalInflection ? 2 : 1;
      const double s = _ToleranceObject->GetScale();
      Trace() << "QelMappingDevelop :: Utilisation de la solution (1ou2) :" << _ChosenSolution
              << '\n'
              << "                MeanValue   " << s * _InitialMean << "   " << s * _FinalMean
              << '\n'
              << "                MInflection " << _InitialInflection << "   " << _FinalInflection
              << '\n';
    }
    if (_ChosenSolution == -1) {
      QelVyrnull();  // the coupling keeps what it had
      return;
    }
  }
  const QelMappingChain* chosen = _ChosenSolution == 0   ? _Trivial.get()
                                  : _ChosenSolution == 1 ? _Initial.get()
                                                         : _Final.get();
  // The chain may have lost points on the way, so the count is taken from it before ApplyMapping
  // reads it.
  _NbPoints = chosen->GetCount();
  std::vector<double> points(2 * _NbPoints);
  for (int k = 0; k < _NbPoints; ++k)
    std::copy(chosen->Point(k), chosen->Point(k) + 2, &points[2 * k]);
  ApplyMapping(points.data());
}

// Relaxes a second chain with wide limits, starting from the initial mapping if it passes the
// check and from the trivial one if not. It marks solution 2 provisionally; RunRelaxation decides
// again when both mappings exist.
void QelMappingDevelop::ComputeFinalMapping(bool& finalDone) {
  finalDone = false;
  bool valid = false;
  ComputeMappingCheck(_Initial.get(), valid);
  *_Final = valid ? *_Initial : *_Trivial;
  // This value is used as it stands when ComputeInitialStep finds only negligible Newton steps and
  // leaves it untouched. The guide steps passed along were filled by ComputeInitialMapping, which
  // has to run first.
  double h0 = 1.0;
  if (Factory() == nullptr) {
    QelVyrnull();
    return;
  }
  ComputeInitialStep(_Final.get(), _GuideSteps.data(), &h0);
  QelMappingConvergenceSettings settings;
  settings.initialStep = h0;
  settings.stepFactor = 0.5;
  settings.outsideLimit = 100.0;
  settings.moveLimit = 100.0;
  settings.displacementTolerance = Factory()->GetResolution(0);
  // Frees the interior but leaves the flags of the two points at each end. In a chain of 10,
  // points 2 to 7 are freed; a chain of 4 or fewer frees none.
  for (int k = 2; k <= _Final->GetCount() - 3; ++k) _Final->Flag(k) = 0;
  // A failed convergence is only traced. What the chain then holds still goes through
  // MakeMonotone, which decides whether there is a final mapping.
  if (!Converge(_Final.get(), 2, &_Reports[1], &settings, _GuideSteps.data()))
    Trace() << "    !!Erreur lors du calcul de la convergence en mode particules!!" << '\n';
  if (!MakeMonotone(_Final.get())) {
    Trace() << "   !!Normalisation du second mapping (passage a un mapping monotone) impossible!!"
            << '\n';
  } else {
    _ChosenSolution = 2;
    finalDone = true;
  }
  DumpMapping(_Final.get());
}

// Spreads the points evenly over both domains and answers true when the criterion is within _FTol
// at all of them. Five points over a domain from 0 to 100 fall at 0, 25, 50, 75 and 100, and in
// the opposite order on a reversed guide.
bool QelMappingDevelop::BuildTrivialMapping() {
  QelMappingChain& chain = *_Trivial;
  chain.SetCount(_NbPoints);
  bool allZero = true;
  for (int k = 0; k < _NbPoints; ++k) {
    for (int i = 0; i < 2; ++i) {
      // From the start of the guide in its own direction: a reversed guide runs down from its end.
      const double from =
          GetGuideOrientation(i) < 0 ? _Domains[i].GetEnd() : _Domains[i].GetStart();
      const double to = GetGuideOrientation(i) < 0 ? _Domains[i].GetStart() : _Domains[i].GetEnd();
      chain.Point(k)[i] = from + k * (to - from) / (_NbPoints - 1);
    }
    // The first and last points start out marked as border points, the rest as free.
    chain.Flag(k) = k == 0 || k == _NbPoints - 1 ? 2 : 0;
    EvaluatePoint(&chain, k);
    if (std::abs(chain.Value(k)) > _FTol) allZero = false;
  }
  return allZero;
}

// For each guide, compares how fast the two guides move across the ruling, measured in the plane
// of the ruling and that guide's tangent. It returns false without writing the outputs when there
// are no mappings.
bool QelMappingDevelop::ComputeRulingData(const double* point, double* ratios,
                                          double* rulingLength) const {
  QelFrFCompositeCurveMapping** mappings =
      const_cast<QelMappingDevelop*>(this)->GetCompositeCurveMappings();
  if (mappings == nullptr) {
    QelVyrnull();
    return false;
  }
  QelMathPoint P[2];
  QelMathVector T[2];
  for (int i = 0; i < 2; ++i) {
    const double t = point[i] / _Lengths[i];
    P[i] = mappings[i]->EvalPoint(t);
    // The mapping works on fractions t = s / L, so dividing its derivative by L gives the
    // derivative by arc length.
    T[i] = mappings[i]->EvalFirstDeriv(t) / _Lengths[i];
  }
  const QelMathVector D = P[1] - P[0];
  const double length = D.Norm();
  *rulingLength = length;
  const double zeroLength = _ToleranceObject->GetZeroLength();
  const double zeroRatio = _ToleranceObject->GetZeroRatio();
  for (int i = 0; i < 2; ++i) {
    // The neutral ratio stays whenever one of the tests below finds the geometry degenerate.
    ratios[i] = 1.0;
    const int other = 1 - i;
    const QelMathVector normal = D.Cross(T[i]);
    // Where the guides meet, or a ruling runs along a tangent, the ratio has no meaning.
    if (length < zeroLength || normal.Norm() < zeroLength) continue;
    const QelMathVector u = D / length;
    const QelMathVector n = normal / normal.Norm();
    // Removes the part of the other tangent that leaves the plane, so that both speeds are
    // compared in the same plane.
    const QelMathVector projected = T[other] - T[other].Dot(n) * n;
    const double numerator = (T[i] - T[i].Dot(u) * u).Norm();
    const double denominator = (projected - projected.Dot(u) * u).Norm();
    if (denominator < zeroRatio) continue;
    // If this guide moves 1 across the ruling per unit of arc length and the other 0.5, the ratio
    // is 2: the other guide must advance twice as far to keep up.
    ratios[i] = numerator / denominator;
  }
  return true;
}

// Point i must come before point j in the chain. Multiplying by the orientation makes progress
// positive on a reversed guide too: going from 50 to 48 there counts as +2. Both guides must pass.
bool QelMappingDevelop::IsSpacingValid(const QelMappingChain* chain, int i, int j) const {
  const double eps = Epsilon();
  for (int k = 0; k < 2; ++k)
    if ((chain->Point(j)[k] - chain->Point(i)[k]) * GetGuideOrientation(k) < _DMin - eps)
      return false;
  return true;
}

void QelMappingDevelop::RemoveChainPoint(QelMappingChain* chain, int k) { chain->RemovePoint(k); }

// Tells on which side of the diagonal a point lies, comparing the fractions travelled along each
// guide in its own direction. Fractions 0.3 and 0.5 give true, and so does a point on the
// diagonal.
bool QelMappingDevelop::PointSide(const QelMappingChain* chain, int k) const {
  double t[2];
  for (int i = 0; i < 2; ++i) {
    t[i] = chain->Point(k)[i] / _Lengths[i];
    if (GetGuideOrientation(i) < 0) t[i] = 1.0 - t[i];
  }
  return t[0] <= t[1];
}

bool QelMappingDevelop::ComputeInitialMapping(QelMappingChain* chain) {
  if (!_Function || chain == nullptr || _MeanLength <= 0.0 || Factory() == nullptr) {
    QelVyrnull();
    return false;
  }
  const double r0 = Factory()->GetResolution(0);
  // Unlike the final run, this one frees the end points as well.
  for (int k = 0; k < chain->GetCount(); ++k) chain->Flag(k) = 0;
  // The even spacing of the points: a guide of length 100 with 5 points gives 25.
  for (int i = 0; i < 2; ++i) _GuideSteps[i] = _Lengths[i] / (chain->GetCount() - 1);
  // The values and Newton steps must be current before ComputeInitialStep derives a step size from
  // them.
  for (int k = 0; k < chain->GetCount(); ++k) EvaluatePoint(chain, k);
  double h0 = 0.0;
  ComputeInitialStep(chain, _GuideSteps.data(), &h0);
  _Reports[0].smallestStep = h0;
  QelMappingConvergenceSettings settings;
  settings.initialStep = h0;
  settings.stepFactor = 0.5;
  // Only a small share of points may leave the domain or move here, whereas the final run allows
  // 100 percent.
  settings.outsideLimit = 5.0;
  settings.moveLimit = 2.5;
  settings.displacementTolerance = 0.5 * r0;
  bool result = InitialMiddleLoop(chain, settings);
  // The extremities are treated even if the middle loop failed, but the mapping then still counts
  // as failed.
  if (!InitialExtremityLoop(chain, settings)) result = false;
  return result;
}

// Alternates a convergence with a straightening of the stretch between the first and the last
// valley, meaning runs of points that have converged. It ends when there are no valleys, unless a
// restart is needed, when the stretch stops shrinking, or after kMostLoops rounds.
bool QelMappingDevelop::InitialMiddleLoop(QelMappingChain* chain,
                                          const QelMappingConvergenceSettings& settings) {
  const int r = GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep2 ? 0 : 1;
  int previousA = 0, previousB = chain->GetCount() - 1;
  int iteration = 0;
  bool result = true;
  for (; iteration < kMostLoops; ++iteration) {
    Trace() << "### Conv1::Middle iter =  " << iteration << '\n';
    QelMappingConvergenceReport report;
    if (!Converge(chain, 1, &report, &settings, _GuideSteps.data())) {
      Trace() << "    !!Erreur lors du calcul de la convergence en mode particules!!" << '\n';
      result = false;
      break;
    }
    QelRawCollint starts, ends;
    DetectValleys(chain, starts, ends);
    const int valleys = starts.Size();
    const int count = chain->GetCount();
    if (valleys == 0) {
      bool allBorder = true;
      for (int k = 0; k < count; ++k)
        if (chain->Flag(k) != 2) allBorder = false;
      // The reference point for the side is index 0 at newer levels and index 1 at older ones.
      bool sameSide = true;
      for (int k = r + 1; k <= count - 2; ++k)
        if (PointSide(chain, k) != PointSide(chain, r)) sameSide = false;
      if (!(allBorder && sameSide)) break;
      // Every point went to a border on one side: start again bent across the diagonal.
      const bool side = PointSide(chain, r);
      *chain = *_Trivial;
      // The bend is a tent: the offset grows with the distance in index from the nearer end, and
      // both end points stay put. With 41 points and a shorter guide of 100, d is about 1.03 and
      // the middle point moves about 20.7 on each guide. The signs push the chain to the side
      // opposite the one it collapsed on.
      const double d = 0.6 * std::sqrt(0.5) * std::min(_Lengths[0], _Lengths[1]) / count;
      const double delta[2] = {(side ? d : -d) * GetGuideOrientation(0),
                               (side ? -d : d) * GetGuideOrientation(1)};
      for (int k = 1; k < count; ++k)
        for (int i = 0; i < 2; ++i) chain->Point(k)[i] += std::min(k, count - 1 - k) * delta[i];
      continue;
    }
    // These collections count from 1. DetectValleys leaves at most two valleys, so a is the end of
    // the first and b the start of the last.
    const int a = ends[1];
    const int b = starts[valleys];
    Trace() << " Nombre de valley = " << valleys << '\n'
            << "  >>Reconvergence entre vallees: extremites necessaires (" << a << " - " << b
            << ")." << '\n';
    // The stretch must get strictly shorter each round, otherwise another convergence is not
    // expected to help. If a = 12 and b = 25, points 13 to 24 are spread evenly and freed, and the
    // next stretch must span fewer than 13 indices.
    if (std::abs(b - a) < std::abs(previousB - previousA)) {
      if (!StraightenBetween(chain, a, b, false, false)) {
        result = false;
        break;
      }
      for (int k = a + 1; k < b; ++k) chain->Flag(k) = 0;
      previousA = a;
      previousB = b;
      continue;
    }
    Trace() << "    >>Fin des convergences entre les vallees des extremites." << '\n';
    break;
  }
  Trace() << "WWWXXX "
          << "MappingInit ConvVallee nbiter = " << iteration << '\n';
  return result;
}

// Works on runs of border points at both ends of the chain: it frees them, spreads them evenly
// towards the nearest point off the border and converges again. If the runs do not shrink, it
// widens the stretch and drops the points inside it.
bool QelMappingDevelop::InitialExtremityLoop(QelMappingChain* chain,
                                             const QelMappingConvergenceSettings& settings) {
  const bool secure = GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep2;
  int previousFirst = 0, previousLast = 0;
  bool widen = false, firstSuccess = true, result = true;
  int iteration = 0;
  for (; iteration < kMostLoops; ++iteration) {
    Trace() << "### Conv1::Extremites iter =  " << iteration << '\n';
    QelMappingConvergenceReport report;
    // A failed round is retried with the chain as it stands, up to the loop limit, but the result
    // stays false even if a later round succeeds.
    if (!Converge(chain, 1, &report, &settings, _GuideSteps.data())) {
      result = false;
      continue;
    }
    if (firstSuccess) {
      _Reports[0] = report;
      firstSuccess = false;
    }
    const int count = chain->GetCount();
    int first, last;
    // Both branches look for the first and last points off the border. The newer one includes
    // point 0 and marks "none" with -1 and count; the older one starts at point 1 and marks "none"
    // with 0.
    if (secure) {
      first = -1;
      last = count;
      for (int k = 0; k < count; ++k)
        if (chain->Flag(k) != 2) {
          if (first < 0) first = k;
          last = k;
        }
    } else {
      first = last = 0;
      for (int k = 1; k < count; ++k)
        if (chain->Flag(k) != 2) {
          first = k;
          break;
        }
      for (int k = count - 1; k >= 1; --k)
        if (chain->Flag(k) != 2) {
          last = k;
          break;
        }
    }
    bool remove = false;
    // True when neither border run has become shorter since the previous round. widen then stays
    // set for the rounds that follow, while remove holds for this round only.
    if (first >= previousFirst && last <= previousLast) {
      Trace() << "    Fin de la convergence pour les points sur les bords..." << '\n';
      widen = remove = true;
    }
    if (iteration == kMostLoops - 1) {
      Trace() << "    Pas de la convergence pour les points sur les bords..." << '\n';
      widen = remove = true;
    }
    const bool wrong = secure ? first < 0 || first > count - 1 || last < 0 || last > count - 1
                              : first < 1 || last == 0 || last > count - 1;
    if (wrong) {
      Trace() << "    !!Erreur : la detection des points sur les bords pose probleme!!" << '\n'
              << " First " << first << " Last  " << last << '\n';
      break;
    }
    previousFirst = first;
    previousLast = last;
    bool straightened = false;
    // The tail is handled before the head because points may be removed: dropping points near the
    // start first would shift the indices last and count - 1. With 10 points and last = 6, points
    // 7 and 8 are spread between 6 and 9.
    if (last <= count - 3) {
      Trace() << "    >>Point sur le bord detecte (fin). Nouvelle convergence necessaire." << '\n';
      for (int k = last + 1; k <= count - 2; ++k) chain->Flag(k) = 0;
      StraightenBetween(chain, last, count - 1, widen, remove);
      straightened = true;
    }
    if (first > 1) {
      Trace() << "    >>Point sur le bord detecte (debut). Nouvelle convergence necessaire."
              << '\n';
      for (int k = 1; k <= first - 1; ++k) chain->Flag(k) = 0;
      StraightenBetween(chain, 0, first, widen, remove);
      straightened = true;
    }
    if (!straightened) break;
  }
  Trace() << "WWWXXX "
          << "MappingInit ConvBord nbiter = " << iteration << '\n';
  return result;
}

// Collects runs of converged points as pairs of start and end indices. Flags 0 1 1 1 0 with good
// segments give one valley from 1 to 3. Four converged points whose middle segment is not good
// give two, 0 to 1 and 2 to 3.
void QelMappingDevelop::ScanValleys(QelMappingChain* chain, QelRawCollint& starts,
                                    QelRawCollint& ends) {
  const int count = chain->GetCount();
  std::vector<bool> good(std::max(count - 1, 0), false);
  for (int k = 0; k + 1 < count; ++k) {
    // Two converged points may sit on different branches of zeros. Testing the midpoint of their
    // segment shows whether the criterion also stays near zero between them.
    const double middle[2] = {(chain->Point(k)[0] + chain->Point(k + 1)[0]) / 2,
                              (chain->Point(k)[1] + chain->Point(k + 1)[1]) / 2};
    double value = 0.0, derivatives[4];
    _Function->Eval(middle, 3, &value, derivatives);
    ComputeNewtonStep(value, derivatives, derivatives + 2);
    const bool nearZero =
        SubVectorNorm(2, 2, derivatives) < 100.0 * _GTol || std::abs(value) < 50.0 * _FTol;
    good[k] = nearZero && IsSpacingValid(chain, k, k + 1);
  }
  Trace() << "Dump Status " << (count > 0 ? chain->Flag(0) : 0) << '\n';
  starts.RemoveAll();
  ends.RemoveAll();
  int start = 0, end = 0;
  bool inRun = false;
  for (int k = 0; k + 1 < count; ++k) {
    const bool a = chain->Flag(k) == 1, b = chain->Flag(k + 1) == 1;
    bool split = false, closed = false;
    // The steps of the scan: 4 decide, 5 the last segment, 6 record, 7 split.
    int step = 4;
    if (!a && b) {
      split = inRun = true;
      step = 5;
    } else if (a) {
      if (k == 0) {
        inRun = true;
        start = 0;
      }
      if (!b) {
        end = k;
        inRun = false;
        step = 6;
      } else if (!good[k]) {
        end = k;
        split = closed = true;
      }
    }
    if (step == 4) step = inRun ? 5 : closed ? 6 : 7;
    if (step == 5) {
      if (k == count - 2) {
        end = count - 1;
        step = 6;
      } else {
        step = closed ? 6 : 7;
      }
    }
    // The comparison drops runs without length: flags 0 1 0 open and close a run at index 1, and
    // nothing is recorded.
    if (step == 6 && start < end) {
      starts.Append(start);
      ends.Append(end);
    }
    // The new start is set only after the finished run has been recorded with the old one.
    if (split) start = k + 1;
  }
}

// Reduces the valleys to the first and the last, so that whatever lies between them is relaxed
// again, and then moves their facing ends apart until the gap is wide enough.
void QelMappingDevelop::DetectValleys(QelMappingChain* chain, QelRawCollint& starts,
                                      QelRawCollint& ends) {
  ScanValleys(chain, starts, ends);
  if (starts.Size() < 2) return;
  // The pairs are built before the assignments, since these overwrite the entries being read.
  QelRawCollint firstAndLast = {starts[1], starts[starts.Size()]};
  QelRawCollint endsKept = {ends[1], ends[ends.Size()]};
  starts = firstAndLast;
  ends = endsKept;
  // References into the collections, so the moves below reach the caller.
  int& a = ends[1];
  int& b = starts[2];
  // Each end retreats into its own valley and stops at the far end of it. With valleys 3 to 9 and
  // 10 to 15 and too little room between 9 and 10, the next pair tried is 8 and 11.
  while (!IsSpacingValid(chain, a, b)) {
    const bool bMoves = b < ends[2];
    const bool aMoves = a > starts[1];
    if (!bMoves && !aMoves) {
      QelVyrnull();
      return;
    }
    if (bMoves) ++b;
    if (aMoves) --a;
  }
}

// Places the points strictly between i and j at equal distances, optionally after widening the
// range or instead dropping those points. It changes no flags on the points it keeps, so callers
// free them themselves.
bool QelMappingDevelop::StraightenBetween(QelMappingChain* chain, int i, int j, bool widen,
                                          bool removeInner) {
  if (chain == nullptr || !_Function) {
    QelVyrnull();
    return false;
  }
  const int count = chain->GetCount();
  // Equal or adjacent indices leave nothing to spread and answer false. Indices crossed by two or
  // more answer true with the chain unchanged, which is what the middle loop gets from a single
  // valley of three points or more.
  if (i < 0 || j >= count || j == i || j == i + 1 || i == j + 1) return false;
  if (i >= j + 2) return true;
  if (widen) {
    while (!IsSpacingValid(chain, i, j)) {
      // Widening stops short of the first and last points of the chain, whose positions carry the
      // ends of the mapping.
      if (i - 1 < 1 || j + 1 >= count - 1) break;
      --i;
      ++j;
    }
    // This call also moves points i and j when there is room, so each pass may change the chain
    // and not only the range.
    while (i < j && !OpenSegmentToClearance(chain, i, j, 3)) {
      if (i - 1 < 1 || j + 1 >= count - 1) break;
      --i;
      ++j;
    }
  }
  if (removeInner) {
    // Going from the back keeps the indices still to be removed valid. With j then next to i, the
    // spreading loop below has nothing to do.
    for (int k = j - 1; k > i; --k) RemoveChainPoint(chain, k);
    j = i + 1;
  }
  for (int k = i + 1; k < j; ++k)
    for (int g = 0; g < 2; ++g) {
      const double o = GetGuideOrientation(g);
      // The step follows the guide's own direction. From 10 at i = 2 to 30 at j = 6, point 3 lands
      // at 15; on a reversed guide going from 30 to 10 it lands at 25.
      chain->Point(k)[g] = chain->Point(i)[g] + std::abs(chain->Point(j)[g] - chain->Point(i)[g]) *
                                                    o * (k - i) / (j - i);
    }
  return true;
}

// Keeps the advance on guide 1 per unit of advance on guide 0 between two bounds derived from the
// clearance and the ruling data at both ends. It widens the guide that lags and answers true if
// the segment was fine or has been fully opened.
bool QelMappingDevelop::OpenSegmentToClearance(QelMappingChain* chain, int i, int j, int sides) {
  if (GetNbGuides() != 2) {
    QelVyrnull();
    return false;
  }
  const int count = chain->GetCount();  // the chain's own count, after removals
  double e[2];
  for (int k = 0; k < 2; ++k) e[k] = std::abs(chain->Point(j)[k] - chain->Point(i)[k]);
  double q[2], qj[2], l = 0.0, lj = 0.0;
  ComputeRulingData(chain->Point(i), q, &l);
  ComputeRulingData(chain->Point(j), qj, &lj);
  const double c = _Clearance;
  double a[2], b[2];
  for (int k = 0; k < 2; ++k) {
    // With a clearance of 5, rulings of 45 and ratios of 1, each factor is 0.1, so the slope must
    // lie between 0.1 and 10.
    a[k] = (c / (c + l)) / q[k];
    b[k] = (c / (c + lj)) / qj[k];
  }
  const double lo = std::max(a[0], b[0]);
  const double hi = std::min(1.0 / a[1], 1.0 / b[1]);
  // Without any advance on one guide the slope is zero or undefined, so the segment is left as it
  // is.
  if (e[0] == 0.0 || e[1] == 0.0) return true;
  if (hi < lo) {
    QelVyrnull();
    return false;
  }
  const double slope = std::abs(e[1] / e[0]);
  int guide;
  double delta;
  if (slope < lo) {
    guide = 1;
    // With the bounds 0.1 and 10 and advances of 100 and 4, the slope is 0.04. Guide 1 needs 10,
    // so delta is 3 for each of two moves.
    delta = std::abs(lo * e[0] - e[1]) / 2.0;
  } else if (slope > hi) {
    guide = 0;
    delta = std::abs(e[1] / hi - e[0]) / 2.0;
  } else {
    return true;
  }
  const double o = GetGuideOrientation(guide);
  int moves = 0;
  // Two moves of delta are needed. If one end is blocked by the chain end or by a neighbour closer
  // than delta, the second round lets the other end move twice. When only one move is possible it
  // stays in place and the answer is false, so the caller widens the range.
  for (int round = 0; round < 2 && moves < 2; ++round) {
    if (i > 0 && (sides & 1) &&
        std::abs(chain->Point(i)[guide] - chain->Point(i - 1)[guide]) > delta) {
      chain->Point(i)[guide] -= o * delta;
      ++moves;
    }
    if (moves < 2 && j < count - 1 && sides >= 2 &&
        std::abs(chain->Point(j + 1)[guide] - chain->Point(j)[guide]) > delta) {
      chain->Point(j)[guide] += o * delta;
      ++moves;
    }
  }
  return moves == 2;
}

std::vector<double> QelMappingDevelop::SortedCoordinates(const QelMappingChain* chain,
                                                         int guide) const {
  std::vector<double> list;
  for (int k = 0; k < chain->GetCount(); ++k) list.push_back(chain->Point(k)[guide]);
  std::sort(list.begin(), list.end());
  return list;
}

void QelMappingDevelop::RemoveEntry(std::vector<std::vector<double>>& lists, int guide,
                                    int position, int& count) {
  // position counts from 1 in the list of `guide`; a list of the other orientation is mirrored.
  const int size = static_cast<int>(lists[guide].size());
  // An entry leaves both lists so that they stay equally long and still pair up. With 10 entries
  // and opposite orientations, position 3 in one list matches position 8 in the other.
  for (int g = 0; g < 2; ++g) {
    const bool same = GetGuideOrientation(g) == GetGuideOrientation(guide);
    const int p = same ? position : size - position + 1;
    if (p >= 1 && p <= static_cast<int>(lists[g].size())) lists[g].erase(lists[g].begin() + p - 1);
  }
  --count;
}

// Sorts the coordinates of each guide separately, enforces the spacing within each list and pairs
// the lists again by rank. The original pairs are not preserved, only their order along the
// guides.
bool QelMappingDevelop::MakeMonotone(QelMappingChain* chain) {
  if (chain == nullptr || !_Function) {
    QelVyrnull();
    return false;
  }
  const double eps = Epsilon();
  std::vector<std::vector<double>> lists = {SortedCoordinates(chain, 0),
                                            SortedCoordinates(chain, 1)};
  int count = chain->GetCount();
  auto size = [&](int g) { return static_cast<int>(lists[g].size()); };
  // Crowding: two gaps in a row below the spacing lose their middle entry.
  for (int g = 0; g < 2; ++g)
    for (int p = 1; p <= size(g) - 2;) {
      const std::vector<double>& l = lists[g];
      // With a spacing of 1, the entries 5, 5.4 and 5.9 lose 5.4, together with its partner on the
      // other guide.
      if (l[p] - l[p - 1] <= _DMin && l[p + 1] - l[p] <= _DMin) {
        RemoveEntry(lists, g, p + 1, count);
        p = std::max(p - 2, 1) + 1;
      } else {
        ++p;
      }
    }
  // Pushes an entry that is too close to its predecessor up by the spacing, or drops it if that
  // would pass the domain end. A push can overtake the next entry: with a spacing of 1, 5, 5.4, 6
  // becomes 5, 6.4, 7 and needs another sweep, hence the repetition until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (int g = 0; g < 2; ++g)
      for (int p = 1; p <= size(g) - 2;) {
        std::vector<double>& l = lists[g];
        if (l[p] - l[p - 1] <= _DMin - eps) {
          changed = true;
          if (l[p] + _DMin <= _Domains[g].GetEnd() - eps) {
            l[p] += _DMin;
            ++p;
          } else {
            RemoveEntry(lists, g, p + 1, count);
            p = std::max(p - 2, 1) + 1;
          }
        } else {
          ++p;
        }
      }
  }
  // The same from the top, pulling entries down. It covers the gap before the last entry, which
  // the upward sweep does not test, and leaves the last entry itself in place.
  for (bool changed = true; changed;) {
    changed = false;
    for (int g = 0; g < 2; ++g)
      for (int p = size(g); p >= 3;) {
        std::vector<double>& l = lists[g];
        if (l[p - 1] - l[p - 2] <= _DMin - eps) {
          changed = true;
          if (l[p - 2] - _DMin >= _Domains[g].GetStart()) {
            l[p - 2] -= _DMin;
            --p;
          } else {
            RemoveEntry(lists, g, p - 1, count);
            p = std::min(p + 2, size(g)) - 1;
          }
        } else {
          --p;
        }
      }
  }
  // The shorter list decides, since a point needs a coordinate on both guides. A reversed guide is
  // then read from its largest value down, so the chain runs along both guides in their own
  // directions.
  count = std::min(size(0), size(1));
  chain->SetCount(count);
  for (int k = 0; k < count; ++k)
    for (int g = 0; g < 2; ++g)
      chain->Point(k)[g] = GetGuideOrientation(g) < 1 ? lists[g][count - 1 - k] : lists[g][k];
  return true;
}

// The return value only says that the check could run; the verdict is in valid. The tests allow a
// slack of eps, as MakeMonotone does, so that rounding does not reject a chain spaced exactly at
// the limit.
bool QelMappingDevelop::ComputeMappingCheck(QelMappingChain* chain, bool& valid) {
  valid = true;
  if (chain == nullptr || !_Function) {
    QelVyrnull();
    return false;
  }
  const double eps = Epsilon();
  // The chain's own count: removals may have left fewer points than the coupling's N.
  for (int k = 0; k + 1 < chain->GetCount(); ++k)
    for (int i = 0; i < 2; ++i) {
      const double s = chain->Point(k)[i];
      if ((chain->Point(k + 1)[i] - s) * GetGuideOrientation(i) - _DMin < -eps ||
          s - _Domains[i].GetStart() < -eps || s - _Domains[i].GetEnd() > eps)
        valid = false;
    }
  if (!valid)
    Trace() << "  ---> QelMappingDevelop - ComputeMappingCheck" << '\n'
            << "    !!Mapping initial NON VALIDE. Mapping trivial utilise!!" << '\n'
            << "  <--- QelMappingDevelop - ComputeMappingCheck" << '\n';
  else
    Trace() << "    Mapping initial valide et utilise..." << '\n';
  return true;
}

// Measures how often the chain changes its turning direction in the (s1, s2) plane, from 0 for a
// steady bend to 1 for a zigzag.
bool QelMappingDevelop::ComputeInflectionRate(const QelMappingChain* chain, double* rate) const {
  const int count = chain->GetCount();
  *rate = 0.0;
  if (count <= 3) return true;  // no pair of turns to compare
  int changes = 0, previous = 0;
  for (int k = 0; k + 2 < count; ++k) {
    const double* p0 = chain->Point(k);
    const double* p1 = chain->Point(k + 1);
    const double* p2 = chain->Point(k + 2);
    // The sign of the cross product of the two chords from p0. Three points in line count as a
    // positive turn.
    const int sign =
        (p2[1] - p0[1]) * (p1[0] - p0[0]) - (p2[0] - p0[0]) * (p1[1] - p0[1]) >= 0 ? 1 : -1;
    // Six points make four turns and three comparisons. Signs + + - - hold one change, so the rate
    // is 1/3.
    if (k > 0 && sign != previous) ++changes;
    previous = sign;
  }
  *rate = double(changes) / (count - 3);
  return true;
}

void QelMappingDevelop::DumpMapping(const QelMappingChain* chain) const {
  QelVyrOutput& out = Trace();
  if (!out.IsActive()) return;
  // Lengths are divided by the scale and the criterion is multiplied by it, which makes dumps of
  // differently scaled models comparable.
  const double s = _ToleranceObject->GetScale();
  out << "Dump mapping" << '\n';
  for (int k = 0; k < 2; ++k)
    out << " || "
        << "param " << k;
  out << " |||| "
      << "     F      "
      << " |||| ";
  for (int k = 0; k < 2; ++k)
    out << " || "
        << "   G " << k << "  ";
  for (int k = 0; k < 2; ++k)
    out << " || "
        << "   Step " << k;
  out << " || " << '\n';
  for (int p = 0; p < chain->GetCount(); ++p) {
    for (int k = 0; k < 2; ++k) out << " || " << chain->Point(p)[k] / s;
    out << " |||| " << chain->Value(p) * s << " |||| ";
    for (int k = 0; k < 2; ++k) out << " || " << chain->Derivatives(p)[k];
    for (int k = 0; k < 2; ++k) out << " || " << chain->Derivatives(p)[2 + k] / s;
    out << " || " << '\n';
  }
}

}  // namespace galvorn
