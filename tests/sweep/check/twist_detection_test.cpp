/*
 * Runs the twist detection on marched sections whose folding is known in closed form, and checks
 * its diagnostics, its recordings and its debug traces. Bend and Straight turn formulas into what
 * the detection reads: parameters, poles of all sections, and first and second derivatives of each
 * pole's path. The fixture supplies the moving frame and builds a detection from these by address,
 * so each test keeps the sections alive longer than the detection. A test then sets the modes,
 * calls Run, whose result is 0 on success, and reads the flags and the areas. The later tests
 * record a run and replay it, write input streams by hand and read printed tags back into
 * geometry.
 */
#include "galvorn/sweep/check/twist_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// The bend: seven sections of four poles in the radial planes of a quarter turn about the axis
/// through C = (4, -7, 2) along z, pole i at r_i = 10 - a + i (a + 6) / 3 from the axis, marched
/// by s = 10 theta. A pole with r_i < 0 lies past the axis, and its path runs backwards.
struct Bend {
  // Unevenly spaced, so that code which took the sections to be equidistant would get wrong paths
  // between them.
  static constexpr double kFractions[7] = {0, 0.11, 0.27, 0.4, 0.62, 0.8, 1};
  QelMathSetOfPointsND params{1}, newParams{1}, deriv{12}, deriv2{12};
  std::unique_ptr<QelFrFNurbsMultiForm> multiform;

  Bend(double a, bool rational) {
    const QelMathPoint center(4, -7, 2);
    // All weights are equal, so the rational bend has the same shape as the plain one and must
    // give the same diagnosis.
    const double weight = rational ? 2 : 1;
    // Stored pole after pole: pole i of form f at 7 i + f.
    std::vector<QelMathPoint> poles(28);
    std::vector<double> weights(28, weight);
    int f = 0;
    for (const double fraction : kFractions) {
      const double theta = fraction * M_PI / 2;
      const QelMathVector radial(std::cos(theta), std::sin(theta), 0);
      const QelMathVector along(-std::sin(theta), std::cos(theta), 0);
      std::vector<double> first, second;
      for (int i = 0; i < 4; ++i) {
        // For a = 5 the radii are 5, 8.67, 12.33 and 16, all in front of the axis. For a = 15 they
        // are -5, 2, 9 and 16: only pole 0 lies past it.
        const double r = 10 - a + i * (a + 6) / 3;
        poles[7 * i + f] = center + radial * r;
        // Derivatives are taken along s and not along theta. As s = 10 theta, each differentiation
        // divides by 10, which gives r / 10 along the turn and -r / 100 towards the axis. The
        // weight multiplies them because rational poles are marched as weighted points.
        const QelMathVector d1 = along * (r / 10) * weight;
        const QelMathVector d2 = radial * (-r / 100) * weight;
        for (int c = 0; c < 3; ++c) first.push_back(d1[c]);
        for (int c = 0; c < 3; ++c) second.push_back(d2[c]);
        // A rational pole has a fourth coordinate, its weight, which is constant here and
        // therefore has zero derivatives. A section then has 16 values instead of 12.
        if (rational) {
          first.push_back(0);
          second.push_back(0);
        }
      }
      params.AddPoint(10 * theta);
      newParams.AddPoint(10 * theta);
      // The sets start with dimension 12. In the rational case the first section replaces them by
      // sets of dimension 16, while they are still empty; from the second section on the sizes
      // agree and nothing is lost.
      if (deriv.GetDimension() != static_cast<int>(first.size())) {
        deriv = QelMathSetOfPointsND(static_cast<int>(first.size()));
        deriv2 = QelMathSetOfPointsND(static_cast<int>(second.size()));
      }
      deriv.AddPoint(first.data());
      deriv2.AddPoint(second.data());
      ++f;
    }
    // Marched rational sections carry their poles multiplied by the weights.
    if (rational) {
      // Done after the loop so that the derivatives above are computed from the true radii; their
      // own factor was applied there.
      for (QelMathPoint& p : poles) p = QelMathPoint((p - QelMathPoint()) * weight);
    }
    multiform = std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles.data(), rational ? 1 : 0,
                                                       QelKnotVector(3), 3, 7,
                                                       rational ? weights.data() : nullptr);
  }
};

/// Forms of four poles along a straight spine on x, from given poles and first derivatives (the
/// second ones zero), marched by x.
struct Straight {
  QelMathSetOfPointsND params{1}, newParams{1}, deriv{12}, deriv2{12};
  std::unique_ptr<QelFrFNurbsMultiForm> multiform;

  Straight(const std::vector<std::vector<QelMathPoint>>& forms,
           const std::vector<std::vector<QelMathVector>>& derivatives) {
    const int count = static_cast<int>(forms.size());
    std::vector<QelMathPoint> poles(4 * count);
    for (int f = 0; f < count; ++f) {
      std::vector<double> first, second(12, 0.0);
      for (int i = 0; i < 4; ++i) {
        // The multiform wants all sections of pole 0 first, then those of pole 1, and so on. With
        // 4 sections, pole 2 of section 1 goes to place 4 * 2 + 1 = 9.
        poles[count * i + f] = forms[f][i];
        for (int c = 0; c < 3; ++c) first.push_back(derivatives[f][i][c]);
      }
      // The marching parameter is read from the first pole alone, so all poles of a section need
      // the same x, and the given derivatives have to be taken along x.
      params.AddPoint(forms[f][0][0]);
      newParams.AddPoint(forms[f][0][0]);
      deriv.AddPoint(first.data());
      deriv2.AddPoint(second.data());
    }
    multiform = std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles.data(), 0, QelKnotVector(3),
                                                       3, count);
  }
};

