/*
 * Checks that a set of sections is recognised as a plane when its poles are coplanar, and refused
 * when one pole leaves the plane or the sections shrink to points. The fixture builds the poles in
 * an oblique plane, so no coordinate is constant by accident.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/operator/canonic_recognition.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class MultiFormCanonicityTest : public GeometryTest {
 protected:
  const QelMathVector normal = QelMathVector(1, 2, -3).Normalized();
  const QelMathPoint origin{7, 0, 0};  // on x + 2y - 3z = 7
  // Perpendicular to the normal, since 2 - 2 + 0 = 0. With `along` it forms a unit basis of the
  // plane, so the offsets below are true lengths.
  const QelMathVector across = QelMathVector(2, -1, 0).Normalized();
  const QelMathVector along = normal.Cross(across);

  /// 7 sections of 4 poles in the plane, spaced unevenly; `lift` moves one inner pole off it,
  /// and `collapse` puts the poles of each section on one point.
  std::unique_ptr<QelFrFNurbsMultiForm> Sections(double lift = 0.0, bool collapse = false) {
    constexpr int kForms = 7, kPoles = 4;
    std::vector<QelMathPoint> poles(kForms * kPoles);
    for (int f = 0; f < kForms; ++f) {
      for (int k = 0; k < kPoles; ++k) {
        const double a = collapse ? 0.0 : 3.0 * k + 0.2 * k * k + 0.1 * f;
        const double b = 2.0 * f + 0.15 * f * f + (collapse ? 0.0 : 0.3 * k);
        // Stored pole by pole, with the 7 sections of a pole side by side. Pole 2 of section 3 is
        // entry 17, at a = 7.1 and b = 7.95.
        poles[k * kForms + f] = origin + across * a + along * b;
      }
    }
    // The normal has unit length, so `lift` is the distance of this pole from the plane.
    poles[2 * kForms + 3] = poles[2 * kForms + 3] + normal * lift;
    auto multiForm = std::make_unique<QelFrFNurbsMultiForm>();
    multiForm->Set(poles.data(), 0, QelKnotVector(3), 3, kForms);
    return multiForm;
  }
};

TEST_F(MultiFormCanonicityTest, CoplanarPolesGiveTheirPlane) {
  std::unique_ptr<QelFrFNurbsMultiForm> sections = Sections();
  QelMultiFormCanonicity canonicity(factory, config, sections.get(), nullptr, 3);
  canonicity.Run();
  ASSERT_TRUE(canonicity.IsCanonic());
  auto* plane = dynamic_cast<QelPlane*>(canonicity.GetCanonicSurface());
  ASSERT_NE(plane, nullptr);
  // The plane found may face either way, hence the absolute value.
  EXPECT_NEAR(std::fabs(plane->GetPlane().GetNormal().Dot(normal)), 1.0, 1e-9);
  for (int i = 0; i < sections->GetNumberOfCPs(); ++i) {
    EXPECT_LT(std::fabs(plane->GetPlane().SignedDistanceTo(sections->GetControlPoints()[i])), 1e-9);
  }
}

TEST_F(MultiFormCanonicityTest, PolesOffThePlaneOrSectionsWithoutChordAreNotPlanar) {
  // The collapsed poles still lie in the plane, all on one line, so that refusal comes from the
  // missing chords and not from a distance.
  for (const auto& [lift, collapse] : {std::pair{2e-3, false}, std::pair{0.0, true}}) {
    // Also requires a refused run to leave no surface behind in the factory.
    ObjectCountCheck noPlane(factory);
    std::unique_ptr<QelFrFNurbsMultiForm> sections = Sections(lift, collapse);
    QelMultiFormCanonicity canonicity(factory, config, sections.get(), nullptr, 3);
    canonicity.Run();
    EXPECT_FALSE(canonicity.IsCanonic()) << lift << " " << collapse;
    EXPECT_EQ(canonicity.GetCanonicSurface(), nullptr);
  }
}

}  // namespace
}  // namespace galvorn
