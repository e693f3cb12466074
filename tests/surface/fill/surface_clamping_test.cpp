/*
 * Checks the clamping of an unclamped bicubic NURBS surface against an independent evaluation of
 * the same poles, weights and knots. RawNet holds the input arrays, hands them to the function
 * under test through Clamp, and computes reference points through At and Basis. The tests compare
 * both over the domain, then pass incomplete or invalid input. The last test records a call,
 * replays it, and replays a second record whose bytes were altered.
 */
#include "galvorn/surface/fill/surface_clamping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using Doubles = std::vector<double>;

// A rational bicubic net of 6 x 7 poles on the unclamped knots 0 ... 9 (u) and 0 ... 10 (v).
struct RawNet {
  RawNet() {
    for (int k = 0; k <= 9; ++k) knotsU.push_back(k);
    for (int k = 0; k <= 10; ++k) knotsV.push_back(k);
    for (int j = 0; j < nV; ++j) {
      for (int i = 0; i < nU; ++i) {
        // The u index runs fastest, so pole (i, j) starts at 3 * (j * nU + i); At reads the arrays
        // in the same order.
        poles.insert(poles.end(), {2.0 * i + 0.1 * j, 3.0 * j, std::sin(0.8 * i + 0.5 * j)});
        // The remainder is 0 to 10, which keeps the weights between 0.5 and 2.0; pole (4, 0) gives
        // 28 % 11 = 6 and weight 1.4.
        weights.push_back(0.5 + 1.5 * ((i * 7 + j * 3) % 11) / 10.0);
      }
    }
  }

  // The weights are passed even when rational is false, so that case also shows that they leave
  // the result unchanged.
  std::unique_ptr<QelFrFNurbsBipar> Clamp(QelGeoFactory* factory, bool rational) {
    return std::unique_ptr<QelFrFNurbsBipar>(
        QelMakeNurbsSurfaceClamped(factory, nullptr, 4, static_cast<int>(knotsU.size()),
                                   knotsU.data(), 4, static_cast<int>(knotsV.size()), knotsV.data(),
                                   rational, 0, nU, nV, poles.data(), weights.data(), 1e-9));
  }

  // Cox-de Boor on the flat knots.
  static double Basis(const Doubles& knots, int i, int degree, double t) {
    // Half-open spans let a parameter on a knot count in one span only; t = 3 belongs to [3, 4),
    // not to [2, 3).
    if (degree == 0) return knots[i] <= t && t < knots[i + 1];
    const auto ramp = [&](int k) {
      const double width = knots[k + degree] - knots[k];
      // A zero width gives 0 instead of a division by zero; the basis function it would scale is
      // zero there as well.
      return width > 0 ? (t - knots[k]) / width : 0;
    };
    // On these knots, t = 3 with degree 3 gives 1/6, 2/3 and 1/6 for i = 0, 1, 2 and 0 for the
    // others.
    return ramp(i) * Basis(knots, i, degree - 1, t) +
           (1 - ramp(i + 1)) * Basis(knots, i + 1, degree - 1, t);
  }

  QelMathPoint At(double u, double v, bool rational) const {
    QelMathPoint sum;
    double total = 0.0;
    for (int j = 0; j < nV; ++j) {
      for (int i = 0; i < nU; ++i) {
        const int index = j * nU + i;
        const double share =
            Basis(knotsU, i, 3, u) * Basis(knotsV, j, 3, v) * (rational ? weights[index] : 1.0);
        sum += QelMathPoint(&poles[3 * index]) * share;
        total += share;
      }
    }
    // Without weights the total is 1 within the domain, up to rounding, so one division serves
    // both cases.
    return sum / total;
  }

  // Each knot vector needs poles + 4 entries: 6 + 4 = 10 in u, 7 + 4 = 11 in v. The tests below
  // repeat these counts as literals, so change them together.
  const int nU = 6, nV = 7;
  Doubles knotsU, knotsV, poles, weights;
};