class TwistDetectionTest : public GeometryTest {
 protected:
  void SetUp() override {
    // The spine is a quarter circle of radius 10 about the centre used by Bend, so its arc length
    // is the s by which the bend's sections are marched, from 0 to 5 pi.
    QelCircle* arc = factory->CreateCircle(
        10, QelMathPlane(QelMathPoint(4, -7, 2), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)), 0,
        M_PI / 2);
    spine = QelChainRef::Adopt(CreateCompositeCurve(arc));
    frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    const QelMathInterval domain(0, 1);
    const int curves[1] = {0};
    // One domain, [0, 1], from curve 0 to curve 0. The frame needs a domain that is also the
    // current one; without it Run returns 1, as the test of unusable inputs shows.
    frame->SetDomains(&domain, 1, curves, curves);
    frame->SetCurrentDomain(0);
  }
  // The frame was made on the chain held by spine. It goes here, while that member still holds the
  // chain.
  void TearDown() override { Remove(frame); }

  /// An orthogonal frame on the segment of x from x0 to x1, through (x0, y, z).
  QelFrFMovingFrame* StraightFrame(double x0, double x1, double y, double z) {
    // The member keeps the chain alive under the returned frame. A second call would replace the
    // chain, so a test asks for one frame only and removes it at its end.
    straightSpine = QelChainRef::Adopt(
        CreateCompositeCurve(factory->CreateLine(QelMathPoint(x0, y, z), QelMathPoint(x1, y, z))));
    QelFrFMovingFrame* made = CreateOrthoMovingFrame(owner, straightSpine.Get(), 1);
    const QelMathInterval domain(0, 1);
    const int curves[1] = {0};
    made->SetDomains(&domain, 1, curves, curves);
    made->SetCurrentDomain(0);
    return made;
  }
  template <class Forms>
  std::unique_ptr<QelTwistDetectionOnSweep> Detection(Forms& forms, QelFrFMovingFrame* on) {
    // The detection gets addresses of the members of forms and not copies made here, so a test
    // that wants other derivatives changes the set before it calls this.
    auto detection = std::make_unique<QelTwistDetectionOnSweep>(
        factory, &forms.params, &forms.newParams, forms.multiform.get(), &forms.deriv,
        &forms.deriv2);
    detection->SetMovingFrame(on);
    detection->SetSoftwareConfiguration(config);
    return detection;
  }

  std::unique_ptr<QelTwistDetectionOnSweep> Detection(Bend& bend, int level) {
    auto detection = std::make_unique<QelTwistDetectionOnSweep>(
        factory, &bend.params, &bend.newParams, bend.multiform.get(), &bend.deriv, &bend.deriv2);
    detection->SetMovingFrame(frame);
    detection->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    return detection;
  }

  QelFrFObject owner{factory, config};
  QelChainRef spine, straightSpine;
  QelFrFMovingFrame* frame = nullptr;
  // The last level below the one that changes the detection, used to run both branches. For plain
  // sections the tests expect the same diagnosis from both.
  const int kFormer = QelVyrVersionLevel_Sweep_TwistDetectionWhenRational - 1;
};

TEST_F(TwistDetectionTest, TheBendFoldsOnlyWhenAPoleLiesPastTheAxis) {
  struct Case {
    double a;
    bool rational;
    int level;
    bool twisted;
  };
  for (const Case c : {Case{5, false, GetKqfVyrLevel(), false}, Case{5, false, kFormer, false},
                       Case{15, false, GetKqfVyrLevel(), true}, Case{15, false, kFormer, true},
                       Case{15, true, GetKqfVyrLevel(), true}}) {
    const std::string what =
        std::to_string(c.a) + (c.rational ? " rational " : " ") + std::to_string(c.level);
    Bend bend(c.a, c.rational);
    // A folding bend leaves one object in the factory, the twisted surface. The count is declared
    // before the detection and so compared after its end, which shows that the surface outlives
    // the detection.
    const ObjectCountCheck count(factory, c.twisted ? 1 : 0);
    const auto detection = Detection(bend, c.level);
    ASSERT_EQ(detection->Run(), 0) << what;
    EXPECT_EQ(detection->IsTwisted(), c.twisted ? 1 : 0) << what;
    EXPECT_EQ(detection->IsWrapped(), 0) << what;
    EXPECT_EQ(detection->IsTooSharp(), 0) << what;
    EXPECT_EQ(detection->IsTurningBack(), 0) << what;
    QelNurbsSurface* surface = detection->GetTwistedSurf();
    EXPECT_EQ(surface != nullptr, c.twisted) << what;
    // The value 9 is no section or pole of these sections, so a result that was not written cannot
    // pass for a real one.
    int domain[2] = {9, 9}, pole = 9;
    detection->GetInfoOnTwist(domain, pole);
    if (c.twisted) {
      // Pole 0 runs backwards over the whole bend, so the scan already meets the fold between the
      // first two sections and reports that pair.
      EXPECT_EQ(domain[0], 0) << what;
      EXPECT_EQ(domain[1], 1) << what;
      EXPECT_EQ(pole, 0) << what;
    }
    int areas = -1;
    double *mappedStart = nullptr, *mappedEnd = nullptr, *start = nullptr, *end = nullptr;
    // Without the untwist mode there is no list of areas: the count is 0 and no arrays are
    // allocated, so there is nothing to delete.
    detection->GetInfoForUnTwist(areas, mappedStart, mappedEnd, start, end);
    EXPECT_EQ(areas, 0) << what;
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(detection->Run(), 0) << "a second run changes nothing";
  }
}

