#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_families.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "support/surfaces.h"

// Similar curves of generated curves, measured from their geometry alone: the points, the unit
// tangents and the curvature vectors at both ends by the result's own derivatives, against what
// was imposed.

namespace galvorn {
namespace {

using test::DerivativeAt;

/// What an end of a curve shows: its point, unit tangent and curvature vector.
struct EndLocal {
  QelMathPoint point;
  QelMathVector tangent;
  QelMathVector curvature;
};

EndLocal LocalOf(const QelMathPoint& point, const QelMathVector& d1, const QelMathVector& d2) {
  const QelMathVector tangent = d1.Normalized();
  return {point, tangent, (d2 - tangent * d2.Dot(tangent)) / d1.SquareNorm()};
}

EndLocal LocalAt(const QelCurve& curve, double t) {
  QelMathPoint point;
  QelMathVector d1, d2;
  curve.Eval(curve.CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2);
  return LocalOf(point, d1, d2);
}

EndLocal LocalAt(const QelMathNurbsMultiForm& multiform, double t) {
  return LocalOf(QelMathPoint() + DerivativeAt(multiform, t, 0), DerivativeAt(multiform, t, 1),
                 DerivativeAt(multiform, t, 2));
}

/// What one row imposes: new ends, tangent directions at both, curvature vectors (per unit of
/// length) where asked.
struct Targets {
  QelMathPoint points[2];
  QelMathVector tangents[2];
  QelMathVector curvatures[2];
  bool curved[2] = {false, false};
};

/// Targets a little away from the ends of the input, in its own sense: the tangents turned by a
/// few degrees, curvatures of about a tenth of a unit of the model across them.
Targets TargetsNear(const EndLocal& start, const EndLocal& end, double scale, bool curvedStart,
                    bool curvedEnd) {
  Targets targets;
  const EndLocal ends[2] = {start, end};
  const QelMathVector moves[2] = {QelMathVector(0.3, -0.2, 0.1), QelMathVector(-0.1, 0.25, 0.2)};
  const QelMathVector leans[2] = {QelMathVector(0.2, 0.3, 0.9), QelMathVector(-0.7, 0.1, 0.4)};
  for (int side = 0; side < 2; ++side) {
    const QelMathVector across = ends[side].tangent.Cross(leans[side]).Normalized();
    targets.points[side] = ends[side].point + moves[side] * scale;
    targets.tangents[side] = (ends[side].tangent + across * (side ? -0.04 : 0.05)).Normalized();
    const QelMathVector bend = targets.tangents[side].Cross(across).Normalized();
    targets.curvatures[side] = (bend * 0.8 + across * 0.6) * ((side ? 0.07 : 0.11) / scale);
    targets.curvatures[side] =
        targets.curvatures[side] -
        targets.tangents[side] * targets.curvatures[side].Dot(targets.tangents[side]);
    targets.curved[side] = side ? curvedEnd : curvedStart;
  }
  return targets;
}

void Impose(QelFrFSimilarCurve& similar, const Targets& targets) {
  similar.SetPointsOnSimilarCurve(&targets.points[0], &targets.points[1]);
  similar.SetTgtsOnSimilarCurve(&targets.tangents[0], &targets.tangents[1]);
  similar.SetCvtsOnSimilarCurve(targets.curved[0] ? &targets.curvatures[0] : nullptr,
                                targets.curved[1] ? &targets.curvatures[1] : nullptr);
  similar.SetCurvilinearTarget(1);
}

/// The misses of the ends: the largest distance of a point, angle of a tangent, and error of a
/// curvature vector imposed, relative to its size.
struct Misses {
  double point = 0, angle = 0, curvature = 0;
};

Misses MissesOf(const EndLocal ends[2], const Targets& targets) {
  Misses misses;
  for (int side = 0; side < 2; ++side) {
    misses.point = std::max(misses.point, ends[side].point.DistanceTo(targets.points[side]));
    misses.angle = std::max(misses.angle, ends[side].tangent.GetAngleTo(targets.tangents[side]));
    if (targets.curved[side]) {
      misses.curvature =
          std::max(misses.curvature, (ends[side].curvature - targets.curvatures[side]).Norm() /
                                         targets.curvatures[side].Norm());
    }
  }
  return misses;
}

/// Which ends have a curvature imposed, as the rows of each family go through them: both (a
/// displacement of degree 5), or one with the other tangent alone (of degree 4).
struct Case {
  const char* name;
  bool curvedStart, curvedEnd;
};
constexpr Case kCases[] = {{"both", true, true}, {"start", true, false}, {"end", false, true}};

class SimilarFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  ~SimilarFamilies() override { QelCloseVyrContainer(factory); }

  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const double scale = family.scale;
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
  // The rounding of a point of the row, and of an angle or a relative curvature there.
  const double rounding = 1e-9 * scale * (1 + family.origin);
  const double ratioRounding = 1e-7 * (1 + family.origin);
};

// A chain of one curve, whole or an inner part of it, either way along it, and the same curve run a
// second time with curvatures after a first run with tangents alone.
TEST_P(SimilarFamilies, ChainMeetsItsEndsToTheCurvatureAsked) {
  const QelCrvLimits range = curve->GetLimits();
  const double low = range.GetLowValue(), length = range.GetLength();
  for (const Case& c : kCases) {
    for (const bool part : {false, true}) {
      for (const int orientation : {1, -1}) {
        for (const bool rerun : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + (part ? " part" : " whole") +
                       (orientation < 0 ? " reversed" : "") + (rerun ? " rerun" : ""));
          QelCrvLimits limits = part ? QelCrvLimits(curve->CreateParam(low + 0.13 * length),
                                                    curve->CreateParam(low + 0.81 * length))
                                     : range;
          const QelList<QelCurve*> curves{curve};
          const QelList<QelCrvLimits*> limitList{&limits};
          const QelRawCollint orientations{orientation};
          const double first = orientation > 0 ? limits.GetLowValue() : limits.GetHighValue();
          const double last = orientation > 0 ? limits.GetHighValue() : limits.GetLowValue();
          EndLocal start = LocalAt(*curve, first), end = LocalAt(*curve, last);
          if (orientation < 0) start.tangent = -start.tangent, end.tangent = -end.tangent;
          const Targets targets = TargetsNear(start, end, scale, c.curvedStart, c.curvedEnd);

          std::unique_ptr<QelFrFSimilarCurve> similar(
              QelCreateFrFSimilarCurve(factory, config, curves, limitList, orientations));
          if (rerun) {
            similar->SetTgtsOnSimilarCurve(&targets.tangents[0], &targets.tangents[1]);
            ASSERT_EQ(similar->Run(), 0);
          }
          Impose(*similar, targets);
          const int status = similar->Run();
          if (status == QelFrFSimilarCurve::kDegreeTooLow) continue;  // a refusal keeps its word
          ASSERT_EQ(status, 0);
          QelList<QelCurve*> result;
          QelList<QelCrvLimits*> resultLimits;
          QelRawCollint resultOrientations;
          similar->GetSimilarCurve(result, resultLimits, resultOrientations);
          // A chain of curves, cut where the displacement raised the degree over simple knots.
          // The pieces of a reversed curve are listed in the curve's own sense, each reversed.
          ASSERT_GE(result.Size(), 1);
          const int count = result.Size();
          EndLocal ends[2];
          for (int side = 0; side < 2; ++side) {
            const int r = (side == 0) == (orientation > 0) ? 1 : count;
            const QelCrvLimits out = *resultLimits[r];
            const bool atLow = (side == 0) == (resultOrientations[r] > 0);
            ends[side] = LocalAt(*result[r], atLow ? out.GetLowValue() : out.GetHighValue());
            if (resultOrientations[r] < 0) ends[side].tangent = -ends[side].tangent;
          }
          const Misses misses = MissesOf(ends, targets);
          EXPECT_LE(misses.point, rounding);
          EXPECT_LE(misses.angle, ratioRounding);
          EXPECT_LE(misses.curvature, ratioRounding);
          for (int r = 1; r <= count; ++r) delete resultLimits[r];
        }
      }
    }
  }
}

