#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/fillet/continuity_improver.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "support/families.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"

// The engine's handling of improved segments, tried on the rolling torus at model sizes 1e-3 to
// 1e3 and far from the origin (its traces on the cylinder are never exact, so every segment goes
// to the improver when the angle tolerance is 1e-6 degrees). Measured on the results alone: their
// borders on the supports and tangent to them, and their poles against a run without improver.

namespace galvorn {
namespace {

/// An engine that keeps the segment it is given, counts its runs and ignores its settings; what
/// it answers is left to the one built on it.
class SegmentImprover : public QelFrFFSContinuityImprover {
 public:
  explicit SegmentImprover(QelGeoFactory* factory) : _Factory(factory) {}

  void SetInputs(QelSurface*, QelSurface*, QelNurbsSurface* surface, QelIsoParameter, QelGeometry*,
                 int, QelGeometry*, int) override {
    _Surface = surface;
  }
  void SetContinuities(int, int, int) override {}
  void SetTolerances(double, double, double, double) override {}
  void SetArcs(int, int, int, int, int) override {}
  void SetFaceTraces(QelPCurve*, QelPCurve*) override {}
  void SetConnectionPoint(const QelSurParam&) override {}
  void SetRibbonRatio(double) override {}
  void SetMode(int) override {}
  void Run() override { ++runs; }

  int runs = 0;

 protected:
  /// A copy of the segment as the engine was given it, in the factory.
  QelNurbsSurface* CopyOfSegment() const {
    return QelMathNurbsBipar(nullptr, _Surface, nullptr).ConvertToNurbsSurface(_Factory, 0);
  }

 private:
  QelGeoFactory* _Factory;
  QelNurbsSurface* _Surface = nullptr;
};

/// Answers nothing, or a copy of the segment whose four corner poles are moved by `shift`.
class CornerImprover : public SegmentImprover {
 public:
  CornerImprover(QelGeoFactory* factory, double shift) : SegmentImprover(factory), _Shift(shift) {}

  void GetResult(QelSurface*& surface) override {
    surface = nullptr;
    if (_Shift == 0) return;
    QelNurbsSurface* copy = CopyOfSegment();
    const int nU = copy->GetNumberOfControlPointsU(), nV = copy->GetNumberOfControlPointsV();
    for (const int iU : {1, nU}) {
      for (const int iV : {1, nV}) {
        corners.push_back(copy->GetOneControlPoint(iU, iV));
        copy->SetOneControlPoint(iU, iV, corners.back() + QelMathVector(0.6, 0, 0.8) * _Shift);
      }
    }
    surface = copy;
  }

  std::vector<QelMathPoint> corners;  ///< as the engine gave them, four per improved segment

 private:
  double _Shift;
};

/// Lifts the two rows of poles at the border that lies on a plane support by `lift` along the
/// plane's normal: that border stays parallel to the plane, at the height `lift`, and tangent to
/// it, so the contact it had is kept; returning its corners onto the plane would tilt the surface
/// there.
class LiftingImprover : public SegmentImprover {
 public:
  LiftingImprover(QelGeoFactory* factory, const QelPlane* floor, double lift)
      : SegmentImprover(factory), _Floor(floor), _Lift(lift) {}

  void GetResult(QelSurface*& surface) override {
    QelNurbsSurface* copy = CopyOfSegment();
    const int nU = copy->GetNumberOfControlPointsU(), nV = copy->GetNumberOfControlPointsV();
    const QelMathVector normal = _Floor->GetNormal();
    const QelMathPoint origin = _Floor->EvalPoint(_Floor->CreateParam(0, 0));
    const auto height = [&](int iV) {
      return std::fabs((copy->GetOneControlPoint(1, iV) - origin).Dot(normal));
    };
    const int border = height(1) < height(nV) ? 1 : nV, inner = border == 1 ? 2 : nV - 1;
    for (int i = 1; i <= nU; ++i) {
      for (const int k : {border, inner}) {
        copy->SetOneControlPoint(i, k, copy->GetOneControlPoint(i, k) + normal * _Lift);
      }
    }
    surface = copy;
  }

