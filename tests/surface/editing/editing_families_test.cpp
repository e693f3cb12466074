#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/curve_skinning.h"
#include "galvorn/surface/editing/degree_modification.h"
#include "galvorn/surface/editing/interprox.h"
#include "galvorn/surface/editing/invert_surface.h"
#include "galvorn/surface/editing/one_arc.h"
#include "galvorn/surface/editing/parametric_extension.h"
#include "galvorn/surface/editing/scale_curve.h"
#include "galvorn/surface/editing/surface_break.h"
#include "galvorn/surface/editing/surface_conversion.h"
#include "galvorn/surface/editing/surface_fairing.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "support/curve_checks.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using test::FamilyRow;

double RowRounding(const FamilyRow& row) { return 1e-12 * (row.offset + 30 * row.size); }

// A lowering within a deviation stays within it of the initial shape, and says how far it went.
TEST(EditingFamiliesTest, DegreeLoweringStaysWithinItsDeviation) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    QelNurbsSurface* surface = test::FamilySurface(*factory, row);
    const QelNurbsSurface* initial = test::FamilySurface(*factory, row);
    const double deviation = 5e-3 * row.size;
    std::unique_ptr<QelSurDegreeModification> lowering(QelCreateSurDegreeModification(
        factory.get(), config, surface, 2, 2, deviation, QelSkillBasic));
    const double measured =
        test::DistanceAtEqualParameters(*surface, *initial, initial->GetLimits());
    EXPECT_LE(measured, deviation + RowRounding(row));
    EXPECT_GE(lowering->GetMaxDeviation(), measured - RowRounding(row));
    EXPECT_LE(lowering->GetDegreeU(), initial->GetKnotVectorU()->GetDegree());
    EXPECT_LE(lowering->GetDegreeV(), initial->GetKnotVectorV()->GetDegree());
  }
}

// Lowered towards low degrees, the surface answered is the initial shape lowered in one step, not
// the chain of surfaces measured step by step: on rational rows of wide weights it lay up to 2.2
// times the deviation off, answered as within. It is measured in turn and raised until within;
// below its level the former surface stays, with the figure it tells.
TEST(EditingFamiliesTest, DegreeLoweringAnswersASurfaceWithinItsDeviation) {
  FamilyRow plain = test::FamilyRows()[8];  // quintic, rational, about the origin
  plain.wideWeights = true;
  const FamilyRow far = test::JointedFamilyRows()[5];  // at 1e-3, 100 out, turned
  const struct {
    FamilyRow row;
    int degree;        // asked in both directions
    double deviation;  // of the size
    double former;     // how far the former surface lay, of the deviation
  } cases[] = {{plain, 1, 1.0, 1.19}, {far, 1, 1.0, 2.21}};
  for (const auto& c : cases) {
    for (const short level :
         {GetKqfVyrLevel(),
          short(QelVyrVersionLevel_SurfaceLowering_AnsweredWithinDeviation - 1)}) {
      SCOPED_TRACE(c.row.Name() + " at level " + std::to_string(level));
      ASSERT_TRUE(c.row.rational && c.row.wideWeights);
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(c.row)));
      QelNurbsSurface* surface = test::FamilySurface(*factory, c.row);
      const QelNurbsSurface* initial = test::FamilySurface(*factory, c.row);
      const double deviation = c.deviation * c.row.size;
      std::unique_ptr<QelSurDegreeModification> lowering(
          QelCreateSurDegreeModification(factory.get(), GetVyrSoftwareConfiguration(level), surface,
                                         c.degree, c.degree, deviation, QelSkillBasic));
      const double measured = test::NearestDistanceBothWays(*factory, *surface, *initial);
      EXPECT_NEAR(lowering->GetMaxDeviation(), measured, 1e-6 * measured + RowRounding(c.row));
      if (level == GetKqfVyrLevel()) {
        EXPECT_LT(measured, deviation);
        EXPECT_GT(lowering->GetDegreeU(), c.degree);  // the one-step surface was raised
      } else {
        EXPECT_EQ(lowering->GetDegreeU(), c.degree);
        EXPECT_NEAR(measured / deviation, c.former, 0.01);
      }
    }
  }
}

// Raises are exact, alone or beside a lowering within a deviation, which raises first: the surface
// keeps its shape at equal parameters to rounding where it is only raised, and within the
// deviation, told, where one degree is lowered.
TEST(EditingFamiliesTest, DegreeRaisesAreExact) {
  const struct {
    int du, dv;  // the change of each degree
  } changes[] = {{1, 0}, {2, 3}, {-1, 1}, {1, -1}};
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const auto& change : changes) {
      SCOPED_TRACE(row.Name() + " by " + std::to_string(change.du) + ", " +
                   std::to_string(change.dv));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      QelNurbsSurface* surface = test::FamilySurface(*factory, row);
      const QelNurbsSurface* initial = test::FamilySurface(*factory, row);
      const int degreeU = initial->GetKnotVectorU()->GetDegree() + change.du;
      const int degreeV = initial->GetKnotVectorV()->GetDegree() + change.dv;
      const bool lowers = change.du < 0 || change.dv < 0;
      const double deviation = 5e-3 * row.size;
      std::unique_ptr<QelSurDegreeModification> modification(
          lowers ? QelCreateSurDegreeModification(factory.get(), config, surface, degreeU, degreeV,
                                                  deviation, QelSkillBasic)
                 : QelCreateSurDegreeModification(factory.get(), config, surface, degreeU, degreeV,
                                                  QelSkillBasic));
      const double measured =
          test::DistanceAtEqualParameters(*surface, *initial, initial->GetLimits());
      if (lowers) {
        EXPECT_LE(measured, deviation + RowRounding(row));
        EXPECT_GE(modification->GetMaxDeviation(), measured - RowRounding(row));
      } else {
        EXPECT_LT(measured, 10 * RowRounding(row));
      }
      // The raised degree is reached; the lowered one stops where the deviation holds.
      EXPECT_EQ(modification->GetDegreeU(),
                change.du >= 0 ? degreeU : std::max(modification->GetDegreeU(), degreeU));
      EXPECT_EQ(modification->GetDegreeV(),
                change.dv >= 0 ? degreeV : std::max(modification->GetDegreeV(), degreeV));
    }
  }
}