TEST_F(TwistDetectionTest, UntwistWrapAndTurnBackModes) {
  {
    Bend bend(15, false);
    const auto detection = Detection(bend, GetKqfVyrLevel());
    detection->SetUnTwistMode(1);
    ASSERT_EQ(detection->Run(), 0);
    EXPECT_EQ(detection->IsTwisted(), 1);
    int areas = 0;
    double *mappedStart = nullptr, *mappedEnd = nullptr, *start = nullptr, *end = nullptr;
    detection->GetInfoForUnTwist(areas, mappedStart, mappedEnd, start, end);
    ASSERT_EQ(areas, 1);
    EXPECT_NEAR(start[0], 0, 1e-9);
    // Pole 0 runs backwards everywhere, so the area is the whole march, s from 0 to 10 * pi / 2 =
    // 15.7. The mapped limits give the same area on the frame's domain, from 0 to 1.
    EXPECT_NEAR(end[0], 5 * M_PI, 1e-9);
    EXPECT_NEAR(mappedStart[0], 0, 1e-9);
    EXPECT_NEAR(mappedEnd[0], 1, 1e-9);
    // The arrays are allocated for the caller, who has to delete each of them.
    delete[] mappedStart;
    delete[] mappedEnd;
    delete[] start;
    delete[] end;
  }
  {
    Bend bend(15, false);
    const ObjectCountCheck count(factory);
    const auto detection = Detection(bend, GetKqfVyrLevel());
    // In this mode the fold shows in the turning-back flag alone. No surface is built, and the
    // count above confirms that the factory ends as it began.
    detection->SetCheckOnlyTurnBack(1);
    ASSERT_EQ(detection->Run(), 0);
    EXPECT_EQ(detection->IsTurningBack(), 1);
    EXPECT_EQ(detection->GetTwistedSurf(), nullptr);
  }
  {
    Bend bend(15, false);
    const ObjectCountCheck count(factory);
    const auto detection = Detection(bend, GetKqfVyrLevel());
    // The wrap mode also finds the fold, but describes it by areas and leaves no twisted surface
    // in the factory.
    detection->SetWrapMode(1);
    ASSERT_EQ(detection->Run(), 0);
    EXPECT_EQ(detection->IsTwisted(), 1);
    EXPECT_EQ(detection->GetTwistedSurf(), nullptr);
    int areas = 0;
    double *mappedStart = nullptr, *mappedEnd = nullptr, *start = nullptr, *end = nullptr;
    int* types = nullptr;
    detection->GetInfoOnWrap(areas, mappedStart, mappedEnd, start, end, types);
    ASSERT_EQ(areas, 1);
    // The wrap query gives a type for each area beside the four limits, a fifth array that the
    // caller has to delete.
    EXPECT_EQ(types[0], 0);
    EXPECT_NEAR(start[0], 0, 1e-9);
    EXPECT_NEAR(end[0], 5 * M_PI, 1e-9);
    delete[] mappedStart;
    delete[] mappedEnd;
    delete[] start;
    delete[] end;
    delete[] types;
  }
}

TEST_F(TwistDetectionTest, AReversedSectionIsFoundByTheProfileCoherence) {
  // Sections at x = 3, 10, 19, 33 from y = -4 to y = 6, the third reversed; each pole's path
  // between the second and the third runs straight.
  QelFrFMovingFrame* straight = StraightFrame(3, 33, 1, 2);
  for (const bool reversed : {true, false}) {
    std::vector<std::vector<QelMathPoint>> forms;
    for (const double x : {3.0, 10.0, 19.0, 33.0}) {
      std::vector<QelMathPoint> poles;
      for (int i = 0; i < 4; ++i) {
        // The spine runs at y = 1, the middle of the section, so the reversal is a half turn about
        // the spine. The comparison with 19.0 is exact because x comes from the same literal.
        const double y = reversed && x == 19.0 ? 6 - 10.0 * i / 3 : -4 + 10.0 * i / 3;
        poles.emplace_back(x, y, 2);
      }
      forms.push_back(poles);
    }
    std::vector<std::vector<QelMathVector>> derivatives(4, std::vector<QelMathVector>(4));
    for (int f = 0; f < 4; ++f) {
      for (int i = 0; i < 4; ++i) {
        // The slope of the straight path over the 9 from x = 10 to x = 19: for the reversed
        // section 10 / 9 at pole 0 and -10 / 9 at pole 3. All poles then meet at y = 1 halfway,
        // yet each still advances in x, so no pole turns back.
        const double dy = f == 1 || f == 2 ? (forms[2][i][1] - forms[1][i][1]) / 9 : 0.0;
        derivatives[f][i] = QelMathVector(1, dy, 0);
      }
    }
    Straight sections(forms, derivatives);
    const auto detection = Detection(sections, straight);
    ASSERT_EQ(detection->Run(), 0);
    EXPECT_EQ(detection->IsTwisted(), reversed ? 1 : 0) << reversed;
    if (reversed) {
      int domain[2] = {9, 9}, pole = 9;
      detection->GetInfoOnTwist(domain, pole);
      // The section is reversed again between the third and the fourth, but the first pair that
      // fails is the one reported.
      EXPECT_EQ(domain[0], 1);
      EXPECT_EQ(domain[1], 2);
    }
  }
  Remove(straight);
}