 private:
  const QelPlane* _Floor;
  double _Lift;
};

struct Row {
  double size;
  double offset;  // in model units
  std::string Name() const {
    return "size " + std::to_string(size) + " offset " + std::to_string(offset);
  }
};

struct Outcome {
  std::vector<QelNurbsSurface*> results;
};

Outcome Approximate(QelGeoFactory* factory, const sample_fillets::Sample& sample,
                    QelFrFFSContinuityImprover* improver, int continuity = 2) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelFilletSurface* fillet = sample.fillet;
  QelBody* fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
  QelBody* support1 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)), QelSurLimits());
  QelBody* support2 =
      QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)), QelSurLimits());
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, support1, support2, fillets));
  if (improver) {
    op->SetSupportFaceControl(1, improver);
    op->SetConnectionTolerances(factory->GetResolution(0), 1e-6, 0.05, 1e-6);
  }
  op->SetContinuity(continuity);
  Outcome run;
  if (op->Run() != 0 || !op->GetResultSurfaces()) return run;
  for (QelSurface* surface : *op->GetResultSurfaces())
    run.results.push_back(dynamic_cast<QelNurbsSurface*>(surface));
  return run;
}

struct Contact {
  double gap = 0;    // from the nearer support
  double angle = 0;  // radians, between the normals there
};

QelMathVector UnitNormal(const QelSurface& surface, const QelSurParam& at) {
  QelSurEvalLocal local;
  surface.Eval(at, 1, local);
  return local.GetDu().Cross(local.GetDv()).Normalized();
}

// Dense samples of both borders of each result against the support they lie on, by nearest
// points.
Contact MeasureContact(const std::vector<QelNurbsSurface*>& results,
                       const QelSurface* supports[2]) {
  Contact c;
  for (const QelNurbsSurface* result : results) {
    const QelSurLimits limits = result->GetLimits();
    for (const double side : {0.0, 1.0}) {
      for (int i = 0; i <= 200; ++i) {
        const QelSurParam ratio(i / 200.0, side, limits);
        const QelSurParam at = result->CreateParam(ratio.GetU(), ratio.GetV());
        const QelMathPoint p = result->EvalPoint(at);
        double best = 1e300, angle = 0;
        for (int k = 0; k < 2; ++k) {
          QelSurParam foot;
          supports[k]->GetParam(p, foot);
          const double d = supports[k]->EvalPoint(foot).DistanceTo(p);
          if (d >= best) continue;
          best = d;
          angle = UnitNormal(*result, at).Cross(UnitNormal(*supports[k], foot)).Norm();
        }
        c.gap = std::max(c.gap, best);
        c.angle = std::max(c.angle, angle);
      }
    }
  }
  return c;
}

// The normal curvature of a surface at a parameter in a direction of its tangent plane: the
// second fundamental form over the first, with the direction written in the surface's own
// derivatives.
double NormalCurvature(const QelSurface& surface, const QelSurParam& at, const QelMathVector& d) {
  QelSurEvalLocal local;
  surface.Eval(at, 2, local);
  const QelMathVector su = local.GetDu(), sv = local.GetDv();
  const QelMathVector n = su.Cross(sv).Normalized();
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double du = d.Dot(su), dv = d.Dot(sv), det = e * g - f * f;
  const double a = (g * du - f * dv) / det, b = (e * dv - f * du) / det;
  const double second = a * a * local.GetDuu().Dot(n) + 2 * a * b * local.GetDuv().Dot(n) +
                        b * b * local.GetDvv().Dot(n);
  const double first = a * a * e + 2 * a * b * f + b * b * g;
  return second / first;
}