// The deviation a lowering tells is the distance between the surfaces: no lower than their dense
// nearest points measure both ways, and not far above. Lowered by a deviation of the model's size,
// the jointed rows move most beside their joints and near their borders, in peaks that the
// maximum distance's own grid stepped over: it told 0.554 for 0.590 and 4.65e-6 for 7.79e-6.
TEST(EditingFamiliesTest, DegreeLoweringTellsTheDistanceItReached) {
  const struct {
    int du, dv;  // the change of each degree; 2 stands for a request of degree 2
  } changes[] = {{1, -1}, {-1, 1}, {2, 2}};
  for (const FamilyRow& row : test::JointedFamilyRows()) {
    for (const auto& change : changes) {
      SCOPED_TRACE(row.Name() + " by " + std::to_string(change.du) + ", " +
                   std::to_string(change.dv));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      QelNurbsSurface* surface = test::FamilySurface(*factory, row);
      const QelNurbsSurface* initial = test::FamilySurface(*factory, row);
      const bool toTwo = change.du == 2;
      const int degreeU = toTwo ? 2 : initial->GetKnotVectorU()->GetDegree() + change.du;
      const int degreeV = toTwo ? 2 : initial->GetKnotVectorV()->GetDegree() + change.dv;
      std::unique_ptr<QelSurDegreeModification> lowering(QelCreateSurDegreeModification(
          factory.get(), config, surface, degreeU, degreeV, row.size, QelSkillBasic));
      const double measured = test::NearestDistanceBothWays(*factory, *surface, *initial);
      EXPECT_GT(measured, 1e-3 * row.size);  // a lowering was accepted
      EXPECT_GE(lowering->GetMaxDeviation(), measured * (1 - 1e-6) - RowRounding(row));
      EXPECT_LE(lowering->GetMaxDeviation(), measured * 1.05 + RowRounding(row));
    }
  }
}

// The distance from the samples of a curve to their nearest points on another, both ways: the
// Hausdorff distance of the two, within the projection's precision.
double CurveGap(const QelCurve& a, const QelCrvLimits& onA, const QelCurve& b) {
  double worst = 0;
  for (int k = 0; k <= 300; ++k) {
    const QelMathPoint p = a.EvalPoint(QelCrvParam(k / 300.0, onA));
    QelCrvParam foot;
    b.GetParam(p, foot);
    worst = std::max(worst, (b.EvalPoint(foot) - p).Norm());
  }
  return worst;
}

// One arc over part of a curve: within the tolerance when it says so, and always with a report
// that is not below the measured gap (one polynomial cannot follow every spline within it).
TEST(EditingFamiliesTest, OneArcReportsItsTrueDeviation) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const int maxDegree : {3, 9}) {
      SCOPED_TRACE(row.Name() + " max degree " + std::to_string(maxDegree));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      const QelNurbsCurve* curve = test::FamilyCurve(*factory, row);
      const QelCrvLimits whole = curve->GetLimits();
      const QelCrvLimits part(QelCrvParam(0.12, whole).GetParam(),
                              QelCrvParam(0.71, whole).GetParam());
      const double tolerance = 1e-3 * row.size;
      std::unique_ptr<QelCrvFittingToNupbsArc> fit(QelCreateCrvFittingToNupbsArc(
          factory.get(), config, curve, &part, 3, tolerance, maxDegree, QelSkillBasic));
      const QelNurbsCurve* arc = fit->GetNurbsCurve();
      ASSERT_NE(arc, nullptr);
      const double measured =
          std::max(CurveGap(*arc, arc->GetLimits(), *curve), CurveGap(*curve, part, *arc));
      EXPECT_GE(fit->GetMaxDeviation(), measured - 1e-6 * tolerance - RowRounding(row));
      if (fit->GetMaxDeviation() <= tolerance) {
        EXPECT_LE(measured, tolerance + RowRounding(row));
      }
    }
  }
}

// The distance from a point to the image of a segment of (u, v) on the support, by dense samples
// and a golden-section search around the nearest.
double DistanceToCut(const QelSurface& support, const QelSurParam& a, const QelSurParam& b,
                     const QelMathPoint& p) {
  const auto at = [&](double s) {
    const double u = a.GetU() + (b.GetU() - a.GetU()) * s, v = a.GetV() + (b.GetV() - a.GetV()) * s;
    return (support.EvalPoint(support.CreateParam(u, v)) - p).Norm();
  };
  constexpr int kSteps = 400;
  int best = 0;
  for (int k = 1; k <= kSteps; ++k) {
    if (at(double(k) / kSteps) < at(double(best) / kSteps)) best = k;
  }
  double low = std::max(0.0, (best - 1.0) / kSteps), high = std::min(1.0, (best + 1.0) / kSteps);
  constexpr double kGolden = 0.6180339887498949;
  for (int k = 0; k < 60; ++k) {
    const double x1 = high - kGolden * (high - low), x2 = low + kGolden * (high - low);
    if (at(x1) < at(x2)) {
      high = x2;
    } else {
      low = x1;
    }
  }
  return at(0.5 * (low + high));
}