TEST_F(TwistDetectionTest, ASectionClosingToAPointIsSharpOnlyWhenItsPolesArriveAlongOneLine) {
  // A cylinder of radius 3 about x that closes at x = 30: into a cone when the last poles arrive
  // along different directions, into a needle when they all arrive along the axis. The first
  // forms' derivatives all run along the axis, so reading them for the last form would call the
  // cone sharp too.
  QelFrFMovingFrame* straight = StraightFrame(0, 30, 0, 0);
  for (const bool needle : {false, true}) {
    std::vector<std::vector<QelMathPoint>> forms;
    std::vector<std::vector<QelMathVector>> derivatives;
    for (const double x : {0.0, 10.0, 20.0, 30.0}) {
      std::vector<QelMathPoint> poles;
      std::vector<QelMathVector> speeds;
      for (int i = 0; i < 4; ++i) {
        const double phi = i * M_PI / 3;
        // The poles stand at 0, 60, 120 and 180 degrees around the axis, so their radial
        // directions differ from one another.
        const QelMathVector radial(0, 3 * std::cos(phi), 3 * std::sin(phi));
        poles.push_back(x == 30.0 ? QelMathPoint(30, 0, 0) : QelMathPoint(x, 0, 0) + radial);
        // At the tip the poles coincide and only their speeds tell the two shapes apart. In the
        // cone each pole closes its radius of 3 over the last 10 of x, a slope of 0.3 towards the
        // axis. In the needle all speeds are (1, 0, 0).
        speeds.push_back(x == 30.0 && !needle ? QelMathVector(1, 0, 0) - radial / 10
                                              : QelMathVector(1, 0, 0));
      }
      forms.push_back(poles);
      derivatives.push_back(speeds);
    }
    Straight sections(forms, derivatives);
    const auto detection = Detection(sections, straight);
    ASSERT_EQ(detection->Run(), 0);
    EXPECT_EQ(detection->IsTooSharp(), needle ? 1 : 0) << needle;
  }
  Remove(straight);
}

TEST_F(TwistDetectionTest, RecordedRunsReplayAsTheyRan) {
  // Records one run of the bend in untwist mode and returns its record. Start and Stop enclose
  // nothing but Run, so exactly one record is expected. If there is none, an empty record is
  // returned instead of indexing an empty list, and the test goes on with the failure noted.
  const auto record = [&](double a, const QelRawCollint* discontinuities) {
    Bend bend(a, false);
    const auto detection = Detection(bend, GetKqfVyrLevel());
    detection->SetUnTwistMode(1);
    if (discontinuities) detection->SetDiscontinuity(*discontinuities);
    QelVyrReplayRecord::Start();
    detection->Run();
    const QelVyrRecording recording = QelVyrReplayRecord::Stop();
    EXPECT_EQ(recording.failedCount, 0);
    std::vector<QelVyrRecord> records = recording.records;
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? QelVyrRecord() : records[0];
  };
  const QelTraceCapture trace;
  const QelVyrRecord twisted = record(15, nullptr);
  EXPECT_EQ(twisted.operatorId, QelString("QelTwistDetectionOnSweep"));
  QelVyrOutput silent;
  EXPECT_EQ(QelReplay(twisted, silent), QelReplayResult::Same);

  // The output of a sound run does not match the twisted one.
  QelVyrRecord mixed = twisted;
  // The input of the folding bend now stands beside the output of the sound one. The replay runs
  // the input again, finds a twist that the recorded output lacks, and has to say so.
  mixed.output = record(5, nullptr).output;
  std::ostringstream text;
  QelVyrOutput out(&text);
  EXPECT_EQ(QelReplay(mixed, out), QelReplayResult::Different);
  EXPECT_NE(text.str().find(" Set comparison diag to 1 Reason: Twist"), std::string::npos);

  // At twice the scale the diagnostics and the areas on the frame are the same.
  {
    QelVyrReplayer replayer(twisted, 2.0);
    auto* scaled = dynamic_cast<QelTwistDetectionOnSweep*>(replayer.Load());
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->Run(), 0);
    EXPECT_EQ(scaled->IsTwisted(), 1);
    int areas = 0;
    double *mappedStart = nullptr, *mappedEnd = nullptr, *start = nullptr, *end = nullptr;
    scaled->GetInfoForUnTwist(areas, mappedStart, mappedEnd, start, end);
    ASSERT_EQ(areas, 1);
    EXPECT_NEAR(mappedStart[0], 0, 1e-9);
    EXPECT_NEAR(mappedEnd[0], 1, 1e-9);
    // Lengths along the march double with the scale, from 5 pi to 10 pi, while the limits mapped
    // to the frame's domain stay 0 and 1.
    EXPECT_NEAR(end[0], 10 * M_PI, 1e-9);
    delete[] mappedStart;
    delete[] mappedEnd;
    delete[] start;
    delete[] end;
  }

  // A pair listed as discontinuous is skipped on replay as in the run.
  QelRawCollint pairs;
  pairs.Append(1);
  const QelVyrRecord skipping = record(15, &pairs);
  EXPECT_EQ(QelReplay(skipping, silent), QelReplayResult::Same);

  // A run that had no second derivatives to test with loads and replays as it ran.
  Bend bend(15, false);
  // The null second derivatives make Run return 1. The run is recorded all the same, and the
  // record has to keep the fact that this input was null.
  QelTwistDetectionOnSweep lacking(factory, &bend.params, &bend.newParams, bend.multiform.get(),
                                   &bend.deriv, nullptr);
  lacking.SetMovingFrame(frame);
  lacking.SetSoftwareConfiguration(config);
  QelVyrReplayRecord::Start();
  EXPECT_EQ(lacking.Run(), 1);
  const QelVyrRecording recording = QelVyrReplayRecord::Stop();
  ASSERT_EQ(recording.records.size(), 1u);
  {
    QelVyrReplayer replayer(recording.records[0], 1.0);
    auto* loaded = dynamic_cast<QelTwistDetectionOnSweep*>(replayer.Load());
    ASSERT_NE(loaded, nullptr);
    // The point that told the loader its factory has left it again (the tags of a replay factory
    // do not start at 1, hence the wide scan).
    const QelGeoFactory* replayed = loaded->GetFactory();
    int points = 0;
    // A tag without an object, or with an object of another type, leaves the cast null and is not
    // counted.
    for (unsigned tag = 1; tag <= 100000u; ++tag)
      if (dynamic_cast<const QelCartesianPoint*>(replayed->FindObjectFromTag(tag))) ++points;
    EXPECT_EQ(points, 0);
    EXPECT_EQ(loaded->Run(), 1);
    EXPECT_EQ(loaded->IsTwisted(), 0);
  }
  EXPECT_EQ(QelReplay(recording.records[0], silent), QelReplayResult::Same);
}