// The multiform of the curve given by the caller, changed in place.
TEST_P(SimilarFamilies, GivenMultiformMeetsItsEndsToTheCurvatureAsked) {
  const QelFrFNurbsMultiForm input(
      QelMathNurbsMultiForm(config, curve, nullptr, factory->GetTolerance()));
  const QelKnotVector& knots = *input.GetKnotVector();
  const double first = knots.GetFirstKnot(), last = knots.GetLastKnot();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Targets targets =
        TargetsNear(LocalAt(input, first), LocalAt(input, last), scale, c.curvedStart, c.curvedEnd);
    QelFrFNurbsMultiForm result = input;
    std::unique_ptr<QelFrFSimilarCurve> similar(QelCreateFrFSimilarCurve(factory, config, &result));
    Impose(*similar, targets);
    similar->SetComputeDeformation(true);
    const int status = similar->Run();
    if (status == QelFrFSimilarCurve::kDegreeTooLow) continue;
    ASSERT_EQ(status, 0);
    const EndLocal ends[2] = {LocalAt(result, first), LocalAt(result, last)};
    const Misses misses = MissesOf(ends, targets);
    EXPECT_LE(misses.point, rounding);
    EXPECT_LE(misses.angle, ratioRounding);
    EXPECT_LE(misses.curvature, ratioRounding);
    // The measure is the largest displacement at equal parameters, which 4000 samples approach
    // to within a ten-thousandth.
    double moved = 0;
    for (int k = 0; k <= 4000; ++k) {
      const double t = first + (last - first) * k / 4000.0;
      moved = std::max(moved, result.EvalPoint(t).DistanceTo(input.EvalPoint(t)));
    }
    EXPECT_GE(similar->GetDeformation(), moved - rounding);
    EXPECT_LE(similar->GetDeformation(), moved * 1.0001 + rounding);

    // Below the level a multiform that holds the displacement moves as before, bit for bit; the
    // others missed their ends, rational ones by up to 0.2 rad, and answered success.
    QelFrFNurbsMultiForm former = input;
    std::unique_ptr<QelFrFSimilarCurve> formerSimilar(QelCreateFrFSimilarCurve(
        factory,
        GetVyrSoftwareConfiguration(QelVyrVersionLevel_SimilarCurve_DisplacementHeldExactly - 1),
        &former));
    Impose(*formerSimilar, targets);
    ASSERT_EQ(formerSimilar->Run(), 0);
    if (input.IsRational()) continue;
    for (int i = 1; i <= input.GetNumberOfCPsByForm(); ++i) {
      EXPECT_EQ(former.GetOneControlPoint(i), result.GetOneControlPoint(i)) << i;
    }
  }
}

