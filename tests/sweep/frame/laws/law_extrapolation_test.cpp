/*
 * Checks ExtrapolLaw_Run, which carries a law from a reference guide to a longer one, together
 * with helpers that detect constant laws, number arcs and compare laws. The domain stays [0, 1]
 * while the guide grows, so the old part is squeezed in the ratio of the lengths and the added
 * part follows the tangent at the law's end. The law argument goes in and out: it points to a new
 * law when there was something to extend, and otherwise is left as it was. Guides are chains of
 * lines held by Chain; laws come from the factory, whose object count the tests watch.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/law_loaders.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"
#include "sweep/frame/law/law_extrapolation.h"

namespace galvorn {
namespace {

/// Owns a chain until the test ends.
struct Chain {
  QelFrFCompositeCurve* chain = nullptr;
  explicit Chain(QelFrFCompositeCurve* c) : chain(c) {}
  ~Chain() { Remove(chain); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  // Lets a Chain stand where a chain pointer is expected. The pointer is borrowed and is no longer
  // valid once this object ends.
  operator QelFrFCompositeCurve*() const { return chain; }
};

class LawExtrapolationTest : public GeometryTest {
 protected:
  QelLine* Segment(double x0, double x1) {
    return factory->CreateLine(QelMathPoint(x0, 0, 0), QelMathPoint(x1, 0, 0));
  }
  /// The chain of the curves with these limits.
  QelFrFCompositeCurve* ChainOf(std::initializer_list<std::pair<QelCurve*, QelCrvLimits>> parts) {
    std::vector<QelCurve*> curves;
    for (const auto& part : parts) curves.push_back(part.first);
    // The limits are set after the chain is made, curve by curve, with indices from 0 in the order
    // of the list. A limit may pass the line's own end: 125 on a line of 100 is how the longer
    // guides are made.
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(static_cast<int>(curves.size()), curves.data());
    int i = 0;
    for (const auto& part : parts) chain->SetCurveLimits(i++, part.second);
    return chain;
  }
  // On these lines a and b are distances from the first point: for the line from 40 to 100, [0,
  // 60] is the whole of it.
  static QelCrvLimits On(const QelCurve* curve, double a, double b) {
    return QelCrvLimits(a, b, curve->GetParamReference());
  }
  // One arc t^2 over [0, 1], with one more parameter than arcs. Its slope of 2 at t = 1 tells an
  // extension along the tangent from one that goes on with the square.
  QelLaw* Square() {
    const double coefficients[3] = {0, 0, 1};
    const QelMathPolynomX square(2, coefficients);
    const QelMathFunctionX* functions[1] = {&square};
    const double parameters[2] = {0, 1};
    return factory->CreateCompositeLaw(1, parameters, functions);
  }
};

TEST_F(LawExtrapolationTest, CarriesLawsOntoAGuideLongerAtItsEnd) {
  QelLine* line = Segment(0, 100);
  const Chain one(ChainOf({{line, On(line, 0, 100)}}));
  const Chain longer(ChainOf({{line, On(line, 0, 125)}}));
  QelLaw* linear = factory->CreateLinearLaw(0, 0, 1, 10);
  QelLaw* square = Square();
  for (QelLaw* input : {linear, square}) {
    const double before = input->Eval(0.37);
    const int objects = factory->GetNumberOfObjects();
    // The call replaces the pointer it is given, so a copy goes in and input stays at hand to be
    // compared with its state before.
    QelLaw* law = input;
    EXPECT_EQ(ExtrapolLaw_Run(factory, config, one, longer, law), 0);
    EXPECT_EQ(factory->GetNumberOfObjects(), objects + 1) << "only the new law is left";
    ASSERT_NE(law, input);
    double a = 0, b = 0;
    input->GetDomain(a, b);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(input->Eval(0.37), before);
    law->GetDomain(a, b);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 1.0);
    if (input == linear) {
      // The new length is 125, so the old domain shrinks to [0, 0.8] and t = 1.25w: 10t becomes
      // 12.5w, and a straight law simply runs on into the added part.
      for (const double w : {0.0, 0.3, 0.8, 1.0}) EXPECT_NEAR(law->Eval(w), 12.5 * w, 1e-9);
    } else {
      for (const double t : {0.0, 0.25, 0.6, 1.0}) EXPECT_NEAR(law->Eval(0.8 * t), t * t, 1e-9);
      // The 25 added is 0.25 of the old length, and the tangent of slope 2 carries 1 to 1 + 2 *
      // 0.25 = 1.5; t^2 itself would have reached 1.5625.
      EXPECT_NEAR(law->Eval(1.0), 1.5, 1e-9);
      // On both sides of the joint at 0.8 the slope is 2 * 1.25 = 2.5, so the new law has no
      // corner there.
      EXPECT_NEAR(law->EvalFirstDeriv(0.8, 1), 2.5, 1e-9);
      EXPECT_NEAR(law->EvalFirstDeriv(0.8, 2), 2.5, 1e-9);
    }
    factory->Remove(law);
  }
  // Two reference curves of 40 and 60: the law is split at 0.4 and joined again.
  QelLine* first = Segment(0, 40);
  QelLine* second = Segment(40, 100);
  const Chain two(ChainOf({{first, On(first, 0, 40)}, {second, On(second, 0, 60)}}));
  const Chain twoLonger(ChainOf({{first, On(first, 0, 40)}, {second, On(second, 0, 85)}}));
  QelLaw* law = linear;
  // The last curve grows from 60 to 85, which again makes 125 out of 100, so splitting and joining
  // must give the same straight line as the single curve did.
  EXPECT_EQ(ExtrapolLaw_Run(factory, config, two, twoLonger, law), 0);
  for (const double w : {0.0, 0.31, 0.5, 0.9, 1.0}) EXPECT_NEAR(law->Eval(w), 12.5 * w, 1e-9);

  // One more curve before (20 long) and after (30 long), the shared one 10 longer at its end:
  // extensions of 20 and 40 over a length of 100 carry 10t to the line from -2 to 14.
  QelLine* before = Segment(-20, 0);
  QelLine* after = Segment(110, 140);
  const Chain reference(ChainOf({{line, On(line, 0, 100)}}));
  const Chain extra(
      ChainOf({{before, On(before, 0, 20)}, {line, On(line, 0, 110)}, {after, On(after, 0, 30)}}));
  law = linear;
  EXPECT_EQ(ExtrapolLaw_Run(factory, config, reference, extra, law), 0);
  // The guide is 20 + 110 + 30 = 160 long and 10t rises by 0.1 per unit of length: from -0.1 * 20
  // = -2 to 10 + 0.1 * 40 = 14, a rise of 16 over w.
  for (const double w : {0.0, 0.4, 1.0}) EXPECT_NEAR(law->Eval(w), -2 + 16 * w, 1e-9);
}

TEST_F(LawExtrapolationTest, ExtendsACurvedLawAlongItsStartTangent) {
  // The reference guide is [20, 100] of a line, the new one [0, 100]: T = 80, s = 20. The law
  // (t + 1)^2 has value 1 and slope 2 at its start, so the new law runs linearly from
  // 1 - 2 * 20 / 80 = 0.5 at w = 0 to 1 at w = 0.2, then (t + 1)^2 with t = (w - 0.2) / 0.8.
  QelLine* line = Segment(0, 100);
  const Chain reference(ChainOf({{line, On(line, 20, 100)}}));
  const Chain longer(ChainOf({{line, On(line, 0, 100)}}));
  const double coefficients[3] = {1, 2, 1};
  const QelMathPolynomX square(2, coefficients);
  const QelMathFunctionX* functions[1] = {&square};
  const double parameters[2] = {0, 1};
  QelLaw* input = factory->CreateCompositeLaw(1, parameters, functions);
  QelLaw* law = input;
  ASSERT_EQ(ExtrapolLaw_Run(factory, config, reference, longer, law), 0);
  ASSERT_NE(law, input);
  for (const double w : {0.0, 0.05, 0.2}) EXPECT_NEAR(law->Eval(w), 0.5 + 2.5 * w, 1e-9) << w;
  for (const double w : {0.2, 0.5, 0.83, 1.0}) {
    const double t = (w - 0.2) / 0.8;
    EXPECT_NEAR(law->Eval(w), (t + 1) * (t + 1), 1e-9) << w;
  }
  EXPECT_NEAR(input->Eval(0.5), 2.25, 0.0);
}

TEST_F(LawExtrapolationTest, RefusalsLeaveTheLawAndTheFactoryAsTheyWere) {
  QelLine* line = Segment(0, 100);
  QelLine* other = Segment(0, 50);
  const Chain reference(ChainOf({{line, On(line, 0, 100)}}));
  const Chain same(ChainOf({{line, On(line, 0, 100)}}));
  const Chain shorter(ChainOf({{line, On(line, 0, 90)}}));
  const Chain foreign(ChainOf({{other, On(other, 0, 50)}}));
  const Chain twoForeign(ChainOf({{other, On(other, 0, 50)}, {other, On(other, 0, 40)}}));
  QelLine* first = Segment(0, 40);
  QelLine* second = Segment(40, 100);
  const Chain two(ChainOf({{first, On(first, 0, 40)}, {second, On(second, 0, 60)}}));
  const Chain firstOnly(ChainOf({{first, On(first, 0, 40)}}));
  QelLaw* input = factory->CreateLinearLaw(0, 0, 1, 10);
  QelLaw* shortLaw = factory->CreateLinearLaw(0, 0, 0.3, 3);
  QelSoftwareConfiguration* before =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_ExtrapolLawV3 - 1);
  struct Case {
    const char* what;
    QelSoftwareConfiguration* level;
    QelFrFCompositeCurve* reference;
    QelFrFCompositeCurve* guide;
    QelLaw* law;
    int status;
  };
  // The first three answer 0 because there is nothing to extend. Two foreign curves against one
  // give 1; a reference curve that the new guide lacks gives 2. The chain two splits the law at 40
  // / 100 = 0.4, past the end 0.3 of shortLaw, which gives 3 even though both guides are the same
  // chain.
  const Case cases[] = {
      {"same guides", config, reference, same, input, 0},
      {"no new guide", config, reference, nullptr, input, 0},
      {"no reference guide", config, nullptr, same, input, 0},
      {"counts that do not fit", config, reference, twoForeign, input, 1},
      {"another curve", config, reference, foreign, input, 2},
      {"fewer new curves", config, two, firstOnly, input, 2},
      {"ending inside, former level", before, reference, shorter, input, 2},
      {"a split outside the law", config, two, two, shortLaw, 3},
  };
  for (const Case& c : cases) {
    const ObjectCountCheck count(factory);
    QelLaw* law = c.law;
    EXPECT_EQ(ExtrapolLaw_Run(factory, c.level, c.reference, c.guide, law), c.status) << c.what;
    EXPECT_EQ(law, c.law) << c.what;
  }
  QelLaw* law = input;
  // A missing factory raises, whereas a missing guide is answered with status 0.
  EXPECT_THROW(ExtrapolLaw_Run(nullptr, config, reference, same, law), QelVyrNullError);
}

TEST_F(LawExtrapolationTest, ConstantLawsAndArcsAtDomainLimits) {
  const double flat[2] = {2, 0};
  const QelMathLinearX level(flat);
  const QelMathFunctionX* oneArc[1] = {&level};
  const double unit[2] = {0, 1};
  // The answer is 1 for a law created constant, 2 for a composite law that is flat and also for a
  // null law, and 0 for a law that varies. A caller that tests for non-zero therefore takes null
  // as constant.
  EXPECT_EQ(QelAdvancedLawUtilities_IsConstantLaw(factory->CreateConstantLaw(0, 1, 1), 1e-9), 1);
  EXPECT_EQ(
      QelAdvancedLawUtilities_IsConstantLaw(factory->CreateCompositeLaw(1, unit, oneArc), 1e-9), 2);
  EXPECT_EQ(QelAdvancedLawUtilities_IsConstantLaw(nullptr, 1e-9), 2);
  EXPECT_EQ(QelAdvancedLawUtilities_IsConstantLaw(factory->CreateLinearLaw(0, 0, 1, 10), 1e-9), 0);

  // Three arcs, over a frame with one domain per arc and a spine of one curve.
  const double parameters[4] = {0, 0.3, 0.6, 1};
  const QelMathFunctionX* arcs[3] = {&level, &level, &level};
  QelLaw* law = factory->CreateCompositeLaw(3, parameters, arcs);
  QelLine* line = Segment(0, 100);
  const Chain spine(ChainOf({{line, On(line, 0, 100)}}));
  // This frame answers the spine, the current domain and the domain bounds, with null for an index
  // outside 0 to 2. The bounds repeat the law's parameters, so domain i goes with arc i + 1.
  struct Frame : sweep_doubles::NullFrame {
    Frame() : NullFrame(QelFrFObject()) {}
    QelFrFCompositeCurve* spine = nullptr;
    int current = 0;
    QelMathInterval domains[3] = {{0, 0.3}, {0.3, 0.6}, {0.6, 1}};
    QelFrFCompositeCurve* GetCcvMasterGuide() const override { return spine; }
    int GetCurrentDomain() const override { return current; }
    const QelMathInterval* GetDomain(int i) const override {
      return i >= 0 && i < 3 ? &domains[i] : nullptr;
    }
  } frame;
  frame.spine = spine;
  struct Case {
    int domain;
    double t, arc, clamped;
  };
  // Within 4e-6 of a limit the current domain decides, not the value: 0.3 - 4e-6 lies in the first
  // arc, but with domain 1 it gives arc 2 and t is pulled to 0.3. Away from the limits, as at
  // 0.45, the answer is 0 and t is left alone.
  for (const Case c :
       {Case{1, 0.3 - 4e-6, 2, 0.3}, Case{1, 0.6 + 4e-6, 2, 0.6}, Case{0, 0.3 + 4e-6, 1, 0.3},
        Case{2, 0.6 - 4e-6, 3, 0.6}, Case{1, 0.45, 0, 0.45}}) {
    frame.current = c.domain;
    double t = c.t;
    EXPECT_EQ(QelAdvancedLawUtilities_NumArcLawForEval(GetKqfVyrLevel(), law, &frame, nullptr, t),
              c.arc)
        << c.domain << " " << c.t;
    EXPECT_EQ(t, c.clamped);
  }
  const QelReportCounter reports;
  double t = 0.3;
  // One level below the named one, the answer at a limit is 0 and one null is reported. The
  // counter is made after the calls at the newest level, so it counts this one alone.
  EXPECT_EQ(QelAdvancedLawUtilities_NumArcLawForEval(QelVyrVersionLevel_Sweep_ExtrapolLawV3 - 1,
                                                     law, &frame, nullptr, t),
            0);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

TEST_F(LawExtrapolationTest, RecordsReplaysAndComparesThroughFrames) {
  QelLine* line = Segment(0, 100);
  const Chain reference(ChainOf({{line, On(line, 0, 100)}}));
  const Chain longer(ChainOf({{line, On(line, 0, 125)}}));
  QelLaw* input = Square();
  QelLaw* law = input;
  const QelTraceCapture trace;
  QelVyrReplayRecord::Start();
  EXPECT_EQ(ExtrapolLaw_Run(factory, config, reference, longer, law), 0);
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].operatorId, QelString("QelExtrapolLaw"));
  QelVyrOutput silent;
  EXPECT_EQ(QelReplay(records[0], silent), QelReplayResult::Same);
  {
    // The guides come back from the recorded wire bodies, and the law is extrapolated again.
    QelVyrStream recorded(records[0].input);
    const std::unique_ptr<QelVyrOperator> loaded(QelLoadQelExtrapolLaw(recorded, 1, 1));
    auto* extrapolation = dynamic_cast<QelExtrapolLaw*>(loaded.get());
    ASSERT_NE(extrapolation, nullptr);
    EXPECT_EQ(extrapolation->Run(), 0);
    ASSERT_NE(extrapolation->GetOutputLaw(), nullptr);
    EXPECT_NEAR(extrapolation->GetOutputLaw()->Eval(1.0), 1.5, 1e-9);
  }

  // The comparison samples the first law on its guide and the second where the points project.
  QelExtrapolLaw op(factory, config);
  // True means that the laws differ. At t = 0.5 on the reference the point is w = 0.4 on the
  // longer guide, where stretched gives 0.4 and the input 0.25. With 0 as the last argument the
  // same pair is answered false.
  EXPECT_FALSE(CompareExtrapolatedLaw(&op, reference, longer, input, law, 1));
  QelLaw* stretched = factory->CreateLinearLaw(0, 0, 1, 1);
  EXPECT_TRUE(CompareExtrapolatedLaw(&op, reference, longer, input, stretched, 1));
  EXPECT_FALSE(CompareExtrapolatedLaw(&op, reference, longer, input, stretched, 0));
  EXPECT_NE(trace.GetText().find(" ControlLaw ParamRef="), std::string::npos);

  // With the law-utilities trace on, the run shows the laws before and after, and compares them.
  CreateFrFOpeZAP()->lawUtilitiesFlag = true;
  QelLaw* traced = input;
  EXPECT_EQ(ExtrapolLaw_Run(factory, config, reference, longer, traced), 0);
  // The flag sits in a current object that is not local to the test. It is deleted right after the
  // run, as left in place it could keep the trace on for later runs.
  DeleteCurrentFrFOpeZAP();
  EXPECT_NE(trace.GetText().find("ExtrapolLaw loi avant:"), std::string::npos);
  EXPECT_NE(trace.GetText().find("creation extension lineaire"), std::string::npos);
  EXPECT_NE(trace.GetText().find("ExtrapolLaw loi après:"), std::string::npos);
  EXPECT_NE(trace.GetText().find(" Eval on domain 1["), std::string::npos);

  // A record cut before its objects is refused.
  QelVyrStream writer;
  const QelStreamHeader header = writer.OpenWriteStreamHeader(1);
  writer.WriteShort(1, "iVersion");
  writer.WriteLong(0, "");
  for (int i = 0; i < 3; ++i) writer.WriteLong(0, "");
  writer.WriteLong(0, "");
  writer.CloseWriteStreamHeader(header);
  QelVyrStream reader(writer.GetBytes());
  // This loader raises on the incomplete record, where the loader of the distance laws answers
  // null to what it refuses.
  EXPECT_THROW(QelLoadQelExtrapolLaw(reader, 1, 1), QelVyrNullError);
}

}  // namespace
}  // namespace galvorn