// A break along a p-line across the whole support: each piece lies on the support within the
// tolerance, and one of its borders follows the cut within it.
TEST(EditingFamiliesTest, BreakAlongACurveKeepsItsPiecesOnTheSupport) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const int mode : {0, 1}) {
      SCOPED_TRACE(row.Name() + " mode " + std::to_string(mode));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
      QelNurbsSurface* support = test::FamilySurface(*factory, row);
      const QelSurLimits whole = support->GetLimits();
      const QelSurParam a(0, 0.2, whole), b(1, 0.7, whole);
      QelListPtrQelPCurve curves;
      curves.Append(factory->CreatePLine(a, b, support));
      const double tolerance = 1e-3 * row.size;
      const std::unique_ptr<QelBreakSurface> cut(
          QelPrivCreateBreakSurface(factory.get(), config, curves, QelSkillAdvanced));
      cut->SetTolerance(tolerance);
      cut->SetApproxMode(mode);
      cut->Run();
      ASSERT_EQ(cut->GetNumberOfSurfaces(), 2);
      for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const QelSurface* piece = cut->GetSurface(side);
        ASSERT_NE(piece, nullptr);
        const QelSurLimits limits = piece->GetLimits();
        double off = 0;
        double borders[4] = {0, 0, 0, 0};  // low v, high v, low u, high u
        for (int i = 0; i <= 30; ++i) {
          for (int j = 0; j <= 30; ++j) {
            const QelMathPoint p = piece->EvalPoint(QelSurParam(i / 30.0, j / 30.0, limits));
            QelSurParam foot;
            support->GetParam(p, foot);
            off = std::max(off, (support->EvalPoint(foot) - p).Norm());
          }
          const double s = i / 30.0;
          const QelMathPoint ends[4] = {piece->EvalPoint(QelSurParam(s, 0, limits)),
                                        piece->EvalPoint(QelSurParam(s, 1, limits)),
                                        piece->EvalPoint(QelSurParam(0, s, limits)),
                                        piece->EvalPoint(QelSurParam(1, s, limits))};
          for (int k = 0; k < 4; ++k) {
            borders[k] = std::max(borders[k], DistanceToCut(*support, a, b, ends[k]));
          }
        }
        EXPECT_LE(off, tolerance);
        EXPECT_LE(*std::min_element(borders, borders + 4), tolerance);
        factory->Remove(piece);
      }
    }
  }
}

// Exact breaks of each member at a point and along an iso line: a point amid an arc, on an inner
// knot and 1e-9 of the range past one, in both directions. Each piece is the surface itself at
// equal parameters, to rounding, and the pieces tile the domain at the point.
TEST(EditingFamiliesTest, ExactBreaksKeepTheSurfaceOnEveryPiece) {
  enum class Where { kInsideArcs, kOnKnots, kBesideKnots };
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const Where where : {Where::kInsideArcs, Where::kOnKnots, Where::kBesideKnots}) {
      for (const bool iso : {false, true}) {
        SCOPED_TRACE(row.Name() + " at " + std::to_string(int(where)) + (iso ? " iso" : ""));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
        QelNurbsSurface* support = test::FamilySurface(*factory, row);
        const QelSurLimits whole = support->GetLimits();
        const QelKnotVector& knotsU = *support->GetKnotVectorU();
        const QelKnotVector& knotsV = *support->GetKnotVectorV();
        double u = QelSurParam(0.37, 0.61, whole).GetU(), v = QelSurParam(0.37, 0.61, whole).GetV();
        if (where != Where::kInsideArcs) {
          const double past = where == Where::kBesideKnots ? 1e-9 : 0.0;
          u = knotsU.GetKnotValue(2) + past * (whole.GetUHigh() - whole.GetULow());
          v = knotsV.GetKnotValue(knotsV.GetNumberOfKnots() - 1) -
              past * (whole.GetVHigh() - whole.GetVLow());
        }
        std::unique_ptr<QelBreakSurface> cut;
        if (iso) {
          QelListPtrQelPCurve curves;
          curves.Append(factory->CreatePLine(QelSurParam(u, whole.GetVLow()),
                                             QelSurParam(u, whole.GetVHigh()), support));
          cut.reset(QelPrivCreateBreakSurface(factory.get(), config, curves));
        } else {
          cut.reset(QelPrivCreateBreakSurface(
              factory.get(), config, factory->CreatePointOnSurface(QelSurParam(u, v), support)));
        }
        ASSERT_EQ(cut->GetNumberOfSurfaces(), iso ? 2 : 4);
        double area = 0, off = 0;
        for (int k = 0; k < cut->GetNumberOfSurfaces(); ++k) {
          const QelSurface* piece = cut->GetSurface(k);
          ASSERT_NE(piece, nullptr);
          const QelSurLimits limits = piece->GetLimits();
          area += (limits.GetUHigh() - limits.GetULow()) * (limits.GetVHigh() - limits.GetVLow());
          off = std::max(off, test::DistanceAtEqualParameters(*piece, *support, limits));
          // Each piece ends at the cut on one side of it in u, and in v for a point.
          const bool lowU = iso ? k == 0 : k < 2, lowV = k % 2 == 0;
          EXPECT_EQ(lowU ? limits.GetUHigh() : limits.GetULow(), u);
          if (!iso) {
            EXPECT_EQ(lowV ? limits.GetVHigh() : limits.GetVLow(), v);
          }
        }
        const double domain =
            (whole.GetUHigh() - whole.GetULow()) * (whole.GetVHigh() - whole.GetVLow());
        EXPECT_NEAR(area, domain, 1e-12 * domain);
        EXPECT_LT(off, 10 * RowRounding(row));
      }
    }
  }
}