/// The torsion that derivatives give: (d1 x d2) . d3 / |d1 x d2|^2.
double TorsionOf(const QelMathVector& d1, const QelMathVector& d2, const QelMathVector& d3) {
  const QelMathVector binormal = d1.Cross(d2);
  return binormal.Dot(d3) / binormal.SquareNorm();
}

/// Third derivatives by arc length at both ends, about twenty times the curvature squared of the
/// rows: whose part along the binormal alone makes the torsion.
void ImposeTorsions(QelFrFSimilarCurve& similar, double scale, bool both) {
  const QelMathVector thirds[2] = {QelMathVector(0.02, -0.05, 0.03) / (scale * scale),
                                   QelMathVector(-0.04, 0.01, 0.05) / (scale * scale)};
  similar.SetTorsOnSimilarCurve(&thirds[0], both ? &thirds[1] : nullptr, 0);
}

/// The largest relative miss of the torsions asked, at the ends given.
double TorsionMiss(const QelMathVector derivatives[2][3], const Targets& targets, double scale,
                   bool both) {
  const QelMathVector thirds[2] = {QelMathVector(0.02, -0.05, 0.03) / (scale * scale),
                                   QelMathVector(-0.04, 0.01, 0.05) / (scale * scale)};
  double miss = 0;
  for (int side = 0; side < (both ? 2 : 1); ++side) {
    const double wanted = TorsionOf(targets.tangents[side], targets.curvatures[side], thirds[side]);
    const QelMathVector* d = derivatives[side];
    miss = std::max(miss, std::abs(TorsionOf(d[0], d[1], d[2]) - wanted) / std::abs(wanted));
  }
  return miss;
}

/// Torsions at both ends, or at the start with the end keeping its own third derivative.
struct TorsionCase {
  const char* name;
  bool both;
};
constexpr TorsionCase kTorsionCases[] = {{"both", true}, {"start", false}};

