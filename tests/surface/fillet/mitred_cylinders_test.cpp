#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/fillet/error.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "support/families.h"
#include "surface/fillet/fillet_measures.h"

// Two chains of fillets that meet at a crease, on the platform's cylinders and cones: the rolling
// ball between a floor (a plane or a cylinder along the spine) and a wall that is a cylinder or a
// cone along it, in a corner turned either way, each chain cut at the mitre where the two meet.

namespace galvorn {
namespace {

using namespace fillet_measures;
using test::FamilyRow;
using Point = QelMathPoint;

constexpr double kWallAngle = 70 * 3.14159265358979323846 / 180;
constexpr double kRadius = 1.5;        // of the ball, in local units
constexpr double kSmoothTurn = 0.004;  // corners turned less meet at no crease the chaining sees

/// A support of the corner: a plane, or the platform's cylinder or cone along the spine, bent
/// across at the contacts by `bend` in the ball's curvature (towards the ball where > 0), the
/// cone's curvature across at the middle of the chain, rising towards its apex behind the chain's
/// start.
struct Support {
  enum Kind { kPlane, kCylinder, kCone } kind;
  double bend = 0;
  std::string Name() const {
    const char* names[] = {"plane", "cylinder", "cone"};
    return std::string(names[kind]) + (kind == kPlane ? "" : " " + std::to_string(bend));
  }
};

struct Bends {
  Support floor, wall;
};

/// How the fillet faces are handed in: each face reversed along its spine (its traces too),
/// rational by a change of parameter that keeps its shape along and across (factors of 1 leave
/// it polynomial across but for the arc's own weight), on knots inserted at uneven places.
struct Handing {
  bool reversed = false;
  double alongFactor = 1, acrossFactor = 1;
  /// Knots inserted along and across, as shares of the range: uneven knots on the same shape.
  std::vector<double> knotsAlong, knotsAcross;
};

/// The corner: the floor z = 0 and a wall at 70 degrees to it along x, at size 1, and the same
/// turned by `turn` about the vertical through the origin (towards the ball's side where > 0, a
/// concave corner). A bent support is the platform's cylinder along the spine touching the plane at
/// the ball's contact, so that the ball and its fillet stay; the support of the second chain is
/// the mirror image of the first's in the plane that halves the corner, so that the two cylinders
/// meet in it. Each fillet is exact: the ball's arc at its square end (x = -10 or its mirror), its
/// generators run to that plane (degree 1 along them, rational quadratic across).
struct Corner {
  QelSurface *floorA, *floorB, *wallA, *wallB;
  QelFilletSurface *filletA, *filletB;
};

/// The images of local points and directions: `row` places them, `mirror` is the halving plane's.
struct CornerFrame {
  const QelGeoFactory& factory;
  const FamilyRow& row;
  Vector a, b, m;  // the spine's directions either side and the halving plane's normal