TEST_F(TwistDetectionTest, OlderRecordsLoadInTheirOwnLayouts) {
  // The bend folding at a = 15, written as records of the former versions: version 1 has no
  // configuration item, versions 2 and 3 write theirs plainly and version 4 as the replay does,
  // versions 1 and 2 carry the multiform before the frame, and none carries the list of
  // discontinuous pairs.
  Bend bend(15, false);
  QelVyrReplayRecord::Start();
  // This run only supplies a record of the right operator. Its input bytes are replaced below for
  // each layout.
  Detection(bend, GetKqfVyrLevel())->Run();
  const QelVyrRecording recording = QelVyrReplayRecord::Stop();
  ASSERT_EQ(recording.records.size(), 1u);
  const short level = GetKqfVyrLevel();
  const QelTraceCapture trace;
  for (const short version : {1, 2, 3, 4}) {
    SCOPED_TRACE(version);
    QelVyrStream stream;
    QelFrFStreamUtil util;
    const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
    // The items have no names in the stream, so the order and type of the writes are the layout
    // itself. One write too many or too few would shift all that the loader reads after it.
    stream.WriteShort(version);
    stream.WriteLong(level);
    if (version >= 2) stream.WriteLong(1);
    if (version == 2 || version == 3) stream.WriteConfig(GetVyrSoftwareConfiguration(level));
    if (version == 4) QelExtVyrReplay::StreamConfig(GetVyrSoftwareConfiguration(level), stream);
    stream.WriteLong(1);  // untwist mode
    stream.WriteLong(0);  // no wrap
    stream.WriteLong(0);  // not only the turn back
    stream.WriteBoolean(false);
    stream.WriteLong(0);
    stream.WriteDouble(0.01);
    for (QelMathSetOfPointsND* set : {&bend.params, &bend.newParams, &bend.deriv, &bend.deriv2})
      util.WriteSetOfPointsND(stream, version, set);
    if (version <= 2) util.WriteFrFNurbsMultiForm(stream, version, bend.multiform.get());
    util.WriteMovingFrame(stream, version, frame);
    if (version >= 3) util.WriteFrFNurbsMultiForm(stream, version, bend.multiform.get());
    stream.WriteLong(1);
    // The point is needed only while the geometry block is being written and is removed right
    // afterwards, so the passes do not pile up points in the test's factory.
    const QelGeometry* point = factory->CreateCartesianPoint(QelMathPoint(4, -7, 2));
    stream.WriteGeometryBlock(std::span<const QelGeometry* const>(&point, 1), "InputGeometry");
    factory->Remove(point);
    stream.CloseWriteStreamHeader(header);

    QelVyrRecord record = recording.records[0];
    record.input = stream.GetBytes();
    QelVyrReplayer replayer(record, 1.0);
    auto* loaded = dynamic_cast<QelTwistDetectionOnSweep*>(replayer.Load());
    ASSERT_NE(loaded, nullptr);
    // For version 1 the level can only come from the plain number written after the version, since
    // that layout holds no configuration.
    EXPECT_EQ(GetVyrLevel(loaded->GetSoftwareConfiguration()), level);
    EXPECT_EQ(loaded->Run(), 0);
    EXPECT_EQ(loaded->IsTwisted(), 1);
    int areas = 0;
    double *mappedStart = nullptr, *mappedEnd = nullptr, *start = nullptr, *end = nullptr;
    loaded->GetInfoForUnTwist(areas, mappedStart, mappedEnd, start, end);
    ASSERT_EQ(areas, 1) << "the untwist mode was read";
    // The last limit depends on the parameters, the multiform and the frame together, so it would
    // not come out as 5 pi if the two swapped items had been read in the wrong order.
    EXPECT_NEAR(end[0], 5 * M_PI, 1e-9);
    delete[] mappedStart;
    delete[] mappedEnd;
    delete[] start;
    delete[] end;
  }
}