// Torsions on the multiform of the curve given by the caller, raised to the degree of the
// displacement: on the knots that raising leaves, double beside the ends of a sextic, simple on a
// septic, and on knots made triple there. Every end meets its point, tangent, curvature vector and
// torsion, by the result's own derivatives, and the measure is the largest displacement that 4000
// samples find.
TEST_P(SimilarFamilies, GivenMultiformMeetsItsTorsions) {
  for (const bool triple : {false, true}) {
    QelFrFNurbsMultiForm input(
        QelMathNurbsMultiForm(config, curve, nullptr, factory->GetTolerance()));
    input.SetDegree(7);
    const QelKnotVector& knots = *input.GetKnotVector();
    const double ends[2] = {knots.GetFirstKnot(), knots.GetLastKnot()};
    if (triple) {
      const double inner[2] = {knots.GetKnotValue(2),
                               knots.GetKnotValue(knots.GetNumberOfKnots() - 1)};
      const int multiplicities[2] = {3, 3};
      input.MultipleKnotInsertion(inner, multiplicities, 2);
    }
    const Targets targets =
        TargetsNear(LocalAt(input, ends[0]), LocalAt(input, ends[1]), scale, true, true);
    for (const TorsionCase& c : kTorsionCases) {
      SCOPED_TRACE(std::string(c.name) + (triple ? " triple" : " as raised"));
      QelFrFNurbsMultiForm result = input;
      std::unique_ptr<QelFrFSimilarCurve> similar(
          QelCreateFrFSimilarCurve(factory, config, &result));
      Impose(*similar, targets);
      ImposeTorsions(*similar, scale, c.both);
      similar->SetComputeDeformation(true);
      ASSERT_EQ(similar->Run(), 0);
      double moved = 0;
      for (int k = 0; k <= 4000; ++k) {
        const double t = ends[0] + (ends[1] - ends[0]) * k / 4000.0;
        moved = std::max(moved, result.EvalPoint(t).DistanceTo(input.EvalPoint(t)));
      }
      EXPECT_GE(similar->GetDeformation(), moved - rounding);
      EXPECT_LE(similar->GetDeformation(), moved * 1.0001 + rounding);
      EndLocal local[2];
      QelMathVector derivatives[2][3];
      for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 3; ++k) derivatives[side][k] = DerivativeAt(result, ends[side], k + 1);
        local[side] = LocalAt(result, ends[side]);
      }
      const Misses misses = MissesOf(local, targets);
      EXPECT_LE(misses.point, rounding);
      EXPECT_LE(misses.angle, ratioRounding);
      EXPECT_LE(misses.curvature, ratioRounding);
      EXPECT_LE(TorsionMiss(derivatives, targets, scale, c.both), ratioRounding);
    }
  }
}

/// How the end that keeps its base's curvature and torsion takes its tangent: renormalised from
/// the base's, or imposed as the base's direction.
struct KeptCase {
  const char* name;
  bool tangentImposed;
};
constexpr KeptCase kKeptCases[] = {{"tangent renormalised", false},
                                   {"tangent imposed as a direction", true}};

// The start gets a point, tangent, curvature and torsion, the end a point a little away and its
// tangent along the base's; it keeps the base's curvature vector and torsion, by the result's own
// derivatives against the base's. The end's derivatives follow the length of its tangent, scaled
// by the ratio of the chords: taken as they were, the curvature lay off by that ratio squared, and
// scaled by the tangent's renormalisation, by the square of the base tangent's length where a
// direction was imposed.
TEST_P(SimilarFamilies, EndKeepsItsCurvatureAndTorsion) {
  QelFrFNurbsMultiForm input(
      QelMathNurbsMultiForm(config, curve, nullptr, factory->GetTolerance()));
  input.SetDegree(7);
  const QelKnotVector& knots = *input.GetKnotVector();
  const double ends[2] = {knots.GetFirstKnot(), knots.GetLastKnot()};
  const EndLocal base = LocalAt(input, ends[1]);
  QelMathVector baseDerivatives[3];
  for (int k = 0; k < 3; ++k) baseDerivatives[k] = DerivativeAt(input, ends[1], k + 1);
  const double baseTorsion = TorsionOf(baseDerivatives[0], baseDerivatives[1], baseDerivatives[2]);
  const Targets targets = TargetsNear(LocalAt(input, ends[0]), base, scale, true, false);
  for (const KeptCase& c : kKeptCases) {
    SCOPED_TRACE(c.name);
    QelFrFNurbsMultiForm result = input;
    std::unique_ptr<QelFrFSimilarCurve> similar(QelCreateFrFSimilarCurve(factory, config, &result));
    similar->SetPointsOnSimilarCurve(&targets.points[0], &targets.points[1]);
    similar->SetTgtsOnSimilarCurve(&targets.tangents[0],
                                   c.tangentImposed ? &base.tangent : nullptr);
    similar->SetAlwaysReNormExtTgt(1);
    similar->SetCvtsOnSimilarCurve(&targets.curvatures[0], nullptr, 0);
    similar->SetCurvilinearTarget(1);
    ImposeTorsions(*similar, scale, false);
    ASSERT_EQ(similar->Run(), 0);
    const EndLocal end = LocalAt(result, ends[1]);
    QelMathVector d[3];
    for (int k = 0; k < 3; ++k) d[k] = DerivativeAt(result, ends[1], k + 1);
    EXPECT_LE(end.point.DistanceTo(targets.points[1]), rounding);
    EXPECT_LE(end.tangent.GetAngleTo(base.tangent), ratioRounding);
    EXPECT_LE((end.curvature - base.curvature).Norm() / base.curvature.Norm(), ratioRounding);
    // A plane base (the quadratics) has no torsion: its miss is counted against the curvature.
    EXPECT_LE(std::abs(TorsionOf(d[0], d[1], d[2]) - baseTorsion) /
                  std::max(std::abs(baseTorsion), base.curvature.Norm()),
              ratioRounding);
  }
}