// The largest difference of normal curvature, across each border, between each result and the
// support it touches, with the normals turned alike.
double CurvatureMismatch(const std::vector<QelNurbsSurface*>& results,
                         const QelSurface* supports[2]) {
  double worst = 0;
  for (const QelNurbsSurface* result : results) {
    const QelSurLimits limits = result->GetLimits();
    for (const double side : {0.0, 1.0}) {
      for (int i = 1; i < 100; ++i) {
        const QelSurParam ratio(i / 100.0, side, limits);
        const QelSurParam at = result->CreateParam(ratio.GetU(), ratio.GetV());
        QelSurEvalLocal local;
        result->Eval(at, 1, local);
        const QelMathVector normal = local.GetDu().Cross(local.GetDv()).Normalized();
        // Across the border: in the tangent plane, normal to the border's tangent (along u).
        const QelMathVector across = normal.Cross(local.GetDu()).Normalized();
        const QelMathPoint p = local.GetPoint();
        double best = 1e300;
        const QelSurface* support = nullptr;
        QelSurParam foot;
        for (int k = 0; k < 2; ++k) {
          QelSurParam f;
          supports[k]->GetParam(p, f);
          const double distance = supports[k]->EvalPoint(f).DistanceTo(p);
          if (distance < best) best = distance, support = supports[k], foot = f;
        }
        const double sign = UnitNormal(*support, foot).Dot(normal) > 0 ? 1 : -1;
        worst = std::max(worst, std::fabs(NormalCurvature(*result, at, across) -
                                          sign * NormalCurvature(*support, foot, across)));
      }
    }
  }
  return worst;
}

double PoleDistance(const QelNurbsSurface& a, const QelNurbsSurface& b) {
  if (a.GetNumberOfControlPointsU() != b.GetNumberOfControlPointsU() ||
      a.GetNumberOfControlPointsV() != b.GetNumberOfControlPointsV())
    return 1e300;
  double largest = 0;
  for (int i = 1; i <= a.GetNumberOfControlPointsU(); ++i)
    for (int k = 1; k <= a.GetNumberOfControlPointsV(); ++k)
      largest =
          std::max(largest, a.GetOneControlPoint(i, k).DistanceTo(b.GetOneControlPoint(i, k)));
  return largest;
}

// An improver that gives nothing leaves the run as it was; one that moves the corners out of
// tolerance has them put back exactly, and the run again gives what it gave without it. Either
// way the borders touch their supports tangentially, as without improver.
TEST(ImproverFamiliesTest, ImprovedSegmentsKeepTheirContactAtEverySizeAndPlace) {
  const Row rows[] = {{1, 0}, {1e-3, 0}, {1e3, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 10}, {1, 1e5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.size)));
    const sample_fillets::Placement placement(row.size,
                                              QelMathVector(0.6, -0.48, 0.64) * row.offset);
    const sample_fillets::Sample torus = sample_fillets::PlacedTorus(*factory);
    const QelSurface* supports[2] = {dynamic_cast<QelSurface*>(torus.fillet->GetSupport(0)),
                                     dynamic_cast<QelSurface*>(torus.fillet->GetSupport(1))};
    const double resolution = factory->GetResolution(0);
    const double rounding = 1e-13 * (row.offset + 30 * row.size);
    const Outcome plain = Approximate(factory.get(), torus, nullptr);
    ASSERT_FALSE(plain.results.empty());
    const Contact contact = MeasureContact(plain.results, supports);
    EXPECT_LT(contact.gap, 10 * resolution);
    EXPECT_LT(contact.angle, factory->GetResolution(1));
    for (const double shift : {0.0, 10 * resolution}) {
      SCOPED_TRACE(shift == 0 ? "improver without result" : "corners moved");
      CornerImprover improver(factory.get(), shift);
      const Outcome improved = Approximate(factory.get(), torus, &improver);
      EXPECT_GT(improver.runs, 0);
      ASSERT_EQ(improved.results.size(), plain.results.size());
      for (size_t i = 0; i < plain.results.size(); ++i) {
        EXPECT_LE(PoleDistance(*plain.results[i], *improved.results[i]), rounding) << i;
      }
      const Contact after = MeasureContact(improved.results, supports);
      EXPECT_LT(after.gap, 10 * resolution);
      EXPECT_LT(after.angle, factory->GetResolution(1));
    }
  }
}