  CornerFrame(const QelGeoFactory& f, const FamilyRow& r, double turn)
      : factory(f), row(r), a(1, 0, 0), b(std::cos(turn), std::sin(turn), 0) {
    m = (a + b).Normalized();
  }
  Vector Mirror(const Vector& x) const { return x - m * (2 * x.Dot(m)); }
  /// The point of the line through `x` along the spine that lies in the halving plane.
  Vector ToMitre(const Vector& x) const { return x - a * (x.Dot(m) / a.Dot(m)); }
};

/// The bent support that touches at `p` the plane of unit normal `n` (towards the ball) along the
/// contact line, over 2 r either side of it and the chain's length; `second` gives the mirror
/// image that carries the second chain. A cylinder of radius r / |bend| about an axis along the
/// spine; a cone whose generator is the contact line, its apex 30 behind the section x = 0, its
/// curvature across 1 / (s tan h) at a distance s from the apex, h its half angle, bend / r at 26.
QelSurface* BentSupport(const CornerFrame& frame, const Vector& p, const Vector& n,
                        const Support& support, bool second) {
  const double size = frame.row.size, towards = support.bend > 0 ? 1 : -1;
  const auto place = [&](const Vector& origin, const Vector& out, const Vector& along) {
    const Vector o = second ? frame.Mirror(origin) : origin;
    const Vector e = second ? frame.Mirror(out) : out, w = second ? frame.Mirror(along) : along;
    return QelMathAxis(frame.row.Place(o), frame.row.Turn(e), frame.row.Turn(w.Cross(e)),
                       frame.row.Turn(w));
  };
  if (support.kind == Support::kCylinder) {
    const double rho = kRadius / std::fabs(support.bend), reach = std::min(2 * kRadius / rho, 1.0);
    const Vector q = p + n * (towards * rho);
    const Vector along = second ? -frame.a : frame.a;  // the mirror turns it along b
    return frame.factory.CreateCylinder(place(q, (p - q) * (1 / rho), along), rho * size,
                                        (second ? -6 : -12) * size, (second ? 12 : 6) * size,
                                        -reach, reach);
  }
  const double half = std::atan(kRadius / (std::fabs(support.bend) * 26));
  const Vector apex = p - frame.a * 30;
  const Vector axis = frame.a * std::cos(half) + n * (towards * std::sin(half));
  const Vector out = (frame.a - axis * std::cos(half)).Normalized();
  return frame.factory.CreateCone(place(apex, out, axis), 0, 3.14159265358979323846 / 2 - half,
                                  -0.6, 0.6, 17 * size, 37 * size);
}

/// The fillet sheet of the rows `rows` (x = -10 and the mitre, three poles of the arc each), the
/// arc's middle weight `weight`, handed as `handing` says.
QelNurbsSurface* FilletSheet(const CornerFrame& frame, const Vector (&rows)[2][3], double weight,
                             const Handing& handing) {
  const QelKnotVector knotsU = QelKnotVector::CreateOneArc(1, 0, 1, frame.factory.GetTolerance());
  const QelKnotVector knotsV = QelKnotVector::CreateOneArc(2, 0, 1, frame.factory.GetTolerance());
  QelMathGridOfPoints poles(2, 3);
  double weights[6];
  for (int i = 0; i < 2; ++i) {
    const int from = handing.reversed ? 1 - i : i;
    for (int j = 0; j < 3; ++j) {
      poles.SetPoint(frame.row.Place(rows[from][j]), i, j);
      // A change of parameter t -> c t / (1 - t + c t) multiplies the weight of pole k by c^k.
      weights[3 * i + j] = (j == 1 ? weight : 1) * std::pow(handing.alongFactor, i) *
                           std::pow(handing.acrossFactor, j);
    }
  }
  QelNurbsSurface* sheet = frame.factory.CreateNurbsSurface(knotsU, knotsV, true, poles, weights);
  if (handing.knotsAlong.empty() && handing.knotsAcross.empty()) return sheet;
  QelMathNurbsBipar refined(nullptr, sheet, nullptr);
  for (const double share : handing.knotsAlong) refined.KnotInsertionU(share, 1);
  for (const double share : handing.knotsAcross) refined.KnotInsertionV(share, 1);
  frame.factory.Remove(sheet);
  return refined.ConvertToNurbsSurface(&frame.factory);
}

/// The p-line of `support` from the image of `from` to that of `to`.
QelPLine* TraceOn(const CornerFrame& frame, const QelSurface* support, const Vector& from,
                  const Vector& to) {
  QelSurParam start, end;
  support->GetParam(frame.row.Place(from), start);
  support->GetParam(frame.row.Place(to), end);
  return frame.factory.CreatePLine(start, end, support);
}

Corner CylinderCorner(const QelGeoFactory& factory, const FamilyRow& row, double turn,
                      const Bends& bends, const Handing& handing) {
  const CornerFrame frame(factory, row, turn);
  const Vector w(0, std::cos(kWallAngle), std::sin(kWallAngle)), z(0, 0, 1);
  const double r = kRadius, y0 = r / std::tan(kWallAngle / 2);
  // The section x = 0 of the first chain's fillet: centre, floor and wall contacts.
  const Vector centre(0, y0, r), wallNormal = frame.a.Cross(w);
  const Vector p1 = centre - z * r, p2 = centre + wallNormal * r;
  const Vector u1 = (p1 - centre) * (1 / r), u2 = (p2 - centre) * (1 / r);
  const double cosine = u1.Dot(u2);
  const Vector arc[3] = {p1, centre + (u1 + u2) * (r / (1 + cosine)), p2};
  Vector rowsA[2][3], rowsB[2][3];
  for (int j = 0; j < 3; ++j) {
    rowsA[0][j] = arc[j] - frame.a * 10;
    rowsA[1][j] = rowsB[0][j] = frame.ToMitre(arc[j]);
    rowsB[1][j] = frame.Mirror(rowsA[0][j]);
  }
  Corner corner;
  if (bends.floor.kind != Support::kPlane) {
    corner.floorA = BentSupport(frame, p1, z, bends.floor, false);
    corner.floorB = BentSupport(frame, p1, z, bends.floor, true);
  } else {
    corner.floorA = corner.floorB = factory.CreatePlane(
        QelMathPlane(row.Place(Vector()), row.Turn(frame.a), row.Turn(Vector(0, 1, 0))));
  }
  corner.wallA = BentSupport(frame, p2, -wallNormal, bends.wall, false);
  corner.wallB = BentSupport(frame, p2, -wallNormal, bends.wall, true);
  const double weight = std::sqrt(0.5 * (1 + cosine));
  const auto fillet = [&](const Vector(&rows)[2][3], QelSurface* floor, QelSurface* wall,
                          const Handing& handed) {
    const int first = handing.reversed ? 1 : 0;
    return factory.CreateFilletSurface(FilletSheet(frame, rows, weight, handed), 1, floor, wall,
                                       TraceOn(frame, floor, rows[first][0], rows[1 - first][0]),
                                       TraceOn(frame, wall, rows[first][2], rows[1 - first][2]));
  };
  // The second face is the first's mirror image run the other way, its weights too.
  Handing mirrored = handing;
  mirrored.alongFactor = 1 / handing.alongFactor;
  for (double& share : mirrored.knotsAlong) share = 1 - share;
  corner.filletA = fillet(rowsA, corner.floorA, corner.wallA, handing);
  corner.filletB = fillet(rowsB, corner.floorB, corner.wallB, mirrored);
  return corner;
}

/// One run of the table below and what the approximation asked answers.
struct CornerRun {
  FamilyRow row;
  double turn;
  Bends bends;
  Handing handing;
  bool inOrder;
  int continuity;
  std::string Name() const {
    return row.Name() + " turn " + std::to_string(turn) + " floor " + bends.floor.Name() +
           " wall " + bends.wall.Name() + (handing.reversed ? " faces reversed" : "") +
           (handing.alongFactor != 1 ? " faces rational" : "") +
           (handing.knotsAlong.empty() ? "" : " faces on uneven knots") +
           (inOrder ? " in order" : " other way") + " G" + std::to_string(continuity);
  }
};

/// How far the mirror image of `first` in the plane that halves the corner lies from `second`, in
/// resolutions, by the nearest points of `second` from a grid of 41 by 11 of `first`: the corner
/// is its own mirror image, so the two chains' results must be each other's.
double MirrorMiss(const QelGeoFactory& factory, const QelSurface& first, const QelSurface& second,
                  const CornerFrame& frame) {
  const Point origin = frame.row.Place(Vector());
  const Vector normal = frame.row.Turn(frame.m);
  const joint_measures::FootFunction foot = MovedSearch(&factory, second);
  const QelSurLimits& l = first.GetLimits();
  double miss = 0;
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 10; ++j) {
      const Point x =
          first.EvalPoint(first.CreateParam(l.GetULow() + i * (l.GetUHigh() - l.GetULow()) / 40,
                                            l.GetVLow() + j * (l.GetVHigh() - l.GetVLow()) / 10));
      miss = std::max(miss, foot(x - normal * (2 * Vector(x - origin).Dot(normal))).distance);
    }
  }
  return miss / factory.GetResolution(0);
}