/// The derivatives of the first three orders at each end of a chain's result, in its sense.
void ChainEnds(const QelList<QelCurve*>& result, const QelList<QelCrvLimits*>& limits,
               const QelRawCollint& orientations, EndLocal local[2],
               QelMathVector derivatives[2][3]) {
  for (int side = 0; side < 2; ++side) {
    const int r = side == 0 ? 1 : result.Size();
    const bool atLow = (side == 0) == (orientations[r] > 0);
    const double t = atLow ? limits[r]->GetLowValue() : limits[r]->GetHighValue();
    QelMathPoint point;
    QelMathVector* d = derivatives[side];
    result[r]->Eval(result[r]->CreateParam(t), QelCrvEvalCommand::EvalUpToThirdDerivative, &point,
                    &d[0], &d[1], &d[2]);
    if (orientations[r] < 0) d[0] = -d[0], d[2] = -d[2];
    local[side] = LocalOf(point, d[0], d[1]);
  }
}

// A chain of one curve with torsions: its multiform is raised to the degree of the displacement,
// which leaves double knots beside the ends of a sextic and simple ones on a septic, and a
// rational curve is fitted first. Every end meets its point, tangent, curvature vector and
// torsion. Below the level the knots next to the ends had to be triple: those of the polynomial
// sextics and septics were refused with the null-pointer error.
TEST_P(SimilarFamilies, ChainMeetsItsTorsions) {
  QelCrvLimits limits = curve->GetLimits();
  const QelList<QelCurve*> curves{curve};
  const QelList<QelCrvLimits*> limitList{&limits};
  const QelRawCollint orientations{1};
  const Targets targets = TargetsNear(LocalAt(*curve, limits.GetLowValue()),
                                      LocalAt(*curve, limits.GetHighValue()), scale, true, true);
  for (const TorsionCase& c : kTorsionCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QelFrFSimilarCurve> similar(
        QelCreateFrFSimilarCurve(factory, config, curves, limitList, orientations));
    Impose(*similar, targets);
    ImposeTorsions(*similar, scale, c.both);
    ASSERT_EQ(similar->Run(), 0);
    QelList<QelCurve*> result;
    QelList<QelCrvLimits*> resultLimits;
    QelRawCollint resultOrientations;
    similar->GetSimilarCurve(result, resultLimits, resultOrientations);
    ASSERT_GE(result.Size(), 1);
    EndLocal local[2];
    QelMathVector derivatives[2][3];
    ChainEnds(result, resultLimits, resultOrientations, local, derivatives);
    const Misses misses = MissesOf(local, targets);
    EXPECT_LE(misses.point, rounding);
    EXPECT_LE(misses.angle, ratioRounding);
    EXPECT_LE(misses.curvature, ratioRounding);
    EXPECT_LE(TorsionMiss(derivatives, targets, scale, c.both), ratioRounding);
    for (int r = 1; r <= result.Size(); ++r) delete resultLimits[r];

    if (family.rational || family.degree < 6) continue;
    std::unique_ptr<QelFrFSimilarCurve> former(QelCreateFrFSimilarCurve(
        factory,
        GetVyrSoftwareConfiguration(QelVyrVersionLevel_SimilarCurve_ThirdDerivativesInUnits - 1),
        curves, limitList, orientations));
    Impose(*former, targets);
    ImposeTorsions(*former, scale, c.both);
    EXPECT_THROW(former->Run(), QelVyrNullError);
  }
}

