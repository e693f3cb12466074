/*
 * Checks that clamping keeps the curves over their domain, that recorded clampings replay to the
 * same result, and that the replay streams read back what was written. RawCubics holds flat knots,
 * poles and weights and evaluates them by its own recurrence, so the expected points do not pass
 * through the tested code. The replay test records two clampings, replays them at two scales and
 * then alters the records. The stream tests read the objects in the order they were written, since
 * the bytes are consumed in sequence.
 */
#include <gmock/gmock.h>

#include <climits>
#include <cmath>
#include <memory>

#include "galvorn/core/clamping.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/platform/base/dictionary.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/replayer.h"
#include "support/functions.h"
#include "support/geometry_fixture.h"
#include "support/matchers.h"
#include "support/multiforms.h"

namespace galvorn {
namespace {

using namespace test;
using testing::ElementsAre;
using Doubles = std::vector<double>;
using CoreReplay = GeometryTest;

/// Two cubic forms on flat knots.
struct RawCubics {
  // A cubic on n flat knots has n - 4 poles: the 11 knots of kUnclamped give 7. The poles lie as
  // x, y, z, form 0 before form 1, which makes 42 numbers there. The weights stay between 0.8 and
  // 1.6, so none is zero or negative.
  explicit RawCubics(Doubles flat) : knots(std::move(flat)), poleCount(knots.size() - 4) {
    for (int i = 0; i < 2 * poleCount; ++i) {
      poles.insert(poles.end(), {2.0 * i, 3 * std::sin(1.3 * i), std::cos(0.7 * i * i)});
      weights.push_back(1.2 + 0.4 * std::sin(2.1 * i));
    }
  }

  std::unique_ptr<QelFrFNurbsMultiForm> Clamp(QelGeoFactory* factory, bool rational) const {
    return std::unique_ptr<QelFrFNurbsMultiForm>(
        QelMakeNurbsCurveClamped(factory, nullptr, 4, knots.size(), knots.data(), 3, rational, 0, 2,
                                 poleCount, poles.data(), weights.data(), 1e-9));
  }

  QelMathPoint Pole(int form, int i) const {
    return QelMathPoint(&poles[3 * (form * poleCount + i)]);
  }

  /// By the Cox-de Boor recurrence.
  double Basis(int i, int degree, double t) const {
    // The span is half open, so a parameter on an inner knot counts for one span and not for two.
    // On the very last knot all functions are zero, and At would divide zero by zero.
    if (degree == 0) return knots[i] <= t && t < knots[i + 1];
    const auto ramp = [&](int k) {
      const double width = knots[k + degree] - knots[k];
      // Repeated knots give a zero width. The ramp is then 0, and the factor made from it, 0 or 1
      // - 0, multiplies a lower function whose span is empty and which is therefore zero.
      return width > 0 ? (t - knots[k]) / width : 0;
    };
    return ramp(i) * Basis(i, degree - 1, t) + (1 - ramp(i + 1)) * Basis(i + 1, degree - 1, t);
  }

  QelMathPoint At(double t, int form, bool rational) const {
    QelMathPoint sum;
    double total = 0.0;
    for (int i = 0; i < poleCount; ++i) {
      const double share = Basis(i, 3, t) * (rational ? weights[form * poleCount + i] : 1);
      sum += Pole(form, i) * share;
      total += share;
    }
    return sum / total;
  }

  // Must stay declared before poleCount, whose initialiser reads the size of this member.
  Doubles knots;
  int poleCount;
  Doubles poles, weights;
};

// With 7 poles the cubic's domain runs from knot 3 to knot 7, counted from 0, which here also hold
// the values 3 and 7. No end knot is repeated, so clamping has to work out new end poles.
const Doubles kUnclamped = {0, 1, 2, 3, 4.5, 5, 6, 7, 8, 9.5, 10};

TEST(Clamping, KeepsTheCurvesOverTheirDomain) {
  const RawCubics raw(kUnclamped);
  for (const bool rational : {false, true}) {
    const auto clamped = raw.Clamp(nullptr, rational);
    EXPECT_EQ(clamped->GetKnotVector()->GetFirstKnot(), 3);
    EXPECT_EQ(clamped->GetKnotVector()->GetLastKnot(), 7);
    for (double t = 3; t < 7; t += 0.13) {
      for (const int form : {0, 1}) {
        EXPECT_THAT(clamped->EvalPoint(t, form + 1), IsNear(raw.At(t, form, rational), 1e-11));
      }
    }
  }
}

TEST(Clamping, MergesThePolesOfSurplusKnots) {
  // At degree 3 an end takes four equal knots and an inner joint three. Six zeros are two too
  // many, so three poles are averaged at 0; the four ones and the five twos have one too many
  // each, so two poles are averaged there. The 11 poles become 7.
  const RawCubics raw({0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2});
  const auto clamped = raw.Clamp(nullptr, false);
  ASSERT_EQ(*clamped->GetKnotVector(), Knots(3, {0, 1, 2}, {4, 3, 4}));
  const auto pole = [&](int i) { return raw.Pole(1, i); };
  EXPECT_THAT(clamped->EvalPoint(0, 2), IsNear((pole(0) + pole(1) + pole(2)) / 3, 1e-13));
  EXPECT_THAT(clamped->EvalPoint(1, 2), IsNear((pole(5) + pole(6)) / 2, 1e-13));
  EXPECT_THAT(clamped->EvalPoint(2, 2), IsNear((pole(9) + pole(10)) / 2, 1e-13));
}

TEST(Clamping, RefusesBadData) {
  RawCubics raw(kUnclamped);
  raw.weights[9] = 0;
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { raw.Clamp(nullptr, true); }));
  // Six poles would need 10 knots and 11 are given, so the answer is null and not an error.
  --raw.poleCount;
  EXPECT_EQ(raw.Clamp(nullptr, false), nullptr);
  EXPECT_EQ(RawCubics(Doubles(8, 1.0)).Clamp(nullptr, false), nullptr);