// Settings that are not finite, or grading tolerances below zero, are refused and leave the
// operator as it was: it answers what it answered before.
TEST(ImproverFamiliesTest, SettersRefuseWhatIsNoTolerance) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const sample_fillets::Sample torus = sample_fillets::PlacedTorus(*factory);
  QelFilletSurface* fillet = torus.fillet;
  QelBody* fillets = QelCreateShellBody(factory.get(), {fillet}, {fillet->GetLimits()}, 1e-6);
  QelBody* support1 = QelCreateFaceBody(
      factory.get(), dynamic_cast<QelSurface*>(fillet->GetSupport(0)), QelSurLimits());
  QelBody* support2 = QelCreateFaceBody(
      factory.get(), dynamic_cast<QelSurface*>(fillet->GetSupport(1)), QelSurLimits());
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(QelCreateFrFFilletStyleGlobalNurbsOpe(
      factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), support1, support2, fillets));
  ASSERT_EQ(op->Run(), 0);
  std::vector<QelNurbsSurface*> first;
  for (QelSurface* surface : *op->GetResultSurfaces())
    first.push_back(dynamic_cast<QelNurbsSurface*>(surface));
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"NaN distance", [&] { op->SetConnectionTolerances(kNaN, 0.5, 0.05, 0.5); }},
      {"negative distance", [&] { op->SetConnectionTolerances(-1e-3, 0.5, 0.05, 0.5); }},
      {"negative angle", [&] { op->SetConnectionTolerances(1e-3, -0.5, 0.05, 0.5); }},
      {"negative curvature", [&] { op->SetConnectionTolerances(1e-3, 0.5, -0.05, 0.5); }},
      {"infinite improver angle", [&] { op->SetConnectionTolerances(1e-3, 0.5, 0.05, kInfinity); }},
      {"zero length unit", [&] { op->SetSegmentation(0, 6, 1000); }},
      {"infinite driver length", [&] { op->SetDriverMode(kInfinity, 1); }},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, r.call)) << r.name;
  }
  ASSERT_EQ(op->Run(), 0);
  const QelList<QelSurface*>& again = *op->GetResultSurfaces();
  ASSERT_EQ(again.Size(), static_cast<int>(first.size()));
  for (int i = 1; i <= again.Size(); ++i) {
    EXPECT_EQ(PoleDistance(*first[i - 1], *dynamic_cast<QelNurbsSurface*>(again[i])), 0.0) << i;
  }
}

// An improver that keeps the contact along the floor at a height within the distance tolerance:
// putting its corners back onto the floor would tilt the border there by far more than the angle
// tolerance, so they go back only as far as the angle the improver left allows. Measured on the
// result: the floor border within the distance tolerance of the floor and within the angle
// tolerance of its tangent plane, corners included.
TEST(ImproverFamiliesTest, CornersGoBackOnlyAsFarAsTheKeptContactAllows) {
  const Row rows[] = {{1, 0}, {1e-3, 0}, {1e3, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 10}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name());
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.size)));
    const sample_fillets::Placement placement(row.size,
                                              QelMathVector(0.6, -0.48, 0.64) * row.offset);
    const sample_fillets::Sample torus = sample_fillets::PlacedTorus(*factory);
    const QelPlane* floor = nullptr;
    for (int k = 0; k < 2; ++k) {
      if (!floor) floor = dynamic_cast<const QelPlane*>(torus.fillet->GetSupport(k));
    }
    ASSERT_TRUE(floor);
    const double resolution = factory->GetResolution(0);
    const double angleTolerance = 1e-6 * QelPI / 180;
    LiftingImprover improver(factory.get(), floor, 0.5 * resolution);
    const Outcome improved = Approximate(factory.get(), torus, &improver);
    EXPECT_GT(improver.runs, 0);
    ASSERT_FALSE(improved.results.empty());
    const QelMathVector normal = floor->GetNormal();
    const QelMathPoint origin = floor->EvalPoint(floor->CreateParam(0, 0));
    double gap = 0, angle = 0;
    for (const QelNurbsSurface* result : improved.results) {
      const QelSurLimits limits = result->GetLimits();
      // The floor border is the side nearer to the floor.
      const auto height = [&](double side) {
        return std::fabs(
            (result->EvalPoint(result->CreateParam(QelSurParam(0.5, side, limits).GetU(),
                                                   QelSurParam(0.5, side, limits).GetV())) -
             origin)
                .Dot(normal));
      };
      const double side = height(0) < height(1) ? 0 : 1;
      for (int i = 0; i <= 400; ++i) {
        const QelSurParam ratio(i / 400.0, side, limits);
        const QelSurParam at = result->CreateParam(ratio.GetU(), ratio.GetV());
        gap = std::max(gap, std::fabs((result->EvalPoint(at) - origin).Dot(normal)));
        angle = std::max(angle, UnitNormal(*result, at).Cross(normal).Norm());
      }
    }
    // Both corners of the floor border were moved back onto the floor, and each tilts it by 0.042
    // degrees there; each goes back only the part of the way that tilts it by the tolerance.
    EXPECT_LT(gap, resolution);
    EXPECT_LT(angle, 1.01 * angleTolerance);
  }
}