// A chain of two pieces of the curve, cut at an inner parameter, the first either way: read
// forwards, or the curve read backwards from the cut to its start and the reversed curve on from
// the cut to its end. Whatever order and sense the result's pieces come in, the chain's new ends
// are met, with their tangents and curvature vectors, and the pieces meet each other end to end.
TEST_P(SimilarFamilies, ChainOfTwoPiecesMeetsItsEndsAndStaysJoined) {
  CurveFamily backwards = family;
  backwards.reversed = !family.reversed;
  QelNurbsCurve* const reversedCurve = MakeFamilyCurve(factory, backwards);
  const QelCrvLimits range = curve->GetLimits();
  const double low = range.GetLowValue(), high = range.GetHighValue();
  const double cut = low + 0.43 * (high - low), sum = low + high;
  for (const bool firstReversed : {false, true}) {
    SCOPED_TRACE(firstReversed ? "first reversed" : "forwards");
    // The reversed curve at sum - t is the curve at t.
    QelCrvLimits first =
        firstReversed
            ? QelCrvLimits(reversedCurve->CreateParam(sum - cut), reversedCurve->CreateParam(high))
            : QelCrvLimits(curve->CreateParam(low), curve->CreateParam(cut));
    QelCrvLimits second(curve->CreateParam(cut), curve->CreateParam(high));
    const QelList<QelCurve*> curves{firstReversed ? reversedCurve : curve, curve};
    const QelList<QelCrvLimits*> limitList{&first, &second};
    const QelRawCollint orientations{firstReversed ? -1 : 1, 1};
    const Targets targets =
        TargetsNear(LocalAt(*curve, low), LocalAt(*curve, high), scale, true, true);
    std::unique_ptr<QelFrFSimilarCurve> similar(
        QelCreateFrFSimilarCurve(factory, config, curves, limitList, orientations));
    Impose(*similar, targets);
    ASSERT_EQ(similar->Run(), 0);
    QelList<QelCurve*> result;
    QelList<QelCrvLimits*> resultLimits;
    QelRawCollint resultOrientations;
    similar->GetSimilarCurve(result, resultLimits, resultOrientations);
    ASSERT_GE(result.Size(), 2);

    // Every end of every piece, in the chain's sense.
    std::vector<EndLocal> ends;
    for (int r = 1; r <= result.Size(); ++r) {
      for (const bool atLow : {true, false}) {
        EndLocal end = LocalAt(
            *result[r], atLow ? resultLimits[r]->GetLowValue() : resultLimits[r]->GetHighValue());
        if (resultOrientations[r] < 0) end.tangent = -end.tangent;
        ends.push_back(end);
      }
    }
    const auto nearest = [&](const QelMathPoint& point) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < ends.size(); ++i) {
        if (ends[i].point.DistanceTo(point) < ends[best].point.DistanceTo(point)) best = i;
      }
      return best;
    };
    const EndLocal met[2] = {ends[nearest(targets.points[0])], ends[nearest(targets.points[1])]};
    const Misses misses = MissesOf(met, targets);
    EXPECT_LE(misses.point, rounding);
    EXPECT_LE(misses.angle, ratioRounding);
    EXPECT_LE(misses.curvature, ratioRounding);
    // The other ends pair up: each lies on the end of another piece.
    int free = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      double gap = HUGE_VAL;
      for (std::size_t j = 0; j < ends.size(); ++j) {
        if (j / 2 != i / 2) gap = std::min(gap, ends[i].point.DistanceTo(ends[j].point));
      }
      free += gap > rounding ? 1 : 0;
    }
    EXPECT_EQ(free, 2);
    for (int r = 1; r <= result.Size(); ++r) delete resultLimits[r];
  }
}

