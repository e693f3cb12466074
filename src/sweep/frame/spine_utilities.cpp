/*
 * Tests whether the curves of a spine join tangentially, and finds a plane normal as nearly
 * perpendicular as possible to a set of directions. For the normal, ComputePlaneNormalPipe3 copies
 * the directions, lets ComputePlaneNormalPipe2 thin out nearly parallel ones in the copy, and
 * hands the rest to ComputePlaneNormalPipe1, which searches or takes the caller's reference. A
 * normal's score is its largest absolute cosine against the directions, so 0 is exactly
 * perpendicular and lower is better. The level argument switches thresholds and steps.
 */
#include "galvorn/sweep/frame/spine_utilities.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

// The joint codes are appended before the verdict, so the list is filled even when the exception
// is thrown. A spine without curves counts as unbroken.
void CheckSpineContinuity(const QelFrFCompositeCurve* spine, int& broken, int silent,
                          QelRawCollint* vertexContinuities) {
  broken = 0;
  if (vertexContinuities) vertexContinuities->RemoveAll();
  if (!spine) QelVyrRaiseNull();
  const int n = spine->GetNumberOfCurves();
  if (n == 0) return;
  const QelCurve* first = spine->GetCurve(0);
  const QelGeoFactory* factory = first ? first->GetFactory() : nullptr;
  const double resolution =
      factory ? factory->GetResolution(0) : QelGetDefaultTolerance().GetResolution();
  // One code per curve, for the joint at its end; the last is the closing joint.
  std::vector<int> codes(n);
  spine->GetConnectionContinuity(0.1 * resolution, codes.data());
  bool tangent = true;
  // Stopping short of n - 1 leaves the closing joint out: four curves give three codes here.
  for (int i = 0; i + 1 < n; ++i) {
    if (vertexContinuities) vertexContinuities->Append(codes[i]);
    if (codes[i] < 1) tangent = false;
  }
  if (tangent) return;
  broken = 1;
  if (!silent) throw QelGeoOpInError("GeoOpInSweepInvalidSpine_ERR_3001", "QelGeometricOperators");
}

// Keeps the first vector of each nearly parallel group, in place and in input order. Dots are
// compared with cosines, so the vectors must have unit length; opposite vectors count as parallel.
void ComputePlaneNormalPipe2(QelMathVector* vectors, int count, int& kept, double tolerance,
                             int level) {
  const double cosine = 1.0 - tolerance;
  // Bound for a partner to the first vector: 0.98 is about 11.5 degrees, the later value, about
  // 0.99996, is half a degree.
  double limit = 0.98;
  if (level >= QelVyrVersionLevel_Sweep_ViewingDirection_PlaneDetection) {
    const double theta = 0.5 * std::numbers::pi / 180.0;
    limit = 1.0 - 0.5 * theta * theta;
  }
  const bool absoluteFirst = level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V4;
  std::vector<int> marks(count, 0);
  int best = -1;
  for (int i = 0; i < count; ++i) {
    if (marks[i] != 0) continue;
    for (int j = i + 1; j < count; ++j) {
      const double d = vectors[i].Dot(vectors[j]);
      if (std::abs(d) > cosine) marks[j] = i + 1;
      if (i == 0) {
        // By the signed dot an opposite vector, at -1, ranks as the best partner; by the absolute
        // value it gives 1 and is ruled out.
        const double e = absoluteFirst ? std::abs(d) : d;
        if (e < limit) {
          limit = e;
          best = j;
        }
      }
    }
  }
  kept = 0;
  for (int i = 0; i < count; ++i) {
    if (marks[i] == 0) vectors[kept++] = vectors[i];
  }
  // A best index is never the first vector, which stays in front.
  if (kept == 1 && best >= 1) {
    // With one vector kept, the compaction wrote slot 0 alone, so vectors[best] still holds its
    // input value.
    vectors[1] = vectors[best];
    kept = 2;
  }
}

namespace {

double LargestAbsoluteDot(const QelMathVector& direction, const QelMathVector* vectors, int count) {
  double largest = 0.0;
  for (int k = 0; k < count; ++k) largest = std::max(largest, std::abs(direction.Dot(vectors[k])));
  return largest;
}

// The normal of a single direction.
QelMathVector NormalOfOne(const QelMathVector& v, int level) {
  QelMathVector normal;
  if (level < QelVyrVersionLevel_Sweep_ViewingDirection_PlaneDetection) {
    // (z, 0, -x) is perpendicular to v, as xz - zx = 0, but vanishes for v along Y, where (y, -x,
    // 0) takes over.
    normal = {v.GetZ(), 0.0, -v.GetX()};
    if (normal.Norm() <= 1e-6) normal = {v.GetY(), -v.GetX(), 0.0};
  } else {
    const QelMathVector x(1, 0, 0);
    normal = {0, 0, -1};
    if (!v.IsParallel(x)) {
      // The rotation that takes X to v takes -Z to a vector perpendicular to v: (0, 0, 1) gives
      // (1, 0, 0). If v is parallel to X there is no axis, and -Z already fits.
      const QelMathVector axis = x.Cross(v);
      const double angle = x.GetAngleTo(v, axis);
      normal = QelMathTransformation(angle, QelMathLine(QelMathPoint(0, 0, 0), axis)) * normal;
    }
  }
  return normal.Normalized();
}

}  // namespace

