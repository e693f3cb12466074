/*
 * Runs surface editing operators while recording is on, then replays each record and loads damaged
 * copies of it. One table holds the cases: each creates its operator on a fresh surface from
 * Bicubic, with inputs shared by the whole test. Record brackets a case between Start and Stop and
 * hands its first record to ExpectReplayedAndDamageRefused, which checks the replay, then a
 * lowered version, then shortened inputs.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/interprox.h"
#include "galvorn/surface/editing/invert_surface.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class EditingRecordsTest : public GeometryTest {
 protected:
  // A bicubic of 6 x 5 poles on uneven knots, curved.
  QelNurbsSurface* Bicubic() {
    // With degree 3 and single inner knots, four distinct values give three spans and 3 + 3 = 6
    // poles, and the three values in V give 2 + 3 = 5. The pole grid must keep these sizes.
    const double knotsU[] = {0, 0.3, 0.45, 1};
    const double knotsV[] = {2, 2.7, 4};
    const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
    const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
    QelMathGridOfPoints poles(6, 5);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 5; ++j)
        poles.SetPoint(QelMathPoint(40 + 9.0 * i, -12 + 7.0 * j, 2 * std::sin(0.8 * i + 0.5 * j)),
                       i, j);
    return factory->CreateNurbsSurface(u, v, false, poles);
  }

  // The record of one run.
  static QelVyrRecord Record(const char* keepName, const std::function<void()>& run) {
    QelVyrReplayRecord::Start(keepName);
    run();
    // Stop comes after the run has returned, so operators deleted inside it are gone by then. An
    // empty list fails the test without ending it, and the default record avoids calling front on
    // nothing.
    std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    EXPECT_FALSE(records.empty());
    return records.empty() ? QelVyrRecord() : records.front();
  }
};

/// The record replays the same; below version 1, where its loader reads the version, it gives no
/// operator, since it holds no input the loader could use; and cut short it raises, or gives no
/// operator when a grid or a matrix no longer fits.
void ExpectReplayedAndDamageRefused(const QelVyrRecord& record, bool readsVersion) {
  QelVyrOutput silent;
  EXPECT_EQ(QelReplay(record, silent), QelReplayResult::Same);
  if (readsVersion) {
    // The change is made on a copy, as the cuts below still need the record with its own version.
    QelVyrRecord older = record;
    older.versionOfStream = 0;
    QelVyrReplayer replayer(older);
    QelTraceCapture quiet;
    // Stays null when Load raises, so a raised error and a null result both pass the check.
    const QelVyrOperator* loaded = nullptr;
    try {
      loaded = replayer.Load();
    } catch (const QelError&) {
    }
    EXPECT_EQ(loaded, nullptr) << "version 0";
  }
  // Lengths run 8, 45, 82 and so on, strictly below the full size, so the whole input is never
  // taken for a cut one. An input of 8 elements or fewer gets no cut at all.
  for (std::size_t length = 8; length < record.input.size(); length += 37) {
    QelVyrRecord cut = record;
    cut.input.resize(length);
    QelVyrReplayer replayer(cut);
    QelTraceCapture quiet;
    try {
      EXPECT_EQ(replayer.Load(), nullptr) << "cut after " << length;
    } catch (const QelStreamError&) {
    }
  }
}

TEST_F(EditingRecordsTest, EveryLoaderReplaysAndRefusesWhatItCannotRead) {
  // Grid and mask are 6 x 5 to match the poles of Bicubic, one entry for each pole.
  QelMathGridOfVectors grid(6, 5);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) grid.SetVector(QelMathVector(0.01 * i, -0.02 * j, 0.3), i, j);
  QelMathMxNFullMatrix mask(6, 5);
  for (int i = 1; i < 5; ++i) mask.SetCoef(i, 2, 1.0);
  // 13 x 13 points over the rectangle the poles span: x from 40 to 40 + 9 * 5 = 85, y from -12 to
  // -12 + 7 * 4 = 16.
  QelMathSetOfPointsND points(3);
  for (int a = 0; a <= 12; ++a) {
    for (int b = 0; b <= 12; ++b) {
      points.AddPoint(QelMathPoint(40 + 45.0 * a / 12, -12 + 28.0 * b / 12, 1 + 0.1 * a));
    }
  }
  const QelMathDirection up(0, 0, 1);
  const int impositions[] = {1, 1, 1, 1};
  struct Case {
    const char* name;
    const char* keepName;
    std::function<void()> run;
    bool readsVersion;
  };
  const Case cases[] = {
      {"G2 modification", nullptr,
       [&] {
         // Run is not called here: creating and deleting the operator must already leave a record,
         // or Record fails.
         delete QelCreateSurVertexG2ModificationCx2(factory, config, Bicubic(), 1, 2, 0, 1, &grid,
                                                    QelSkillBasic);
       },
       true},
      {"pole smoothing", nullptr,
       [&] { delete QelCreateSurVertexSmoothing(config, Bicubic(), 0.5, 1, 0, 0, 1, &mask); },
       true},
      {"interprox", "QelInterproxSur",
       [&] {
         QelListPtrQelSurface surfaces;
         surfaces.Append(Bicubic());
         delete QelCreateInterproxSur(factory, config, surfaces, &points, nullptr, 0.1, 0.1, 0.01,
                                      impositions, &up);
       },
       true},
      {"interprox solver", nullptr,
       [&] {
         QelListPtrQelSurface surfaces;
         surfaces.Append(Bicubic());
         // Differs from the case above in passing no direction and no name to keep.
         delete QelCreateInterproxSur(factory, config, surfaces, &points, nullptr, 0.1, 0.1, 0.01,
                                      impositions, nullptr);
       },
       true},
      {"inversion", nullptr,
       [&] {
         QelNurbsSurface* s = Bicubic();
         std::unique_ptr<QelInvertSurface> op(
             CreateInvertSurface(factory, config, s, s->GetLimits()));
         // This operator is run explicitly, and the unique_ptr deletes it before recording stops.
         op->Run();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectReplayedAndDamageRefused(Record(c.keepName, c.run), c.readsVersion);
  }
}

}  // namespace
}  // namespace galvorn