TEST(SurfaceClamping, KeepsTheSurfaceOverItsDomain) {
  RawNet raw;
  for (const bool rational : {true, false}) {
    const std::unique_ptr<QelFrFNurbsBipar> bipar = raw.Clamp(nullptr, rational);
    ASSERT_NE(bipar, nullptr);
    EXPECT_EQ(bipar->IsRational(), rational);
    const QelKnotVector& u = *bipar->GetKnotVectorU();
    const QelKnotVector& v = *bipar->GetKnotVectorV();
    EXPECT_EQ(u.GetFirstKnot(), 3.0);
    EXPECT_EQ(u.GetLastKnot(), 6.0);
    EXPECT_EQ(v.GetFirstKnot(), 3.0);
    EXPECT_EQ(v.GetLastKnot(), 7.0);
    // Multiplicity 4, the order of a cubic, is what makes an end clamped. Knot numbers start at 1.
    EXPECT_EQ(u.GetKnotMultiplicity(1), 4);
    EXPECT_EQ(v.GetKnotMultiplicity(v.GetNumberOfKnots()), 4);
    // One pole per span and degree: 3 + 3 in u, 4 + 3 in v.
    EXPECT_EQ(bipar->GetNumberOfCPsU(), 6);
    EXPECT_EQ(bipar->GetNumberOfCPsV(), 7);
    for (int a = 0; a < 20; ++a) {
      for (int b = 0; b < 20; ++b) {
        // Dividing by 19.5 starts the samples on the low border and stops them short of the high
        // one: s reaches about 5.92 of 6, t about 6.90 of 7.
        const double s = 3.0 + 3.0 * a / 19.5, t = 3.0 + 4.0 * b / 19.5;
        EXPECT_LT((bipar->EvalPoint(s, t) - raw.At(s, t, rational)).Norm(), 1e-9) << s << ' ' << t;
      }
    }
  }
}

TEST(SurfaceClamping, RefusesMissingData) {
  RawNet raw;
  // Rational with no weights. The null factory is not the cause of the refusal, since the test
  // above builds its surfaces with one.
  EXPECT_EQ(
      QelMakeNurbsSurfaceClamped(nullptr, nullptr, 4, 10, raw.knotsU.data(), 4, 11,
                                 raw.knotsV.data(), 1, 0, 6, 7, raw.poles.data(), nullptr, 1e-9),
      nullptr);
  EXPECT_EQ(MakeNurbsSurfaceClamped(4, 10, raw.knotsU.data(), 4, 11, raw.knotsV.data(), 0, 0, 6, 7,
                                    nullptr, nullptr, 1e-9),
            nullptr);
  EXPECT_EQ(MakeNurbsSurfaceClamped(4, 10, raw.knotsU.data(), 4, 11, raw.knotsV.data(), 0, 0, 0, 7,
                                    raw.poles.data(), nullptr, 1e-9),
            nullptr);
  // A zero weight is reported by a raised error, unlike the null results above.
  raw.weights[4] = 0.0;
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { raw.Clamp(nullptr, true); }));
}

using SurfaceClampingReplay = GeometryTest;

TEST_F(SurfaceClampingReplay, ReplaysAndRefusesInconsistentCounts) {
  RawNet raw;
  QelVyrReplayRecord::Start();
  raw.Clamp(factory, true);
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  QelVyrOutput silent;
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Same);
  EXPECT_EQ(QelReplay(records[0], silent, 2.0), QelReplayResult::Same);

  // The same record with one pole coordinate fewer: the count of item 17 no longer matches.
  RawNet shorter;
  QelVyrReplayRecord::Start();
  const std::unique_ptr<QelFrFNurbsBipar> kept(QelMakeNurbsSurfaceClamped(
      factory, nullptr, 4, 10, shorter.knotsU.data(), 4, 11, shorter.knotsV.data(), 1, 0, 6, 7,
      shorter.poles.data(), shorter.weights.data(), 1e-9));
  std::vector<QelVyrRecord> again = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(again.size(), 1u);
  // Find item 16, C = 126, and lower it by one, dropping one double after it.
  std::vector<std::uint8_t>& input = again[0].input;
  bool changed = false;
  // Steps byte by byte because the count may sit at any offset, hence memcpy too; the first match
  // ends the search.
  for (std::size_t at = 0; at + sizeof(int) <= input.size() && !changed; ++at) {
    int value = 0;
    std::memcpy(&value, &input[at], sizeof(int));
    if (value == 3 * 6 * 7) {
      value -= 1;
      std::memcpy(&input[at], &value, sizeof(int));
      // Removing the double along with lowering the count to 125 keeps the items that follow
      // readable, so what disagrees is the count and the 6 x 7 poles.
      input.erase(input.begin() + at + sizeof(int),
                  input.begin() + at + sizeof(int) + sizeof(double));
      changed = true;
    }
  }
  // Tells a count that was not found apart from an altered record that replays as Same.
  ASSERT_TRUE(changed);
  EXPECT_NE(QelReplay(again[0], silent), QelReplayResult::Same);
}

}  // namespace
}  // namespace galvorn