// The row's curve drawn in the parameters of a waving sheet, rational where the row is, as a
// chain of one p-curve deformed in the sheet's parameters: the result stays a curve of the sheet,
// meets the new end parameters, and its tangents in space point along the directions imposed,
// taken into the sheet's tangent planes.
TEST_P(SimilarFamilies, CurveOnASheetMeetsItsEndsInItsParameters) {
  if (scale != 1 || family.turn != 0) return;  // the sheet is drawn about the origin at scale 1
  QelNurbsSurface* const sheet = sample_surfaces::Nurbs(*factory, family.rational);
  std::vector<double> uv, weights;
  const QelMathPoint origin = FamilyOrigin(family);
  for (int k = 1; k <= curve->GetNumberOfControlPoints(); ++k) {
    const QelMathVector offset = curve->GetOneControlPoint(k) - origin;
    uv.push_back(8 + 1.2 * offset[0]);
    uv.push_back(7 + 1.1 * offset[1]);
    weights.push_back(curve->GetOneWeight(k));
  }
  QelPNurbs* const drawn = factory->CreatePNurbs(*curve->GetKnotVector(), curve->IsRational(),
                                                 uv.data(), weights.data(), sheet);
  QelCrvLimits limits = drawn->GetLimits();
  const QelList<QelCurve*> curves{drawn};
  const QelList<QelCrvLimits*> limitList{&limits};
  const QelRawCollint orientations{1};
  const double ends[2] = {limits.GetLowValue(), limits.GetHighValue()};
  QelSurParam params[2];
  QelMathVector tangents[2];
  for (int side = 0; side < 2; ++side) {
    const QelSurParam at = drawn->EvalSurParam(drawn->CreateParam(ends[side]));
    params[side] = QelSurParam(at.GetU() + (side ? -0.4 : 0.3), at.GetV() + (side ? 0.5 : -0.2));
    QelMathVector su, sv;
    sheet->EvalFirstDeriv(params[side], su, sv);
    QelMathPoint point;
    QelMathVector d1;
    drawn->Eval(drawn->CreateParam(ends[side]), QelEvalUpToOrder(1), &point, &d1);
    // Turned within the tangent plane, and a little off it, which the run takes away.
    const QelMathVector normal = su.Cross(sv).Normalized();
    tangents[side] =
        (d1.Normalized() + normal.Cross(d1.Normalized()) * (side ? -0.06 : 0.08) + normal * 0.03)
            .Normalized();
  }
  std::unique_ptr<QelFrFSimilarCurve> similar(
      QelCreateFrFSimilarCurve(factory, config, curves, limitList, orientations, 1));
  similar->SetPointsOnSimilarCurve(&params[0], &params[1]);
  similar->SetTgtsOnSimilarCurve(&tangents[0], &tangents[1]);
  ASSERT_EQ(similar->Run(), 0);
  QelList<QelCurve*> result;
  QelList<QelCrvLimits*> resultLimits;
  QelRawCollint resultOrientations;
  similar->GetSimilarCurve(result, resultLimits, resultOrientations);
  ASSERT_GE(result.Size(), 1);
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side ? "end" : "start");
    const int r = side ? result.Size() : 1;
    const auto* out = QelCast<QelPCurve>(result[r]);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetSupport(), sheet);
    const QelCrvParam at =
        out->CreateParam(side ? resultLimits[r]->GetHighValue() : resultLimits[r]->GetLowValue());
    const QelSurParam reached = out->EvalSurParam(at);
    EXPECT_LE(
        std::hypot(reached.GetU() - params[side].GetU(), reached.GetV() - params[side].GetV()),
        1e-9);
    QelMathPoint point;
    QelMathVector d1, su, sv;
    out->Eval(at, QelEvalUpToOrder(1), &point, &d1);
    sheet->EvalFirstDeriv(params[side], su, sv);
    const QelMathVector normal = su.Cross(sv).Normalized();
    const QelMathVector wanted = tangents[side] - normal * tangents[side].Dot(normal);
    EXPECT_LE(d1.GetAngleTo(wanted), 1e-7);
  }
  for (int r = 1; r <= result.Size(); ++r) delete resultLimits[r];
}

/// What a row of the scale test imposes besides points, tangents and a curvature at the start: a
/// curvature at the end too, and torsions; an end that keeps its base's second or third
/// derivative has nothing imposed of that order.
struct ScaleCase {
  const char* name;
  bool curvedEnd;
  int torsions;  // 0 none, 1 at the start, 2 at both ends
};
constexpr ScaleCase kScaleCases[] = {
    {"torsions at both ends", true, 2},
    {"torsion at the start, the end keeps its third derivative", true, 1},
    {"curvature at the start, the end keeps its second derivative", false, 0}};