TEST_F(TwistDetectionTest, ASectionShrinkingThroughTheSpineFoldsWhereARigidTurnDoesNot) {
  // Along x from 0 to 30, s = x / 30, the section's pole i lies at r_i = i + 1 from the spine.
  // Shrinking: pole i at (x, r_i (1 - 2 s), 0); the surface is the plane z = 0 with normal
  // 30 (1 - 2 s) z, which flips at x = 15, between the forms at 7 and 16. Turning: pole i at
  // (x, r_i cos phi, r_i sin phi), phi = pi s / 2, a helicoid whose normal never vanishes.
  QelFrFMovingFrame* straight = StraightFrame(0, 30, 0, 0);
  // The shrinking factor 1 - 2 s is 1, 0.53, -0.07 and -1 at these sections. The sign changes
  // between the second and the third, so the reported pair has to be 1 and 2.
  const double xs[4] = {0, 7, 16, 30};
  for (const bool shrinking : {true, false}) {
    std::vector<std::vector<QelMathPoint>> forms(4);
    std::vector<std::vector<QelMathVector>> first(4), second(4);
    for (int f = 0; f < 4; ++f) {
      // w is the turning speed along x, so each derivative of the helicoid brings a factor w: r w
      // for the first, r w * w for the second. The angle reaches a quarter turn at x = 30.
      const double s = xs[f] / 30, w = M_PI / 60, phi = w * xs[f];
      for (int i = 0; i < 4; ++i) {
        const double r = i + 1;
        if (shrinking) {
          forms[f].emplace_back(xs[f], r * (1 - 2 * s), 0);
          first[f].emplace_back(1, -2 * r / 30, 0);
          second[f].emplace_back(0, 0, 0);
        } else {
          forms[f].emplace_back(xs[f], r * std::cos(phi), r * std::sin(phi));
          first[f].emplace_back(1, -r * w * std::sin(phi), r * w * std::cos(phi));
          second[f].emplace_back(0, -r * w * w * std::cos(phi), -r * w * w * std::sin(phi));
        }
      }
    }
    Straight sections(forms, first);
    // Straight filled this set with zeros, which are right for the shrinking section but not for
    // the turning one. The set is replaced before a detection is made on it.
    sections.deriv2 = QelMathSetOfPointsND(12);
    for (int f = 0; f < 4; ++f) {
      double values[12];
      for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) values[3 * i + c] = second[f][i][c];
      sections.deriv2.AddPoint(values);
    }
    for (const int level : {static_cast<int>(GetKqfVyrLevel()), kFormer}) {
      auto detection = Detection(sections, straight);
      detection->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      ASSERT_EQ(detection->Run(), 0);
      const std::string what = (shrinking ? "shrinking " : "turning ") + std::to_string(level);
      EXPECT_EQ(detection->IsTwisted(), shrinking ? 1 : 0) << what;
      EXPECT_EQ(detection->IsTooSharp(), 0) << what;
      if (shrinking) {
        int domain[2] = {9, 9}, pole = 9;
        detection->GetInfoOnTwist(domain, pole);
        EXPECT_EQ(domain[0], 1) << what;
        EXPECT_EQ(domain[1], 2) << what;
        EXPECT_NE(detection->GetTwistedSurf(), nullptr) << what;
      }
    }
  }
  Remove(straight);
}