// A tolerance below what the fit can reach is refused, with the figures, not answered.
TEST(EditingFamiliesTest, BreakAlongACurveRefusesATolerancePastReach) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  QelNurbsSurface* support = test::FamilySurface(*factory, FamilyRow{});
  const QelSurLimits whole = support->GetLimits();
  QelListPtrQelPCurve curves;
  curves.Append(
      factory->CreatePLine(QelSurParam(0, 0.2, whole), QelSurParam(1, 0.7, whole), support));
  const std::unique_ptr<QelBreakSurface> cut(QelPrivCreateBreakSurface(
      factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), curves, QelSkillAdvanced));
  cut->SetTolerance(1e-12);
  try {
    cut->Run();
    ADD_FAILURE() << "a fit past reach was answered";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20002u);
    EXPECT_NE(std::string(error.GetParameter(1)).find("off the support"), std::string::npos);
  }
}

// The largest distance from the points to their nearest points on the surface.
double PointsGap(const QelSurface& surface, const QelMathSetOfPointsND& points, bool rms = false) {
  double worst = 0, sum = 0;
  for (int k = 0; k < points.GetNumberOfPoints(); ++k) {
    const double* c = points.GetPoint(k);
    const QelMathPoint p(c[0], c[1], c[2]);
    QelSurParam foot;
    surface.GetParam(p, foot);
    worst = std::max(worst, (surface.EvalPoint(foot) - p).Norm());
    sum += (surface.EvalPoint(foot) - p).SquareNorm();
  }
  return rms ? std::sqrt(sum / points.GetNumberOfPoints()) : worst;
}

// 31 x 31 points raised off the surface along its normal by a bump of 0.3 model sizes.
QelMathSetOfPointsND BumpedPoints(const QelSurface& surface, const FamilyRow& row) {
  const QelSurLimits limits = surface.GetLimits();
  QelMathSetOfPointsND points(3);
  QelSurEvalLocal local;
  for (int a = 0; a <= 30; ++a) {
    for (int b = 0; b <= 30; ++b) {
      const double s = a / 30.0, t = b / 30.0;
      surface.Eval(QelSurParam(s, t, limits), 1, local);
      const QelMathVector normal = local.GetDu().Cross(local.GetDv()).Normalized();
      const double bump = std::sin(3.14159 * s) * std::sin(3.14159 * t);
      points.AddPoint(local.GetPoint() + normal * (0.3 * row.size * bump * bump));
    }
  }
  return points;
}

// Interprox towards points raised off each member of the family, placed on it by least distance or
// along a direction, holding one row (the border) or two (also the tangency) at every side: the
// borders stay where they were, their tangent planes too where two rows are held, and the
// least-squares fit comes nearer the points than its input (root mean square from 0.109 to
// 0.0020-0.044 sizes with two rows held, where the former correction, which kept the normal
// curvature across too, left 0.07-0.11 and refused the smaller nets). The energies are off: their
// weights grow as powers of the model scale that the points' term does not follow.
TEST(EditingFamiliesTest, InterproxKeepsItsBordersAndTheirTangency) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const int held : {1, 2}) {
      for (const bool along : {false, true}) {
        // Two rows held at both ends leave the nets of degree 2 across, four poles, no row free.
        if (held == 2 && std::clamp(7 - row.degree, 2, 5) < 3) continue;
        SCOPED_TRACE(row.Name() + " rows held " + std::to_string(held) +
                     (along ? " along a direction" : ""));
        // The points found on the surface along a direction of the row's turn near its normals.
        const QelMathDirection direction(
            ((row.Place(QelMathVector(0.1, -0.2, 1)) - row.Place(QelMathVector(0, 0, 0))) /
             row.size)
                .Normalized());
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
        QelNurbsSurface* surface = test::FamilySurface(*factory, row);
        const QelNurbsSurface* before = test::FamilySurface(*factory, row);
        const QelSurLimits limits = before->GetLimits();
        const QelMathSetOfPointsND points = BumpedPoints(*before, row);
        QelSurEvalLocal local;
        QelListPtrQelSurface surfaces;
        surfaces.Append(surface);
        const int impositions[] = {held, held, held, held};
        delete QelCreateInterproxSur(factory.get(), config, surfaces, &points, nullptr, 0.0, 0.0,
                                     1e-3 * row.size, impositions, along ? &direction : nullptr,
                                     QelSkillBasic);
        double border = 0, angle = 0;
        QelSurEvalLocal after;
        for (int k = 0; k <= 40; ++k) {
          const double s = k / 40.0;
          for (const QelSurParam& at : {QelSurParam(s, 0, limits), QelSurParam(s, 1, limits),
                                        QelSurParam(0, s, limits), QelSurParam(1, s, limits)}) {
            before->Eval(at, 1, local);
            surface->Eval(at, 1, after);
            border = std::max(border, (after.GetPoint() - local.GetPoint()).Norm());
            const QelMathVector n0 = local.GetDu().Cross(local.GetDv()).Normalized();
            const QelMathVector n1 = after.GetDu().Cross(after.GetDv()).Normalized();
            angle = std::max(angle, n0.Cross(n1).Norm());
          }
        }
        EXPECT_LT(border, 1e-12 * (row.offset + 30 * row.size));
        if (held == 2) {
          EXPECT_LT(angle, 1e-9);
          EXPECT_LT(PointsGap(*surface, points, true), 0.5 * PointsGap(*before, points, true));
        } else {
          EXPECT_LT(PointsGap(*surface, points, true), 0.7 * PointsGap(*before, points, true));
        }
      }
    }
  }
}