// The row built at the model scale 1 and at its own, everything asked scaled alike: the two
// results are one curve, scaled. Below the level an end that kept its base's second or third
// derivative took it scaled as if it were given by arc length, and a third derivative imposed was
// coupled along the tangent to the square of the curvature vector as if the tangent were of unit
// length: both grow with the length of the tangents, which follows the model's size.
TEST_P(SimilarFamilies, ResultScalesWithTheModel) {
  if (scale == 1) return;
  CurveFamily unit = family;
  unit.scale = 1;
  QelGeoFactory* const unitFactory = MakeFamilyFactory(unit);
  QelNurbsCurve* const unitCurve = MakeFamilyCurve(unitFactory, unit);
  for (const ScaleCase& c : kScaleCases) {
    SCOPED_TRACE(c.name);
    const int degree = c.torsions ? 7 : 5;
    QelFrFNurbsMultiForm results[2] = {
        QelFrFNurbsMultiForm(QelMathNurbsMultiForm(config, unitCurve, nullptr, nullptr)),
        QelFrFNurbsMultiForm(QelMathNurbsMultiForm(config, curve, nullptr, nullptr))};
    const QelKnotVector& knots = *results[0].GetKnotVector();
    const double ends[2] = {knots.GetFirstKnot(), knots.GetLastKnot()};
    const Targets unitTargets = TargetsNear(LocalAt(results[0], ends[0]),
                                            LocalAt(results[0], ends[1]), 1, true, c.curvedEnd);
    for (int k = 0; k < 2; ++k) {
      const double s = k == 0 ? 1 : scale;
      QelFrFNurbsMultiForm& result = results[k];
      result.SetDegree(degree);
      Targets targets = unitTargets;
      for (int side = 0; side < 2; ++side) {
        targets.points[side] = QelMathPoint() + (unitTargets.points[side] - QelMathPoint()) * s;
        targets.curvatures[side] = unitTargets.curvatures[side] / s;
      }
      std::unique_ptr<QelFrFSimilarCurve> similar(
          QelCreateFrFSimilarCurve(k == 0 ? unitFactory : factory, config, &result));
      Impose(*similar, targets);
      similar->SetCvtsOnSimilarCurve(&targets.curvatures[0],
                                     c.curvedEnd ? &targets.curvatures[1] : nullptr, 0);
      if (c.torsions) ImposeTorsions(*similar, s, c.torsions == 2);
      ASSERT_EQ(similar->Run(), 0);
    }
    double gap = 0;
    for (int i = 0; i <= 1000; ++i) {
      const double t = ends[0] + (ends[1] - ends[0]) * i / 1000.0;
      const QelMathVector unitPoint = results[0].EvalPoint(t) - QelMathPoint();
      gap = std::max(gap, (results[1].EvalPoint(t) - QelMathPoint() - unitPoint * scale).Norm());
    }
    EXPECT_LE(gap, rounding) << "at the scale " << scale;
  }
  QelCloseVyrContainer(unitFactory);
}

/// The open rows, one of them 1e5 from the origin, those 1e4 and 1e5 out in a turned frame, and
/// polynomial sextics and a rational septic, which the shared rows lack.
std::vector<CurveFamily> SimilarRows() {
  std::vector<CurveFamily> rows = OpenCurveFamilies();
  CurveFamily far = rows[1];
  far.name += " 1e5";
  far.origin = 1e5;
  rows.push_back(far);
  for (const CurveFamily& row : FarTurnedCurveFamilies()) {
    if (!row.periodic) rows.push_back(row);
  }
  const auto add = [&rows](std::string name, int degree, bool rational) -> CurveFamily& {
    CurveFamily& row = rows.emplace_back();
    row.name = std::move(name);
    row.degree = degree;
    row.rational = rational;
    return row;
  };
  CurveFamily& sextic = add("sextic reversed", 6, false);
  sextic.reversed = true;
  sextic.arcs = 5;
  CurveFamily& closeSextic = add("sextic close knots scale 1e3", 6, false);
  closeSextic.closeKnots = true;
  closeSextic.scale = 1e3;
  CurveFamily& septic = add("septic rational 1e4 turned reversed scale 1e-3", 7, true);
  septic.origin = 1e4;
  septic.turn = 2.1;
  septic.reversed = true;
  septic.scale = 1e-3;
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Generated, SimilarFamilies, testing::ValuesIn(SimilarRows()),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