TEST_F(TwistDetectionTest, InputsThatAllowNoRun) {
  Bend bend(15, false);
  // A single value where the bend has seven sections. The sets declared here are likewise unusable
  // in one respect or another, while the bend itself stays valid.
  QelMathSetOfPointsND shortParams(1);
  shortParams.AddPoint(0.0);
  QelMathSetOfPointsND wrongDerivatives(9);
  // Seven values ending at 0, and derivatives of the right size for one form fewer.
  QelMathSetOfPointsND endingAtZero(1), oneShort(12);
  // Gives 1, 2, 3, 4, 5, 6, 0. The count is right, so it is the last value that makes Run refuse.
  for (int f = 0; f < 7; ++f) endingAtZero.AddPoint(f == 6 ? 0.0 : f + 1.0);
  for (int f = 0; f < 6; ++f) oneShort.AddPoint(bend.deriv.GetPoint(f));
  struct Case {
    const char* what;
    QelMathSetOfPointsND* params;
    QelMathSetOfPointsND* deriv;
    bool withFrame;
  };
  for (const Case c : {Case{"no frame", &bend.params, &bend.deriv, false},
                       Case{"too few values", &shortParams, &bend.deriv, true},
                       Case{"derivatives of another size", &bend.params, &wrongDerivatives, true},
                       Case{"no parameters", nullptr, &bend.deriv, true},
                       Case{"last marching parameter 0", &endingAtZero, &bend.deriv, true},
                       Case{"derivatives for fewer forms", &bend.params, &oneShort, true}}) {
    QelTwistDetectionOnSweep detection(factory, c.params, &bend.newParams, bend.multiform.get(),
                                       c.deriv, &bend.deriv2);
    if (c.withFrame) detection.SetMovingFrame(frame);
    detection.SetSoftwareConfiguration(config);
    EXPECT_EQ(detection.Run(), 1) << c.what;
    EXPECT_EQ(detection.IsTwisted(), 0) << c.what;
    // A further call returns 0 even though the first one refused the input, as it also does after
    // a good run. Only the result of the first call tells whether the detection took place.
    EXPECT_EQ(detection.Run(), 0) << c.what;
  }
  // A frame without a current domain interval: the scan cannot start.
  frame->SetDomains(nullptr, 0, nullptr, nullptr);
  const auto detection = Detection(bend, GetKqfVyrLevel());
  EXPECT_EQ(detection->Run(), 1);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// Reaches the debug aids and the clean-up, which the scans use.
class ExposedDetection : public QelTwistDetectionOnSweep {
 public:
  using QelTwistDetectionOnSweep::NettoyageDetection;
  using QelTwistDetectionOnSweep::QelTwistDetectionOnSweep;
  using QelTwistDetectionOnSweep::VisuForm;
};

/// A quintic that counts its deaths.
struct CountedQuintic : QelMathQuinticX {
  explicit CountedQuintic(int* deaths) : _Deaths(deaths) {}
  // The clean-up deletes through the base class, so the count has to sit in the virtual
  // destructor. The counter is held by address and must outlive the object.
  ~CountedQuintic() override { ++*_Deaths; }
  int* _Deaths;
};

/// Turns both traces on while it lives.
struct TracesOn {
  // The switches are static and so hold for every detection in the program. Turning them off in
  // the destructor also covers a test that leaves early on a failed assertion; otherwise the tests
  // after it would print and leave geometry behind.
  TracesOn() {
    QelTwistDetectionOnSweep::SetFormTrace(true);
    QelTwistDetectionOnSweep::SetQuinticTrace(true);
  }
  ~TracesOn() {
    QelTwistDetectionOnSweep::SetFormTrace(false);
    QelTwistDetectionOnSweep::SetQuinticTrace(false);
  }
};

/// The tags printed after `label`, in order.
std::vector<unsigned> TagsAfter(const std::string& text, const std::string& label) {
  std::vector<unsigned> tags;
  for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
    // Reads the digits that directly follow the label and stops at the first other character. The
    // label has to be followed by a number, otherwise the conversion throws.
    tags.push_back(static_cast<unsigned>(std::stoul(text.substr(at + label.size()))));
  }
  return tags;
}

QelMathPoint Start(const QelCurve& curve) { return curve.EvalPoint(curve.GetLimits().GetLow()); }
QelMathPoint End(const QelCurve& curve) { return curve.EvalPoint(curve.GetLimits().GetHigh()); }

}  // namespace