// The pole smoothing reports how far it moved the surface, a distance between the two shapes
// (nearest points both ways, here on a grid of each); the fairing keeps its border rows, and gives
// the surface back at weight 0.
TEST(EditingFamiliesTest, SmoothingAndFairingKeepTheirWord) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const QelNurbsSurface* initial = test::FamilySurface(*factory, row);
    const QelSurLimits limits = initial->GetLimits();

    QelNurbsSurface* smoothed = test::FamilySurface(*factory, row);
    std::unique_ptr<QelSurVertexSmoothing> smoothing(QelCreateSurVertexSmoothing(
        GetVyrSoftwareConfiguration(GetKqfVyrLevel()), smoothed, 0.5, 1, 1, 1, 1, nullptr));
    const auto oneWay = [&](const QelSurface& from, const QelSurface& to) {
      double worst = 0;
      for (int i = 0; i <= 40; ++i) {
        for (int j = 0; j <= 40; ++j) {
          const QelMathPoint p = from.EvalPoint(QelSurParam(i / 40.0, j / 40.0, limits));
          QelSurParam foot;
          to.GetParam(p, foot);
          worst = std::max(worst, (to.EvalPoint(foot) - p).Norm());
        }
      }
      return worst;
    };
    const double moved = std::max(oneWay(*smoothed, *initial), oneWay(*initial, *smoothed));
    EXPECT_GT(moved, 0);
    EXPECT_GE(smoothing->GetMaxDeviation(), moved - RowRounding(row));
    EXPECT_LE(smoothing->GetMaxDeviation(), 1.05 * moved + RowRounding(row));

    QelNurbsSurface* same = test::FamilySurface(*factory, row);
    std::unique_ptr<QelFairingSur> none(CreateFairingSur(factory.get(), same, 0.0));
    EXPECT_LT(test::DistanceAtEqualParameters(*same, *initial, limits), RowRounding(row));

    QelNurbsSurface* faired = test::FamilySurface(*factory, row);
    std::unique_ptr<QelFairingSur> fairing(CreateFairingSur(factory.get(), faired, 1.0));
    double border = 0;
    for (int k = 0; k <= 40; ++k) {
      const double t = k / 40.0;
      for (const QelSurParam& at : {QelSurParam(t, 0, limits), QelSurParam(t, 1, limits),
                                    QelSurParam(0, t, limits), QelSurParam(1, t, limits)}) {
        border = std::max(border, (faired->EvalPoint(at) - initial->EvalPoint(at)).Norm());
      }
    }
    EXPECT_LT(border, RowRounding(row));
    EXPECT_GT(test::DistanceAtEqualParameters(*faired, *initial, limits), 0);
  }
}

// The vertex modification with one border held at 1, its first cross row stretched by one
// factor, 1.2, all along it, and the other poles moved by an uneven grid of some 3 % of the size:
// the border stays, and so do its tangent planes, by the surfaces' own derivatives, on the members
// without weights. (Rows that stretch unequally turn them, and so do weights: see the header.)
TEST(EditingFamiliesTest, VertexModificationOfEqualStretchesKeepsTheTangentPlanes) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    if (row.rational) continue;
    for (int held = 0; held < 4; ++held) {  // v min, v max, u min, u max
      SCOPED_TRACE(row.Name() + " border " + std::to_string(held));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelNurbsSurface* surface = test::FamilySurface(*factory, row);
      const QelNurbsSurface* before = test::FamilySurface(*factory, row);
      const int nU = surface->GetNumberOfControlPointsU();
      const int nV = surface->GetNumberOfControlPointsV();
      QelMathGridOfVectors grid(nU, nV);
      for (int i = 0; i < nU; ++i) {
        for (int j = 0; j < nV; ++j) {
          grid.SetVector(QelMathVector(0.05 * std::cos(i + 2.0 * j), 0.04 * std::sin(3.0 * i - j),
                                       0.3 + 0.02 * i - 0.03 * j) *
                             row.size,
                         i, j);
        }
      }
      // Entry (i, j) of the first cross row stretches P1 - P0, (i0, j0) being P0.
      const auto stretch = [&](int i, int j, int i0, int j0) {
        grid.SetVector((before->GetOneControlPoint(i + 1, j + 1) -
                        before->GetOneControlPoint(i0 + 1, j0 + 1)) *
                           0.2,
                       i, j);
      };
      for (int i = 0; i < nU && held < 2; ++i) {
        if (held == 0) stretch(i, 1, i, 0);
        if (held == 1) stretch(i, nV - 2, i, nV - 1);
      }
      for (int j = 0; j < nV && held >= 2; ++j) {
        if (held == 2) stretch(1, j, 0, j);
        if (held == 3) stretch(nU - 2, j, nU - 1, j);
      }
      int values[4] = {-1, -1, -1, -1};
      values[held] = 1;
      std::unique_ptr<QelSurVertexG2Modification> modification(QelCreateSurVertexG2ModificationCx2(
          factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), surface, values[0],
          values[1], values[2], values[3], &grid, QelSkillBasic));
      const QelSurLimits limits = before->GetLimits();
      double border = 0, angle = 0;
      QelSurEvalLocal a, b;
      for (int k = 0; k <= 200; ++k) {
        const double t = k / 200.0;
        const QelSurParam at = held == 0   ? QelSurParam(t, 0, limits)
                               : held == 1 ? QelSurParam(t, 1, limits)
                               : held == 2 ? QelSurParam(0, t, limits)
                                           : QelSurParam(1, t, limits);
        before->Eval(at, 1, a);
        surface->Eval(at, 1, b);
        border = std::max(border, (a.GetPoint() - b.GetPoint()).Norm());
        const QelMathVector n0 = a.GetDu().Cross(a.GetDv()).Normalized();
        angle = std::max(angle, n0.Cross(b.GetDu().Cross(b.GetDv()).Normalized()).Norm());
      }
      EXPECT_LT(border, RowRounding(row));
      EXPECT_LT(angle, 1e-9);
    }
  }
}

