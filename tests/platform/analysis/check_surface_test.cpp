#include "galvorn/platform/analysis/check_surface.h"

#include <sstream>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/grid.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

class CheckSurfaceTest : public MeasuringTest {
 protected:
  /// The identifiers of the faults found.
  static std::vector<unsigned> Faults(QelCheckSurface& check) {
    EXPECT_EQ(check.Run(), 0);
    std::vector<unsigned> ids;
    for (const auto& error : check.GetCheckResult()) ids.push_back(error->GetId());
    return ids;
  }

  /// A bilinear sheet whose corners are those given, u along the first pair.
  QelNurbsSurface* Sheet(const QelMathPoint& a, const QelMathPoint& b, const QelMathPoint& c,
                         const QelMathPoint& d) const {
    QelMathGridOfPoints poles(2, 2);
    poles.SetPoint(a, 0, 0);
    poles.SetPoint(b, 1, 0);
    poles.SetPoint(c, 0, 1);
    poles.SetPoint(d, 1, 1);
    return factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(1, 0, 1),
                                       QelKnotVector::CreateOneArc(1, 2, 5), false, poles);
  }
};

TEST_F(CheckSurfaceTest, TellsSoundThinAndTwistedSurfaces) {
  const auto check = [&](const QelSurface* surface) {
    return Own(QelCreateCheckSurface(factory, nullptr, surface));
  };
  EXPECT_TRUE(Faults(*check(sample_surfaces::Nurbs(*factory, true))).empty());
  EXPECT_TRUE(Faults(*check(sample_surfaces::Torus(*factory))).empty());

  // 8 long and 2e-4 across.
  QelNurbsSurface* thin = Sheet({0, 0, 0}, {8, 0, 0}, {0, 2e-4, 0}, {8, 2e-4, 1e-4});
  EXPECT_EQ(Faults(*check(thin)), std::vector<unsigned>{QelCheckSurface::kTooThin});

  // A flat bow tie: the far side is crossed, so Su x Sv vanishes and turns back inside.
  QelNurbsSurface* bowTie = Sheet({0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0});
  const auto twisted = check(bowTie);
  std::ostringstream text;
  QelVyrOutput output(&text);
  twisted->SetOutput(&output);
  EXPECT_EQ(Faults(*twisted), std::vector<unsigned>{QelCheckSurface::kTwisted});
  EXPECT_NE(text.str().find("twisted"), std::string::npos);
  // Limited to a corner where it is still regular, it is sound.
  twisted->SetLimits(QelSurLimits(0, 2, 0.2, 2.6));
  EXPECT_TRUE(Faults(*twisted).empty());
}

TEST_F(CheckSurfaceTest, RefusesANullSurfaceAndAReadBeforeARun) {
  EXPECT_EQ(RaisedCode([&] { Own(QelCreateCheckSurface(factory, nullptr, nullptr)); }), kNullInput);
  const auto check = Own(QelCreateCheckSurface(factory, nullptr, sample_surfaces::Plane(*factory)));
  EXPECT_EQ(RaisedCode([&] { check->GetCheckResult(); }), kNoSolution);
}

}  // namespace
}  // namespace galvorn