// The joint between the results of the rolling torus and of the straight fillet that continues it,
// with and without an improver, at every size and place, with the straight fillet forward and
// reversed: the two results meet within the resolution and are tangent there within the angular
// resolution, measured by nearest points along the joint.
TEST(ImproverFamiliesTest, ImprovedChainsStayTangentAtTheirJoint) {
  const Row rows[] = {{1, 0}, {1e-3, 0}, {1e3, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 10}};
  for (const Row& row : rows) {
    for (const bool reversed : {false, true}) {
      for (const bool improve : {false, true}) {
        SCOPED_TRACE(row.Name() + (reversed ? " reversed" : "") + (improve ? " improved" : ""));
        QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.size)));
        const sample_fillets::Placement placement(row.size,
                                                  QelMathVector(0.6, -0.48, 0.64) * row.offset);
        const sample_fillets::TorusChain chain =
            sample_fillets::TorusThenStraight(*factory, reversed);
        QelBody* fillets =
            QelCreateShellBody(factory.get(), {chain.straight, chain.torus},
                               {chain.straight->GetLimits(), chain.torus->GetLimits()}, 1e-6);
        QelBody* floor = QelCreateFaceBody(factory.get(), chain.floor, QelSurLimits());
        QelBody* walls = QelCreateShellBody(factory.get(), {chain.cylinder, chain.wall},
                                            {chain.cylinder->GetLimits(), QelSurLimits()}, 1e-6);
        std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(QelCreateFrFFilletStyleGlobalNurbsOpe(
            factory.get(), GetVyrSoftwareConfiguration(GetKqfVyrLevel()), floor, walls, fillets));
        const double resolution = factory->GetResolution(0);
        LiftingImprover improver(factory.get(), chain.floor, 0.5 * resolution);
        if (improve) {
          op->SetSupportFaceControl(1, &improver);
          op->SetConnectionTolerances(resolution, 1e-6, 0.05, 1e-6);
        }
        ASSERT_EQ(op->Run(), 0);
        const QelList<QelSurface*>& results = *op->GetResultSurfaces();
        ASSERT_EQ(results.Size(), 2);
        if (improve) {
          EXPECT_GT(improver.runs, 0);
        }
        // Of the four ends, the two that meet.
        double joint[2] = {0, 0};
        double best = 1e300;
        for (const double a : {0.0, 1.0}) {
          for (const double b : {0.0, 1.0}) {
            const QelMathPoint pa =
                results[1]->EvalPoint(QelSurParam(a, 0.5, results[1]->GetLimits()));
            const QelMathPoint pb =
                results[2]->EvalPoint(QelSurParam(b, 0.5, results[2]->GetLimits()));
            if (pa.DistanceTo(pb) < best) best = pa.DistanceTo(pb), joint[0] = a, joint[1] = b;
          }
        }
        double gap = 0, angle = 0;
        for (int i = 0; i <= 200; ++i) {
          const QelSurParam ratio(joint[0], i / 200.0, results[1]->GetLimits());
          const QelSurParam at = results[1]->CreateParam(ratio.GetU(), ratio.GetV());
          const QelMathPoint p = results[1]->EvalPoint(at);
          QelSurParam foot;
          results[2]->GetParam(p, foot);
          gap = std::max(gap, results[2]->EvalPoint(foot).DistanceTo(p));
          angle = std::max(angle,
                           UnitNormal(*results[1], at).Cross(UnitNormal(*results[2], foot)).Norm());
        }
        EXPECT_LT(gap, resolution);
        EXPECT_LT(angle, factory->GetResolution(1));
      }
    }
  }
}