// The blend of a member's curve and its reversed twin moved aside, by a cubic law: the point is
// C1 + s (C2 - C1), each curve at its own parameter, and the derivatives are central differences
// of the order below, away from the knots of both curves.
TEST(EditingFamiliesTest, ScaleCurveDerivativesAreThoseOfItsPoints) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    const QelNurbsCurve* first = test::FamilyCurve(*factory, row);
    FamilyRow twin = row;
    twin.reversed = !row.reversed;
    twin.offset = row.offset + 3;
    const QelNurbsCurve* second = test::FamilyCurve(*factory, twin);
    const double coefficients[] = {0.2, -0.3, 0.5, 0.1};
    const QelMathPolynomX law(3, coefficients);
    const QelScaleCurve blend(first, second, &law);
    const auto point = [&](double t) {
      QelMathPoint p;
      blend.EvalPoint(t, p);
      return p - QelMathPoint(0, 0, 0);
    };
    const auto speed = [&](double t) {
      QelMathVector d;
      blend.EvalFirstDeriv(t, d);
      return d;
    };
    const QelCrvLimits limits = first->GetLimits();
    const double step = 1e-4 * limits.GetLength();
    const auto nearKnot = [&](const QelNurbsCurve& curve, double t) {
      const QelKnotVector& knots = *curve.GetKnotVector();
      for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
        if (std::abs(knots.GetKnotValue(k) - t) < 3 * step) return true;
      }
      return false;
    };
    double size = 0, miss = 0, slope = 0, bend = 0, firstSize = 0, secondSize = 0;
    for (int k = 0; k <= 96; ++k) {
      const double t = QelCrvParam(k / 96.0, limits).GetParam();
      const double s = law.Eval(t);
      const QelMathPoint expected =
          first->EvalPoint(QelCrvParam(t)) +
          (second->EvalPoint(QelCrvParam(t)) - first->EvalPoint(QelCrvParam(t))) * s;
      size = std::max(size, point(t).Norm());
      miss = std::max(miss, (QelMathPoint(0, 0, 0) + point(t)).DistanceTo(expected));
      if (nearKnot(*first, t) || nearKnot(*second, t)) continue;
      QelMathVector second2;
      blend.EvalSecondDeriv(t, second2);
      firstSize = std::max(firstSize, speed(t).Norm());
      secondSize = std::max(secondSize, second2.Norm());
      slope = std::max(slope, (speed(t) - CentralDifference(point, t, step)).Norm());
      bend = std::max(bend, (second2 - CentralDifference(speed, t, step)).Norm());
    }
    EXPECT_LT(miss, 1e-15 * size);
    EXPECT_LT(slope, 1e-6 * firstSize + 1e-14 * size / step);
    EXPECT_LT(bend, 1e-6 * secondSize + 1e-14 * firstSize / step);
  }
}

// The distance from a point to the iso curve of a surface at u: the nearest of 2000 samples along
// v, refined by a ternary search between its neighbours. A projection on the whole surface can end
// at a foot that is only a local nearest place where rational curves of wide weights make it fold.
double DistanceToIsoCurve(const QelSurface& surface, double u, const QelMathPoint& point) {
  const QelSurLimits& limits = surface.GetLimits();
  const auto distance = [&](double share) {
    const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), share);
    return (surface.EvalPoint(QelSurParam(u, v)) - point).Norm();
  };
  constexpr int kSamples = 2000;
  int nearest = 0;
  for (int q = 1; q <= kSamples; ++q) {
    if (distance(q / double(kSamples)) < distance(nearest / double(kSamples))) nearest = q;
  }
  double low = std::max(0, nearest - 1) / double(kSamples);
  double high = std::min(kSamples, nearest + 1) / double(kSamples);
  for (int step = 0; step < 80; ++step) {
    const double first = low + (high - low) / 3, second = high - (high - low) / 3;
    if (distance(first) < distance(second)) {
      high = second;
    } else {
      low = first;
    }
  }
  return std::min(distance(nearest / double(kSamples)), distance(0.5 * (low + high)));
}

// Skinning four curves of the family, the second one reversed (so on other knots and weights) and
// each moved and stretched a little: the surface passes through every curve, each the iso curve at
// its parameter across (the distinct knots across of the cubic on chord lengths), or the run
// refuses.
TEST(EditingFamiliesTest, SkinningPassesThroughItsCurves) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    std::vector<const QelNurbsCurve*> curves;
    for (int j = 0; j < 4; ++j) {
      FamilyRow variant = row;
      if (j == 1) variant.reversed = !row.reversed;
      const QelNurbsCurve* base = test::FamilyCurve(*factory, variant);
      std::vector<QelMathPoint> poles;
      for (int i = 1; i <= base->GetNumberOfControlPoints(); ++i) {
        const QelMathVector local = base->GetOneControlPoint(i) - row.Origin();
        poles.push_back(row.Origin() +
                        QelMathVector(local.GetX(), local.GetY() * (1 + 0.1 * j),
                                      local.GetZ() + (3.0 * j + 0.4 * j * j) * row.size));
      }
      curves.push_back(factory->CreateNurbsCurve(*base->GetKnotVector(), base->IsRational(), poles,
                                                 base->GetWeights()));
    }
    std::unique_ptr<QelInterpolCrvToNurbsSur> skinning(
        CreateInterpolCrvToNurbsSur(factory.get(), curves.data(), 4, nullptr, QelSkillAdvanced));
    try {
      skinning->Run();
    } catch (const QelFrFOpeInputError& error) {
      // Weights interpolated across rational curves can fall below zero: a refusal, not a result.
      EXPECT_TRUE(row.rational) << error.what();
      EXPECT_EQ(error.GetId(), 0x20002u);
      EXPECT_EQ(skinning->GetResult(), nullptr);
      continue;
    }
    const QelNurbsSurface* surface = skinning->GetResult();
    ASSERT_NE(surface, nullptr);
    const QelKnotVector* across = surface->GetKnotVectorU();
    ASSERT_EQ(across->GetNumberOfKnots(), 4);
    double miss = 0;
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k <= 60; ++k) {
        const QelMathPoint p = curves[j]->EvalPoint(QelCrvParam(k / 60.0, curves[j]->GetLimits()));
        miss = std::max(miss, DistanceToIsoCurve(*surface, across->GetKnots()[j], p));
      }
    }
    EXPECT_LT(miss, 1e-9 * (row.offset + 40 * row.size));
  }
}

