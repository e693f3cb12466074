#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/comb/comb_improvement.h"
#include "galvorn/comb/normal_surface_comb.h"
#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

// The comb improvement on the normals of generated supports (uneven knots, rational, reversed, far
// from the origin in a turned frame, at model sizes 1e-3 to 1e3) along two lines that meet at a
// crease: the second line lies on the first support turned about the first line's tangent at the
// crease, so that the normals jump there by the turn. Measured against the normals the combs gave
// before the run, at 401 parameters of each comb, through the smoothed comb that callers read.

namespace galvorn {
namespace {

using test::FamilyRow;

constexpr double kBudget = 0.5;  // degrees

/// Two lines on a support and on its image turned by `turn` radians about the tangent of the first
/// line at their common point, with the normal surface comb along each.
struct Crease {
  Crease(QelGeoFactory& factory, QelSoftwareConfiguration* config, const FamilyRow& row,
         double turn)
      : support(test::FamilySurface(factory, row)) {
    const QelSurLimits box = support->GetLimits();
    const QelSurParam start(0.1, 0.15, box), joint(0.55, 0.6, box), end(0.93, 0.42, box);
    QelCurve* first = factory.CreatePLine(start, joint, support.Get());
    const QelMathPoint corner = support->EvalPoint(joint);
    const QelMathVector along =
        corner - support->EvalPoint(QelSurParam(0.549, 0.599, box));  // the first line's tangent
    QelTransfoManager manager(QelMathTransformation(turn, QelMathLine(corner, along)), &factory);
    manager.Add(support.Get());
    manager.Run();
    turned.Reset(manager.ReadImage(support.Get()));
    QelCurve* curves[] = {first, factory.CreatePLine(joint, end, turned.Get())};
    chain = QelChainRef::Adopt(CreateCompositeCurve(2, curves));
    chain->SetSoftwareConfiguration(config);
    CreateListOfQelNormalSurfaceComb(&factory, config, chain.Get(), combs);
    for (QelFrFGeneralComb* comb : combs) owned.emplace_back(comb);
  }

  QelTemporary<QelNurbsSurface> support, turned;
  QelChainRef chain;
  QelListPtrQelFrFGeneralComb combs;
  std::vector<std::unique_ptr<QelFrFGeneralComb>> owned;
};

/// Comb i (from 0) at 401 even parameters of its interval, and its vectors there.
struct Field {
  explicit Field(const QelListPtrQelFrFGeneralComb& combs) {
    for (const QelFrFGeneralComb* comb : combs) {
      QelMathInterval interval;
      comb->GetDefinitionInterval(interval);
      auto& samples = values.emplace_back();
      for (int k = 0; k <= 400; ++k) {
        const double t = interval.GetStart() + interval.GetLength() * k / 400.0;
        QelMathVector vector;
        comb->Eval(t, vector);
        samples.push_back({t, vector});
      }
    }
  }
  /// The largest angle, in degrees, of the smoothed directions from the field.
  double LargestAngle(const QelFrFSmoothedComb& smoothed) const {
    double largest = 0;
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
      for (const auto& [t, vector] : values[i]) {
        QelMathVector normal;
        smoothed.EvalNormal(i, t, normal);
        largest = std::max(largest, normal.GetAngleTo(vector) * QelRadianToDegree);
      }
    }
    return largest;
  }
  std::vector<std::vector<std::pair<double, QelMathVector>>> values;
};

struct ImprovementCase {
  double turn;   // degrees
  bool forced;   // the crease is kept inside one group
  bool refused;  // at the newest level
};

// A crease is repaired when the cleaner can, else a group break, so that what is answered lies
// within the budget, the approximation's tolerance added, of the normals. Kept in one group, a
// crease of 2 degrees cannot be: the approximation misses its tolerance across it, and the run is
// refused; at the former level it was answered, a degree off the normals for half a degree asked.
TEST(CombImprovementFamiliesTest, ForcedCreaseBeyondTheBudgetIsRefused) {
  const ImprovementCase cases[] = {
      {0, false, false}, {0, true, false}, {2, false, false}, {2, true, true}};
  const int former = QelVyrVersionLevel_CombImprovement_ApproximationWithinTolerance - 1;
  for (const FamilyRow& row : test::AllFamilyRows()) {
    for (const ImprovementCase& c : cases) {
      for (const int level : {former, static_cast<int>(GetKqfVyrLevel())}) {
        SCOPED_TRACE(testing::Message() << row.Name() << ", turn " << c.turn << ", forced "
                                        << c.forced << ", level " << level);
        const QelGeoFactoryPtr factory(
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
        QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
        const Crease crease(*factory, config, row, c.turn * QelDegreeToRadian);
        ASSERT_EQ(crease.combs.Size(), 2);
        const Field field(crease.combs);
        QelListPtrQelFrFGeneralComb combs = crease.combs;
        std::unique_ptr<QelCombImprovement> improvement(
            CreateQelCombImprovement(factory.get(), combs, level, QelSkillAdvanced));
        improvement->SetAngularTolerance(kBudget);
        improvement->SetMaxDeviation(kBudget, 0);
        if (c.forced) improvement->SetConnectionsToForce(QelRawCollint{1});
        if (c.refused && level != former) {
          try {
            improvement->Run();
            ADD_FAILURE() << "answered";
          } catch (const QelFrFOpeInputError& error) {
            EXPECT_EQ(error.GetId(), 0x2000au);
          }
          continue;
        }
        improvement->Run();
        EXPECT_EQ(improvement->GetDiagnostic(), 0);
        QelFrFCompositeCurve* result = nullptr;
        QelRawCollint groups;
        QelRawColldouble shifts;
        improvement->GetResult(result, groups, shifts);
        ASSERT_NE(result, nullptr);
        const QelFrFSmoothedComb smoothed(result, nullptr, groups, shifts,
                                          crease.combs[1]->GetScaleOption());
        const double largest = field.LargestAngle(smoothed);
        const double approximation =
            factory->GetResolution(0) / factory->GetTolerance()->GetScale() * QelRadianToDegree;
        if (c.refused) {
          EXPECT_GT(largest, 0.9 * c.turn / 2);
        } else {
          EXPECT_LE(largest, kBudget + approximation);
        }
        Remove(result);
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