// Without improver, the fillets of two planes, rolling (forward and reversed) and canonical, at
// every size and place: the borders of the results lie on their planes and are tangent to them.
TEST(ImproverFamiliesTest, WedgeResultsTouchTheirPlanesAtEverySizeAndPlace) {
  const Row rows[] = {{1e-3, 0}, {1e3, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 10}, {1, 1e5}};
  for (const Row& row : rows) {
    for (const bool reversed : {false, true}) {
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.size)));
      const sample_fillets::Placement placement(row.size,
                                                QelMathVector(0.6, -0.48, 0.64) * row.offset);
      for (const sample_fillets::Sample& sample :
           sample_fillets::PlacedWedges(*factory, reversed)) {
        SCOPED_TRACE(row.Name() + " " + sample.name + (reversed ? " reversed" : ""));
        const QelSurface* supports[2] = {dynamic_cast<QelSurface*>(sample.fillet->GetSupport(0)),
                                         dynamic_cast<QelSurface*>(sample.fillet->GetSupport(1))};
        const Outcome plain = Approximate(factory.get(), sample, nullptr);
        ASSERT_FALSE(plain.results.empty());
        const Contact contact = MeasureContact(plain.results, supports);
        EXPECT_LT(contact.gap, 10 * factory->GetResolution(0));
        EXPECT_LT(contact.angle, factory->GetResolution(1));
      }
    }
  }
}

// The contact is of the second order as asked, at both continuities: across their borders the
// results bend as their supports do (the planes and the cylinder of the torus), measured in
// normal curvature against the supports' at the nearest points.
TEST(ImproverFamiliesTest, ResultsBendAsTheirSupportsAcrossTheirBorders) {
  const Row rows[] = {{1, 0}, {1e-3, 0}, {1e3, 0}, {1, 1e4}, {1e3, 1e6}, {1e-3, 10}};
  for (const Row& row : rows) {
    for (const int continuity : {2, 3}) {
      QelGeoFactoryPtr factory(
          VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(row.size)));
      const sample_fillets::Placement placement(row.size,
                                                QelMathVector(0.6, -0.48, 0.64) * row.offset);
      std::vector<sample_fillets::Sample> samples = sample_fillets::PlacedWedges(*factory, true);
      samples.push_back(sample_fillets::PlacedTorus(*factory));
      for (const sample_fillets::Sample& sample : samples) {
        SCOPED_TRACE(row.Name() + " " + sample.name + " G" + std::to_string(continuity));
        const QelSurface* supports[2] = {dynamic_cast<QelSurface*>(sample.fillet->GetSupport(0)),
                                         dynamic_cast<QelSurface*>(sample.fillet->GetSupport(1))};
        const Outcome plain = Approximate(factory.get(), sample, nullptr, continuity);
        ASSERT_FALSE(plain.results.empty());
        const double mismatch = CurvatureMismatch(plain.results, supports);
        // Measured at rounding, below 1e-9 of the fillet's curvature 1 / (2 size).
        EXPECT_LT(mismatch, 1e-6 / row.size);
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