// The inversion of a NURBS surface (exact) and of its offset (fitted within the resolution; the
// offset stays below the surfaces' radii of curvature, a larger one folds): the result at the
// mapped parameters is the input's point, and for the exact one with the opposite normal.
TEST(EditingFamiliesTest, InversionKeepsTheShapeAndTurnsTheNormal) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const bool offset : {false, true}) {
      SCOPED_TRACE(row.Name() + (offset ? " offset" : ""));
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
      QelNurbsSurface* nurbs = test::FamilySurface(*factory, row);
      const QelSurface* input =
          offset
              ? static_cast<const QelSurface*>(factory->CreateOffsetSurface(nurbs, 0.05 * row.size))
              : nurbs;
      const QelSurLimits limits = input->GetLimits();
      std::unique_ptr<QelInvertSurface> inversion(CreateInvertSurface(
          factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), input, limits));
      inversion->Run();
      ASSERT_TRUE(inversion->HasResult());
      EXPECT_EQ(inversion->IsExactInversion(), !offset);
      QelSurLimits resultLimits;
      QelMathTransformation2D map;
      const QelSurface* result = inversion->GetResult(resultLimits, map);
      ASSERT_NE(result, nullptr);
      double miss = 0, turn = 0;
      QelSurEvalLocal a, b;
      for (int i = 0; i <= 20; ++i) {
        for (int j = 0; j <= 20; ++j) {
          const QelSurParam at(i / 20.0, j / 20.0, limits);
          const QelMathPoint2D mapped = map * QelMathPoint2D(at.GetU(), at.GetV());
          input->Eval(at, 1, a);
          result->Eval(result->CreateParam(mapped[0], mapped[1]), 1, b);
          miss = std::max(miss, (b.GetPoint() - a.GetPoint()).Norm());
          const QelMathVector n0 = a.GetDu().Cross(a.GetDv()).Normalized();
          const QelMathVector n1 = b.GetDu().Cross(b.GetDv()).Normalized();
          turn = std::max(turn, (n0 + n1).Norm());
        }
      }
      EXPECT_LT(miss, offset ? factory->GetResolution(0) : RowRounding(row));
      // The fit promises the position only: across the knots of a C1 base the offset's tangent
      // planes turn where the smooth fit cannot (0.62 degree on the quadratic row).
      if (!offset) {
        EXPECT_LT(turn, 1e-9);
      }
    }
  }
}

// Interprox with its energies on, at the model scale of each member and on its twin of size 1:
// a model scaled by s and fitted under a tolerance of scale s is the same surface scaled, and
// it comes nearer its points than it was. The energy weighed by the model scale's powers that
// suit a curve's rescaled matrices made it outweigh the points by s^2 and s^6, and at scale 1e3
// left the surface farther from its points than it started.
TEST(EditingFamiliesTest, InterproxEnergiesFollowTheModelScale) {
  const auto fit = [](const FamilyRow& row, QelGeoFactory& factory, QelNurbsSurface* surface) {
    const QelMathSetOfPointsND points = BumpedPoints(*surface, row);
    const double start = PointsGap(*surface, points, true);
    QelListPtrQelSurface surfaces;
    surfaces.Append(surface);
    const int impositions[] = {1, 1, 1, 1};
    QelVyrReplayRecord::Start("QelInterproxSur");
    std::unique_ptr<QelInterproxSur> interprox(QelCreateInterproxSur(
        &factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()), surfaces, &points, nullptr, 1e-3,
        1e-3, 1e-3 * row.size, impositions, nullptr, QelSkillBasic));
    const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    // A record replays its own level: the first one the former energy, which at any scale but 1
    // gives another surface than the one recorded at the newest level.
    EXPECT_EQ(records.size(), 1u);
    for (QelVyrRecord record : records) {
      QelVyrOutput silent;
      EXPECT_EQ(QelReplay(record, silent), QelReplayResult::Same);
      record.levelOfRuntime = 1;
      EXPECT_EQ(QelReplay(record, silent) == QelReplayResult::Same, row.size == 1);
    }
    return PointsGap(*surface, points, true) / start;
  };
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    if (row.size == 1) continue;
    SCOPED_TRACE(row.Name());
    const FamilyRow twin = test::UnitTwin(row);
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelGeoFactoryPtr unitFactory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(twin)));
    QelNurbsSurface* surface = test::FamilySurface(*factory, row);
    QelNurbsSurface* unit = test::FamilySurface(*unitFactory, twin);
    const double ratio = fit(row, *factory, surface);
    const double unitRatio = fit(twin, *unitFactory, unit);
    EXPECT_LT(ratio, 0.7);
    EXPECT_NEAR(ratio, unitRatio, 1e-6);
    const QelSurLimits limits = unit->GetLimits();
    double apart = 0;
    for (int a = 0; a <= 20; ++a) {
      for (int b = 0; b <= 20; ++b) {
        const QelSurParam at(a / 20.0, b / 20.0, limits);
        const QelMathPoint scaled =
            QelMathPoint(0, 0, 0) + (unit->EvalPoint(at) - QelMathPoint(0, 0, 0)) * row.size;
        apart = std::max(apart, (surface->EvalPoint(at) - scaled).Norm());
      }
    }
    EXPECT_LT(apart, 1e-6 * row.size) << "fitted " << ratio << " of the start, twin " << unitRatio;
  }
}