QelMathVector ComputePlaneNormalPipe1(const QelMathVector* vectors, int n,
                                      const QelMathVector* reference, int level) {
  const bool pipe2 = level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V2;
  const bool pipe3 = level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V3;
  const double accepted = pipe2 ? 0.6 : 0.8;
  double referenceScore = 1.1;
  bool referenceCandidate = false;
  QelMathVector normal(0, 0, 0);
  double score = 1.0;

  bool search = true;
  if (reference) {
    const double length = reference->Norm();
    const double largest = LargestAbsoluteDot(*reference, vectors, n);
    if (largest <= length) referenceScore = largest / length;
    if (referenceScore < accepted && n > 2) {
      // Before V3 a reference under the threshold settles the matter. From V3 on it must score
      // below 0.1 to skip the search; otherwise it competes with the search result at the end.
      if (!pipe3 || referenceScore < 0.1) {
        normal = *reference;
        score = referenceScore;
        search = false;
      } else {
        referenceCandidate = true;
      }
    }
  }
  if (search) {
    if (n == 0) {
      normal = reference ? *reference : QelMathVector(0, 0, 1);
      score = 1.0;
    } else if (n == 1) {
      if (reference && !pipe2) {
        normal = *reference;
        score = 1.0;
      } else {
        normal = NormalOfOne(vectors[0], level);
        score = vectors[0].Dot(normal);
      }
    } else if (n == 2) {
      if (reference && !pipe2) {
        normal = *reference;
        score = 1.0;
      } else {
        normal = vectors[0].Cross(vectors[1]);
        if (normal.Norm() > 1e-6) normal.Normalize();
        score = std::max(vectors[0].Dot(normal), vectors[1].Dot(normal));
      }
    } else {
      // The minimax over triples: the candidate most nearly orthogonal to every direction.
      score = 1.0;
      // The search ends with the first triple that brings the score under accepted, so the order
      // of the directions influences the result.
      for (int a = n - 3; a >= 0 && score >= accepted; --a) {
        for (int b = n - 2; b > a && score >= accepted; --b) {
          for (int c = n - 1; c > b && score >= accepted; --c) {
            const QelMathVector& va = vectors[a];
            const QelMathVector& vb = vectors[b];
            const QelMathVector& vc = vectors[c];
            // Each candidate has equal absolute dots with va, vb and vc: the first is
            // perpendicular to va - vb and va + vc, so its dots are d, d and -d. The four cover
            // the sign combinations.
            const QelMathVector candidates[4] = {(va - vb).Cross(va + vc), (va + vb).Cross(va - vc),
                                                 (va - vb).Cross(va - vc),
                                                 (va + vb).Cross(va + vc)};
            for (const QelMathVector& candidate : candidates) {
              const double largest = LargestAbsoluteDot(candidate, vectors, n);
              const double length = candidate.Norm();
              // Comparing products also rejects a zero cross product, as 0 < 0 fails, which keeps
              // the division from a zero length.
              if (largest < length * score) {
                score = largest / length;
                normal = candidate;
              }
            }
          }
        }
      }
    }
  }
  if (pipe2 && reference) {
    // The margin stops rounding noise from choosing the reference when both scores are practically
    // zero. A candidate reference wins if less than 0.2 worse: 0.45 against 0.3 is taken, 0.55 is
    // not.
    const double margin = level >= QelVyrVersionLevel_Sweep_SecurityStep1 ? 1e-12 : 0.0;
    if (margin + referenceScore < score ||
        (pipe3 && referenceCandidate && referenceScore - score < 0.2)) {
      normal = *reference;
    }
  }
  return normal.Normalized();
}

// On return count is the number of directions left by the thinning of the chosen pass; the vectors
// themselves are unchanged.
QelMathVector ComputePlaneNormalPipe3(const QelMathVector* vectors, int& count,
                                      const QelMathVector* reference, int level) {
  const int n = count;
  const bool twoPasses = level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V6;
  std::vector<QelMathVector> copy(vectors, vectors + n);
  QelMathVector result(0, 0, 0);
  double bestScore = 0.0;
  int keptCount = n;
  for (int pass = 1; pass <= (twoPasses ? 2 : 1); ++pass) {
    auto refill = [&] {
      // The second pass reverses the input, because the thinning and the early end of the triple
      // search both depend on order.
      for (int k = 0; k < n; ++k) copy[k] = pass == 1 ? vectors[k] : vectors[n - 1 - k];
    };
    refill();
    int m = n;
    double tolerance = 0.1;
    bool forced = false;
    if (level >= QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V2 && m < 11) {
      tolerance = 0.001;
      forced = true;
    }
    // Each round thins the full input again, at 0.1, 0.2 and 0.4, until at most ten directions
    // remain, which make 120 triples. From V2 on a short list gets one round at 0.001.
    while (forced || (m > 10 && tolerance < 0.5)) {
      forced = false;
      refill();
      ComputePlaneNormalPipe2(copy.data(), n, m, tolerance, level);
      tolerance *= 2.0;
    }
    QelMathVector normal = ComputePlaneNormalPipe1(copy.data(), m, reference, level);
    // Scored against the full input, not the thinned copy, so that the two passes can be compared.
    const double score = twoPasses ? LargestAbsoluteDot(normal, vectors, n) : 0.0;
    if (pass == 1) {
      result = normal;
      keptCount = m;
      bestScore = score;
      continue;
    }
    if (score < bestScore) {
      bool replace = 1.0 - score / bestScore >= 1e-6;
      if (!replace) {
        qelvyrerror();
        replace = level < QelVyrVersionLevel_Sweep_ViewingDirection_PipeV4_V7;
      }
      if (replace) {
        // Turns the second normal to the side of the first, so that replacing it does not flip the
        // plane.
        if (normal.Dot(result) < 0.0) normal = -normal;
        result = normal;
        keptCount = m;
        bestScore = score;
      }
    }
  }
  count = keptCount;
  return result;
}

}  // namespace galvorn