TEST_F(TwistDetectionTest, DebugTracesLeaveTaggedGeometryOnlyWhileSwitchedOn) {
  // Four untwisted sections at uneven x; the pole paths bend in y, so the quintics are not lines.
  QelFrFMovingFrame* straight = StraightFrame(3, 33, 1, 2);
  const double xs[4] = {3, 10, 19, 33};
  std::vector<std::vector<QelMathPoint>> forms(4);
  std::vector<std::vector<QelMathVector>> derivatives(4);
  for (int f = 0; f < 4; ++f) {
    for (int i = 0; i < 4; ++i) {
      forms[f].emplace_back(xs[f], -4 + 10.0 * i / 3 + 0.1 * f, 2);
      // Sections drift by 0.1 in y from one to the next while the derivatives differ from pole to
      // pole, so a path built with the wrong pole's or section's derivative misses the expected
      // middle.
      derivatives[f].emplace_back(1, 0.04 * i - 0.03 * f, 0);
    }
  }
  ASSERT_FALSE(QelTwistDetectionOnSweep::IsFormTraceOn());
  ASSERT_FALSE(QelTwistDetectionOnSweep::IsQuinticTraceOn());
  for (const int level : {kFormer, int{QelVyrVersionLevel_Sweep_TwistDetectionWhenRational}}) {
    Straight sections(forms, derivatives);
    {
      // With the switches off the run must print no tag and leave the number of objects unchanged.
      // This capture ends with the block, before the traces are turned on and captured anew.
      const int before = factory->GetNumberOfObjects();
      const QelTraceCapture trace;
      ASSERT_EQ(Detection(sections, straight)->Run(), 0);
      EXPECT_EQ(trace.GetText().find("tag"), std::string::npos) << level;
      EXPECT_EQ(factory->GetNumberOfObjects(), before) << level;
    }
    const TracesOn on;
    const QelTraceCapture trace;
    auto detection = Detection(sections, straight);
    detection->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    ASSERT_EQ(detection->Run(), 0);
    ASSERT_EQ(detection->IsTwisted(), 0);
    const std::string text = trace.GetText();
    const std::vector<unsigned> quintics = TagsAfter(text, "tagQuintiquePseudoForm = ");
    const std::vector<unsigned> pseudos = TagsAfter(text, " PseudoForm->tag() = ");
    ASSERT_FALSE(pseudos.empty()) << level << text;
    // Each mid-section comes with one quintic for each of the four poles, so the quintics of
    // mid-section p begin at place 4 * p.
    ASSERT_EQ(quintics.size(), 4 * pseudos.size()) << level;
    // Each mid-section is followed by the form closing its pair.
    for (size_t p = 0; p < pseudos.size(); ++p) {
      const size_t at = text.find(" _Forms[", text.find(std::to_string(pseudos[p])));
      ASSERT_NE(at, std::string::npos);
      // The label has 8 characters, so the section's index starts 8 places further on. The tag is
      // read after the next equals sign.
      const int k = std::stoi(text.substr(at + 8));
      const unsigned formTag =
          static_cast<unsigned>(std::stoul(text.substr(text.find("= ", at) + 2)));
      const auto* form = QelCast<QelCurve>(factory->FindObjectFromTag(formTag));
      ASSERT_NE(form, nullptr);
      EXPECT_LT(Start(*form).DistanceTo(forms[k][0]), 1e-9);
      EXPECT_LT(End(*form).DistanceTo(forms[k][3]), 1e-9);
      // The quintic of pole j joins it on form k - 1 to form k, with the marched derivatives.
      const double h = xs[k] - xs[k - 1];
      QelMathPoint firstMiddle;
      for (int j = 0; j < 4; ++j) {
        const auto* path = QelCast<QelCurve>(factory->FindObjectFromTag(quintics[4 * p + j]));
        ASSERT_NE(path, nullptr);
        EXPECT_LT(Start(*path).DistanceTo(forms[k - 1][j]), 1e-9);
        EXPECT_LT(End(*path).DistanceTo(forms[k][j]), 1e-9);
        const QelMathPoint middle =
            QelMathEvalHermiteQuintic(forms[k - 1][j], derivatives[k - 1][j] * h, QelMathVector(),
                                      forms[k][j], derivatives[k][j] * h, QelMathVector(), 0.5);
        EXPECT_LT(path->EvalPoint(QelCrvParam(0.5, path->GetLimits())).DistanceTo(middle), 1e-9);
        if (j == 0) firstMiddle = middle;
      }
      const auto* pseudo = QelCast<QelCurve>(factory->FindObjectFromTag(pseudos[p]));
      ASSERT_NE(pseudo, nullptr);
      // The mid-section is built from the points halfway along the quintics, so it has to start
      // where the path of pole 0 has its middle.
      EXPECT_LT(Start(*pseudo).DistanceTo(firstMiddle), 1e-9);
    }
  }
  Remove(straight);
}

TEST_F(TwistDetectionTest, VisuFormPointsAndCleanUpDeleteEachObjectOnce) {
  Straight sections({{{3, 1, 2}, {3, 2, 2.5}, {3, 4, 2}, {3, 5, 3}},
                     {{9, 1, 2}, {9, 2, 2}, {9, 3, 2}, {9, 4, 2}}},
                    std::vector<std::vector<QelMathVector>>(2, std::vector<QelMathVector>(4)));
  ExposedDetection detection(factory, &sections.params, &sections.newParams,
                             sections.multiform.get(), &sections.deriv, &sections.deriv2);
  // GetOneForm returns a new form that the caller owns, hence the unique_ptr.
  const std::unique_ptr<QelFrFNurbsMultiForm> form(sections.multiform->GetOneForm(0));
  const QelTraceCapture trace;
  // The flag asks for a point at each pole beside the curve. Their tags appear only in the trace,
  // whereas the curve's tag is the returned value.
  const unsigned tag = detection.VisuForm(form.get(), true);
  EXPECT_NE(factory->FindObjectFromTag(tag), nullptr);
  const std::vector<unsigned> points = TagsAfter(trace.GetText(), "]->GetPersistentTag() = ");
  ASSERT_EQ(points.size(), 4u);
  const QelMathPoint expected[4] = {{3, 1, 2}, {3, 2, 2.5}, {3, 4, 2}, {3, 5, 3}};
  for (int j = 0; j < 4; ++j) {
    const auto* point = QelCast<QelPoint>(factory->FindObjectFromTag(points[j]));
    ASSERT_NE(point, nullptr);
    EXPECT_LT(point->GetMathPoint().DistanceTo(expected[j]), 1e-12) << j;
  }

  // The same equation three times and two distinct ones among the nine: three deaths.
  int deaths = 0;
  auto* shared = new CountedQuintic(&deaths);
  // Six of the nine places are listed and the rest are null by initialisation. The shared quintic
  // stands in places 0, 2 and 4, so a clean-up that deleted place by place would destroy it three
  // times.
  QelMathFunctionX* equations[9] = {shared, new CountedQuintic(&deaths), shared, nullptr,
                                    shared, new CountedQuintic(&deaths)};
  // The form made in the call is handed over with the equations. The test keeps no pointer to it,
  // so the clean-up has to delete it.
  ExposedDetection::NettoyageDetection(0, equations, form->GetOneForm(0), nullptr);
  EXPECT_EQ(deaths, 3);
  // Every place is null afterwards, the repeated ones too, so nobody can reach a deleted equation
  // through the array.
  for (QelMathFunctionX* equation : equations) EXPECT_EQ(equation, nullptr);
}

}  // namespace galvorn