  // The order is 2, so a consistent row has two knots more than poles. Row 2 has an inner knot too
  // often and gives 1, row 3 starts on a simple knot and gives 2, row 4 has both kinds of defect
  // and gives 3. The negative verdicts are for 5 knots with 4 poles and for a domain from 1 to 1.
  const struct {
    Doubles knots;
    int poleCount, verdict;
  } cases[] = {{{0, 0, 1, 2, 2}, 3, 0},    {{0, 0, 1, 1, 2, 2}, 4, 1}, {{-1, 0, 1, 2, 2}, 3, 2},
               {{0, 0, 1, 1, 2, 3}, 4, 3}, {{0, 0, 1, 2, 2}, 4, -3},   {{0, 1, 1, 2}, 2, -11}};
  for (const auto& c : cases) {
    EXPECT_EQ(CheckKnotVectorData(2, c.knots.size(), c.knots.data(), c.poleCount, 1e-9), c.verdict);
  }
}

TEST_F(CoreReplay, ClampingReplaysAtAnyScaleAndNoticesAnotherResult) {
  RawCubics raw(kUnclamped);
  const ObjectCountCheck nothingLeft(factory);
  QelVyrReplayRecord::Start();
  raw.Clamp(nullptr, true);
  raw.Clamp(factory, false);
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 2u);

  QelVyrOutput silent;
  for (const QelVyrRecord& record : records) {
    EXPECT_EQ(QelReplay(record, silent), QelReplayResult::Same);
    EXPECT_EQ(QelReplay(record, silent, 2.0), QelReplayResult::Same);
  }
  // The first record now carries the result of the clamping without weights, while its input still
  // asks for the rational one.
  records[0].output = records[1].output;
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Different);

  // Whatever a byte becomes, the replay ends without reading outside its arrays.
  for (std::uint8_t& byte : records[1].input) {
    // The same exclusive or is applied again after the replay, so one byte at a time is wrong:
    // 0x05 becomes 0x84 and then 0x05 again.
    byte ^= 0x81;
    EXPECT_NO_THROW(QelReplay(records[1], silent));
    byte ^= 0x81;
  }
}

TEST(StreamFactory, IsFoundThroughTheDictionary) {
  const auto creator = QelRef<QelICreateInstance>::Adopt(
      QelDictionary::Create<QelICreateInstance>("QelFrFOpStreamFactory"));
  ASSERT_TRUE(creator);
  void* instance = nullptr;
  creator->CreateInstance(&instance);
  const auto factory = QelRef<QelBaseUnknown>::Adopt(static_cast<QelBaseUnknown*>(instance));
  const auto streams = factory->Query<QelIVyrStreamFactory>();
  QelListValQelString identifiers{"kept"};
  streams->GetAvailableOperators(identifiers);
  EXPECT_EQ(identifiers.Size(), 24);
  EXPECT_EQ(identifiers[2], QelString("QelSmoothCurve"));
  EXPECT_EQ(identifiers[24], QelString("QelFrFConversionServicesToSplines"));

  EXPECT_STREQ(factory->IsA(), "QelFrFOpStreamFactory");
  EXPECT_TRUE(factory->IsAKindOf("QelExtVyrReplay"));
  // Both calls hand out an array of their own, which the caller frees with delete[]. A null
  // operator name gets the same library name.
  char *first = nullptr, *second = nullptr;
  streams->GetSharedlibOfOperator("QelSmoothCurve", first);
  streams->GetSharedlibOfOperator(nullptr, second);
  EXPECT_STREQ(first, "QelGalvornOperators");
  EXPECT_STREQ(second, "QelGalvornOperators");
  EXPECT_NE(first, second);
  delete[] first;
  delete[] second;
}