QelBody* SupportBody(QelGeoFactory* factory, QelSurface* first, QelSurface* second) {
  if (first == second) return QelCreateFaceBody(factory, first, QelSurLimits());
  return QelCreateShellBody(factory, {first, second}, {first->GetLimits(), second->GetLimits()},
                            1e-6);
}

/// Runs the approximation of the corner's two fillets and judges it: a success from its geometry,
/// each border within the resolution of its support and the angle resolution of its tangent
/// plane, by the supports' nearest points, at G2 and G3 the curvature across within the grade (at
/// G3 its derivative too), the two results meeting within the resolution at a crease and mirror
/// images of each other; a refusal as error 2 with no result, the factory as it was.
void JudgeCylinderCorner(const CornerRun& run) {
  SCOPED_TRACE(run.Name());
  QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(run.row)));
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const Corner corner = CylinderCorner(*factory, run.row, run.turn, run.bends, run.handing);
  std::vector<QelSurface*> faces = {corner.filletA, corner.filletB};
  if (!run.inOrder) std::swap(faces[0], faces[1]);
  QelBody* fillets = QelCreateShellBody(factory.get(), faces,
                                        {faces[0]->GetLimits(), faces[1]->GetLimits()}, 1e-6);
  QelBody* floor = SupportBody(factory.get(), corner.floorA, corner.floorB);
  QelBody* walls = SupportBody(factory.get(), corner.wallA, corner.wallB);
  const int inputs = factory->GetNumberOfObjects();
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory.get(), config, floor, walls, fillets));
  op->SetContinuity(run.continuity);
  if (op->Run() != 0) {
    // The one refusal met: G3 in the corners turned by 1.5 radians, against a cylinder wall.
    EXPECT_TRUE(run.continuity == 3 && std::fabs(run.turn) > 1 &&
                run.bends.wall.kind == Support::kCylinder)
        << "refused";
    EXPECT_EQ(op->GetError(), QelFrFFSError::ApproxFailed);
    EXPECT_FALSE(op->GetResultSurfaces());
    op.reset();
    EXPECT_EQ(factory->GetNumberOfObjects(), inputs) << "objects left by the refused run";
    return;
  }
  QelRawCollint qualities;
  op->GetJunctionQualities(qualities);
  ASSERT_EQ(qualities.Size(), 1);
  const bool smooth = std::fabs(run.turn) < kSmoothTurn;
  EXPECT_EQ(qualities[1], smooth ? 2 : 0);
  ASSERT_TRUE(op->GetResultSurfaces());
  const QelList<QelSurface*>& results = *op->GetResultSurfaces();
  ASSERT_EQ(results.Size(), 2);
  for (const QelSurface* result : results) {
    const Side side = MeasureOnNearest(*factory, *result,
                                       {corner.floorA, corner.floorB, corner.wallA, corner.wallB},
                                       run.continuity);
    EXPECT_LT(side.gap, 1.0);
    EXPECT_LT(side.angle, 1.0);
    if (run.continuity >= 2) {
      EXPECT_LT(side.curvature, 1.0);
    }
    if (run.continuity >= 3) {
      EXPECT_LT(side.slope, 1.0);
    }
  }
  Junctions joins, crease;
  MeasureJunctions(*factory, results, joins);
  QelList<QelSurface*> handed;
  handed.Append(corner.filletA);
  handed.Append(corner.filletB);
  MeasureJunctions(*factory, handed, crease);
  EXPECT_LT(joins.gap, 1.0);
  if (smooth) {
    // Closed as a smooth junction: the second result is fitted to meet the first tangentially.
    EXPECT_LT(joins.angle, 1.0);
    return;
  }
  EXPECT_GT(crease.angle, 2.0);
  EXPECT_GT(joins.angle, 2.0);
  EXPECT_LT(
      MirrorMiss(*factory, *results[1], *results[2], CornerFrame(*factory, run.row, run.turn)),
      1e-3);
}