// The parametric extension of each border of each member, outwards by 40 % of its end arc and
// inwards by 30 %: the end knot moves by that share of the arc, and over the new domain the
// surface is the input continued, its end polynomials evaluated beyond the knots, to rounding.
// A rational member may refuse where its continued weights fall to zero: it is then left as it was.
TEST(EditingFamiliesTest, ParametricExtensionContinuesTheEndArcs) {
  struct Border {
    double s, t;  // the parameter given, in fractions of the limits
    bool alongU;  // the end lies in U
    bool atEnd;   // the last knot moves
  };
  const Border borders[] = {{0.03, 0.4, true, false},
                            {0.97, 0.6, true, true},
                            {0.45, 0.02, false, false},
                            {0.55, 0.98, false, true}};
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    for (const Border& border : borders) {
      for (const double ratio : {40.0, -30.0}) {
        SCOPED_TRACE(row.Name() + " ratio " + std::to_string(ratio) + " at " +
                     std::to_string(border.s) + ", " + std::to_string(border.t));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
        QelNurbsSurface* surface = test::FamilySurface(*factory, row);
        const QelNurbsSurface* former = test::FamilySurface(*factory, row);
        const QelKnotVector& knots =
            border.alongU ? *former->GetKnotVectorU() : *former->GetKnotVectorV();
        const int last = knots.GetNumberOfKnots();
        const double arc = border.atEnd ? knots.GetKnotValue(last) - knots.GetKnotValue(last - 1)
                                        : knots.GetKnotValue(2) - knots.GetKnotValue(1);
        const double moved = (border.atEnd ? 1 : -1) * ratio / 100 * arc;
        std::unique_ptr<QelSurParametricExtend> op(QelCreateSurParametricExtend(
            config, surface, QelSurParam(border.s, border.t, former->GetLimits()), ratio));
        ASSERT_TRUE(op);
        const QelKnotVector& after =
            border.alongU ? *surface->GetKnotVectorU() : *surface->GetKnotVectorV();
        const double end = border.atEnd ? after.GetLastKnot() : after.GetFirstKnot();
        const double was = border.atEnd ? knots.GetLastKnot() : knots.GetFirstKnot();
        if (row.rational && end == was) {
          EXPECT_EQ(surface->GetControlPoints()(1, 1), former->GetControlPoints()(1, 1));
          continue;
        }
        EXPECT_NEAR(end, was + moved, 1e-12 * (1 + std::abs(was)));
        const QelSurLimits limits = surface->GetLimits();
        double worst = 0;
        for (int a = 0; a <= 24; ++a) {
          for (int b = 0; b <= 24; ++b) {
            const QelSurParam at(a / 24.0, b / 24.0, limits);
            const QelSurParam same(at.GetU(), at.GetV());
            worst = std::max(worst, surface->EvalPoint(same).DistanceTo(former->EvalPoint(same)));
          }
        }
        EXPECT_LT(worst, RowRounding(row) * 100);
      }
    }
  }
}

// The exact conversion of a surface of revolution and of a tabulated cylinder of each member's
// profile, the axis through the member's origin in the profile's plane: the parameter map finds
// the input's point on the result, and every point of the result has its nearest point on the
// input within rounding.
TEST(EditingFamiliesTest, ExactConversionKeepsRevolutionsAndCylinders) {
  for (const FamilyRow& row : test::EveryFamilyRow()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    const QelNurbsCurve* profile = test::FamilyPlaneCurve(*factory, row);
    // The profile lies at z = 0 and x > 0 about the origin: the y axis through it is in its plane.
    const QelMathAxis axis(row.Origin(), QelMathVector(0, 0, 1), QelMathVector(1, 0, 0),
                           QelMathVector(0, 1, 0));
    const QelSurface* inputs[] = {
        factory->CreateRevolutionSurface(profile, axis, 0.4, 4.1),
        factory->CreateTabulatedCylinder(profile, profile->GetLimits(), QelMathVector(0.3, -0.4, 1),
                                         -2 * row.size, 5 * row.size)};
    for (const QelSurface* input : inputs) {
      ASSERT_TRUE(input);
      QelConvertSurToNurbsSur* converter =
          QelCreateConvertSurToNurbsSur(factory.get(), config, input);
      converter->Run();
      const QelNurbsSurface* result = converter->GetNurbsSurface();
      ASSERT_TRUE(result);
      const QelSurLimits limits = input->GetLimits(), own = result->GetLimits();
      double mapped = 0;
      QelMathSetOfPointsND points(3);
      for (int a = 0; a <= 16; ++a) {
        for (int b = 0; b <= 16; ++b) {
          const QelSurParam at(a / 16.0, b / 16.0, limits);
          mapped = std::max(
              mapped,
              result->EvalPoint(converter->GetParamOnNurbs(at)).DistanceTo(input->EvalPoint(at)));
          const QelMathPoint p = result->EvalPoint(QelSurParam(a / 16.0, b / 16.0, own));
          points.AddPoint(p);
        }
      }
      EXPECT_LT(mapped, RowRounding(row) * 100);
      EXPECT_LT(PointsGap(*input, points), RowRounding(row) * 1e3);
      Remove(converter);
    }
  }
}

}  // namespace
}  // namespace galvorn