TEST(StreamUtil, ReadsBackAtTheScaleOfTheReplay) {
  QelFrFNurbsMultiForm forms = WavyForms(UnevenCubicKnots(), 2, true);
  forms.SetLimits(2.5, 6);
  QelFrFNurbsBipar patch = WavyBipar(true);
  patch.SetLimitsV(0, 2);
  QelMathSetOfPointsNDWithVectors points(2);
  points.AddPoint(Doubles{1, 2}.data(), Doubles{3, 4}.data());
  const QelMathSetOfVectors vectors(&QelMathJ, 1);

  QelFrFStreamUtil util;
  QelVyrStream written;
  util.WriteFrFNurbsMultiForm(written, 0, nullptr);
  util.WriteFrFNurbsMultiForm(written, 0, &forms);
  util.WriteFrFNurbsBipar(written, 0, &patch);
  util.WriteSetOfPointsND(written, 0, &points);
  util.WriteSetOfVectors(written, 0, &vectors);
  util.WriteListOfDouble(written, {0.5, 7});
  util.WriteSoftwareConfiguration(written, GetVyrSoftwareConfiguration(120));

  QelVyrStream stream(written.GetBytes());
  // Lengths double on reading, and so do the parameters: the limits 2.5 and 6 become 5 and 12, and
  // the point at 8.6 is twice the written one at 4.3. Weights and plain lists of doubles keep
  // their values.
  util.ForceScaleRatio(2);
  const auto read = [&]<class T>(void (QelFrFStreamUtil::*reader)(QelVyrStream&, T*&) const) {
    T* object;
    (util.*reader)(stream, object);
    return std::unique_ptr<T>(object);
  };
  EXPECT_EQ(read(&QelFrFStreamUtil::ReadFrFNurbsMultiForm), nullptr);

  double low, high;
  const auto formsRead = read(&QelFrFStreamUtil::ReadFrFNurbsMultiForm);
  EXPECT_THAT(formsRead->EvalPoint(8.6, 2), IsNear(forms.EvalPoint(4.3, 2) * 2, 1e-12));
  EXPECT_EQ(formsRead->GetTolerance()->GetScale(), 2);
  formsRead->GetLimits(low, high);
  EXPECT_THAT((Doubles{low, high}), ElementsAre(5, 12));

  const auto patchRead = read(&QelFrFStreamUtil::ReadFrFNurbsBipar);
  EXPECT_EQ(patchRead->GetOneControlPoint(6, 3), patch.GetOneControlPoint(6, 3) * 2);
  EXPECT_EQ(patchRead->GetOneWeight(6, 3), patch.GetOneWeight(6, 3));
  EXPECT_FALSE(patchRead->IsLimitedU());
  patchRead->GetLimitsV(low, high);
  EXPECT_THAT((Doubles{low, high}), ElementsAre(0, 4));

  EXPECT_THAT(CoordsOf(*read(&QelFrFStreamUtil::ReadSetOfPointsND)), ElementsAre(2, 4));
  EXPECT_EQ(read(&QelFrFStreamUtil::ReadSetOfVectors)->GetVector(0), QelMathVector(0, 2, 0));
  QelRawColldouble list{9};
  util.ReadListOfDouble(stream, list);
  EXPECT_THAT(list, ElementsAre(0.5, 7));
  QelSoftwareConfiguration* configuration;
  util.ReadSoftwareConfiguration(stream, configuration);
  EXPECT_EQ(GetVyrLevel(configuration), 120);
}

TEST(StreamUtil, RefusesCountsAndMarkersThatCannotBeRight) {
  // Row 2 has negative counts whose product, 2, still matches the two points written, and row 3
  // has counts whose product overflows an int. Row 4 changes the marker by one, and row 5 puts a
  // knot vector of degree 3 beside two poles.
  const struct {
    int forms, poles, marker, degree;
    bool isRead;
  } cases[] = {{1, 2, 220362, 1, true},
               {-1, -2, 220362, 1, false},
               {INT_MAX, INT_MAX, 0, 1, false},
               {1, 2, 220363, 1, false},
               {1, 2, 220362, 3, false}};
  for (const auto& c : cases) {
    QelVyrStream written;
    written.WriteBoolean(true);
    for (const int value : {1, 3, c.forms, 0, 0, c.poles, 0}) written.WriteLong(value);
    written.WritePoint({1, 2, 3});
    written.WritePoint({4, 5, 6});
    written.WriteLong(c.marker);
    written.WriteKnotVector(QelKnotVector(c.degree));

    QelVyrStream stream(written.GetBytes());
    const QelReportCounter reports;
    QelFrFNurbsMultiForm* multiform;
    QelFrFStreamUtil().ReadFrFNurbsMultiForm(stream, multiform);
    EXPECT_EQ(multiform != nullptr, c.isRead);
    EXPECT_EQ(reports.GetCount(QelReportKind::kNull), c.isRead ? 0 : 1);
    delete multiform;
  }
}

}  // namespace
}  // namespace galvorn