/// The supports of the table: a wall bent towards the ball by a quarter of its curvature or away
/// from it, with a plane floor; a floor bent by a fifth either way with such a wall; as cylinders
/// and as cones.
const Bends kBends[] = {
    {{Support::kPlane}, {Support::kCylinder, 0.25}},
    {{Support::kPlane}, {Support::kCylinder, -0.25}},
    {{Support::kCylinder, 0.2}, {Support::kCylinder, -0.25}},
    {{Support::kCylinder, -0.2}, {Support::kCylinder, 0.25}},
    {{Support::kPlane}, {Support::kCone, 0.25}},
    {{Support::kPlane}, {Support::kCone, -0.25}},
    {{Support::kCone, 0.2}, {Support::kCylinder, -0.25}},
    {{Support::kCylinder, -0.2}, {Support::kCone, 0.25}},
};
/// Corners turned a little and much, either way, and by less than the angle resolution (a crease
/// that the chaining grades a smooth junction); far out and at other sizes the first four.
constexpr double kTurns[] = {0.6, -0.6, 1.5, -1.5, 0.05, -0.05, 0.003, -0.003};

/// About the origin every turn at G1, G2 and G3; 1e4 out in a turned frame, at size 1e-3 10 out
/// and at size 1e3 1e6 out, the first four turns at G2 and G3. The faces are handed in each of the
/// four ways in turn, in chain order or the other way.
std::vector<CornerRun> CornerRuns() {
  const std::vector<FamilyRow> far = test::FarTurnedFamilyRows();
  const Handing handings[] = {{},
                              {true, 1, 1, {0.23, 0.61}, {0.37}},
                              {false, 1.7, 0.6, {0.31}, {0.58, 0.7}},
                              {true, 0.55, 1.4, {}, {}}};
  std::vector<CornerRun> runs;
  int k = 0;
  for (const FamilyRow& row : {FamilyRow{}, far[0], far[1], far[2]}) {
    const bool near = row.offset == 0;
    for (const Bends& bends : kBends) {
      for (int turn = 0; turn < (near ? 8 : 4); ++turn) {
        for (int continuity = near ? 1 : 2; continuity <= 3; ++continuity) {
          runs.push_back({row, kTurns[turn], bends, handings[k % 4], (k / 4) % 2 == 0, continuity});
          ++k;
        }
      }
    }
  }
  return runs;
}

class MitredCylindersTest : public testing::TestWithParam<int> {};

// Two chains of fillets meeting at a crease on the platform's cylinders and cones: the rolling
// ball between a floor, a plane or a cylinder along the spine, and a wall that is a cylinder or a
// cone along it, bent towards the ball or away from it, in corners turned by 0.05, 0.6 and 1.5
// radians either way, each chain cut at the plane that halves the corner; the faces handed in
// reversed or not, rational by a change of parameter, on uneven knots, in chain order or the
// other way; about the origin at G1, G2 and G3, 1e4 out in a turned frame, at size 1e-3 10 out and
// at size 1e3 1e6 out at G2 and G3 (336 runs; each test runs an eighth of the table). The
// junction is graded 0 and every run answers success but G3 at 1.5 radians against a cylinder wall
// (40 runs), refused with error 2, no result left and the factory as it was. Measured from the
// geometry: borders within 8.0e-9 resolutions of their supports and 3.2e-9 angle resolutions of
// their tangent planes, the curvature across within 1.7e-3 of the grade and at G3 its derivative
// within 0.87 (the cone walls at 1.5 radians; 0.11 at 0.6), the results meeting within 3.6e-6
// resolutions at the crease and each the other's mirror image within 1.7e-5 resolutions. Their
// crease is not quite the faces': the sections that meet the supports' curvature are not the
// ball's arcs (they stand 0.2 to 0.44 off them, the ball's radius being 1.5), which turns it by up
// to 1.03 angle resolutions. About the origin, corners turned by 0.003 radians either way (48 runs
// more) meet at 0.34 angle resolutions, a junction graded 2 and closed as a smooth one: the results
// meet within 2.9e-6 resolutions and 0.20 angle resolutions and keep to their supports within 0.79
// resolutions, 0.32 angle resolutions, 0.15 of the grade in curvature and 0.22 in its derivative;
// the second is fitted to the first, and they are each other's mirror image only within 1.4
// resolutions.
TEST_P(MitredCylindersTest, FilletsMeetingAtACreaseOnCylindersKeepTheirSupportsAndMirrorEachOther) {
  const std::vector<CornerRun> runs = CornerRuns();
  for (size_t k = GetParam(); k < runs.size(); k += 8) JudgeCylinderCorner(runs[k]);
}

INSTANTIATE_TEST_SUITE_P(Eighths, MitredCylindersTest, testing::Range(0, 8));

}  // namespace
}  // namespace galvorn
