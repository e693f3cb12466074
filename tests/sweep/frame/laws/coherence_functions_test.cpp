/*
 * Checks functions of w built from two polynomial curves A and B, against closed forms, central
 * differences and their own stream round trip. Forms owns the six component polynomials and lends
 * their addresses to the function it makes, so each test declares the Forms before the function.
 * Level 0 gives A'.B' and level 1 divides it by the two lengths; the draft variant takes away the
 * part along the direction between A and B. The configuration selects which derivative expression
 * the draft function uses.
 */
#include "galvorn/sweep/frame/coherence_functions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/stream/math_stream.h"

namespace galvorn {
namespace {

// A(w) = (w, w^2, 0) and B(w) = (2w, 0, w^3): A'.B' = 2 everywhere.
struct Forms {
  // The first argument is the degree and the coefficients rise with the power: {0, 1} is w and,
  // for a2, {0, 0, 1} is w^2.
  QelMathPolynomX a1{1, std::array<double, 2>{0, 1}.data()};
  QelMathPolynomX a2{2, std::array<double, 3>{0, 0, 1}.data()};
  QelMathPolynomX a3{0};
  QelMathPolynomX b1{1, std::array<double, 2>{0, 2}.data()};
  QelMathPolynomX b2{0};
  QelMathPolynomX b3{3, std::array<double, 4>{0, 0, 0, 1}.data()};

  // The components go in by address, in the order a1 to b3, so the result must not outlive this
  // object. Both variants come back as the base type, because the draft class derives from it.
  std::unique_ptr<QelSweepCoherenceFormDirFunctionX> Make(bool draft,
                                                          QelSoftwareConfiguration* config) {
    if (draft) {
      return std::make_unique<QelSweepDraftCoherenceFormFunctionX>(config, &a1, &a2, &a3, &b1, &b2,
                                                                   &b3, QelGetDefaultTolerance());
    }
    return std::make_unique<QelSweepCoherenceFormDirFunctionX>(config, &a1, &a2, &a3, &b1, &b2, &b3,
                                                               QelGetDefaultTolerance());
  }
};

QelMathVector A1(double w) { return {1, 2 * w, 0}; }
QelMathVector B1(double w) { return {2, 0, 3 * w * w}; }

QelSoftwareConfiguration* Newest() { return GetVyrSoftwareConfiguration(GetKqfVyrLevel()); }

TEST(SweepCoherenceTest, ValuesAtBothLevelsAndOfTheDraftFunction) {
  Forms forms;
  auto plain = forms.Make(false, nullptr);
  auto draft = forms.Make(true, Newest());
  for (double w = 0.2; w <= 1.3; w += 0.1) {
    plain->SetLevel(0);
    EXPECT_NEAR(plain->Eval(w), 2.0, 1e-12);
    plain->SetLevel(1);
    EXPECT_NEAR(plain->Eval(w), 2.0 / (A1(w).Norm() * B1(w).Norm()), 1e-12);
    // B - A = (2w - w, 0 - w^2, w^3 - 0). Its sign does not matter, since d enters the expected
    // value twice, but at w = 0 it is null and has no direction; the loop starts at 0.2.
    const QelMathVector d = QelMathVector(w, -w * w, w * w * w).Normalized();
    EXPECT_NEAR(draft->Eval(w), 2.0 - d.Dot(A1(w)) * d.Dot(B1(w)), 1e-12);
  }
}

TEST(SweepCoherenceTest, FirstDerivativesAreThoseOfTheValues) {
  struct Case {
    bool draft;
    int level;
  };
  for (const Case c : {Case{false, 0}, Case{false, 1}, Case{true, 0}}) {
    Forms forms;
    auto function = forms.Make(c.draft, Newest());
    function->SetLevel(c.level);
    for (double w = 0.2; w <= 1.3; w += 0.05) {
      // With h = 1e-5 the central difference errs by about h^2 = 1e-10 plus a rounding part near
      // 1e-11, both far below the 1e-6 allowed. The allowance becomes relative once the slope
      // exceeds 1.
      const double h = 1e-5;
      const double difference = (function->Eval(w + h) - function->Eval(w - h)) / (2 * h);
      EXPECT_NEAR(function->EvalFirstDeriv(w), difference,
                  1e-6 * std::fmax(1.0, std::fabs(difference)))
          << "draft " << c.draft << " level " << c.level << " at " << w;
    }
  }
  // Before the correction the draft function's derivative was another expression.
  Forms forms;
  QelSoftwareConfiguration* former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_TwistDetectionForSweepDraftV2 - 1);
  auto older = forms.Make(true, former);
  auto newer = forms.Make(true, Newest());
  // The newer expression has just been matched with differences, so a gap above 1e-3 shows that
  // the lower level still selects the older one.
  EXPECT_GT(std::fabs(older->EvalFirstDeriv(0.7) - newer->EvalFirstDeriv(0.7)), 1e-3);
}

TEST(SweepCoherenceTest, StreamsAsTypeSixteenBitForBit) {
  const QelTraceCapture trace;
  for (const bool draft : {false, true}) {
    Forms forms;
    auto function = forms.Make(draft, Newest());
    function->SetLevel(1);
    char domain[3];
    EXPECT_EQ(function->GetStreamDomainType(domain), 16);
    QelMathStream writer;
    function->Stream(writer);
    QelMathStream reader(writer.GetBytes());
    std::unique_ptr<QelMathFunctionX> read(
        QelMathFunctionGeneral::UnStream(reader, QelGetDefaultTolerance()));
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->IsA(), function->IsA());
    auto* coherence = dynamic_cast<QelSweepCoherenceFormDirFunctionX*>(read.get());
    ASSERT_NE(coherence, nullptr);
    EXPECT_EQ(coherence->GetLevel(), 1);
    EXPECT_EQ(coherence->GetSoftwareConfiguration()->GetLevel(), GetKqfVyrLevel());
    for (double w = 0.2; w <= 1.3; w += 0.1) {
      // Exact equality is meant: the doubles must come back unchanged, so that the same operations
      // give the same bits.
      EXPECT_EQ(read->Eval(w), function->Eval(w));
      EXPECT_EQ(read->EvalFirstDeriv(w), function->EvalFirstDeriv(w));
    }
  }
  EXPECT_NE(trace.GetText().find(" duplicated QelSweepDraftCoherenceFormFunctionX"),
            std::string::npos);
}

TEST(SweepCoherenceTest, AFirstVersionStreamReadsAsTheFormDirectionFunction) {
  Forms forms;
  QelMathStream writer;
  // A version 1 body is the short 1 and the six functions in constructor order, with no level and
  // no configuration, so the function read has level 0 and a null configuration.
  writer.WriteShort(1, "");
  for (const QelMathFunctionX* f :
       {&forms.a1, &forms.a2, &forms.a3, &forms.b1, &forms.b2, &forms.b3}) {
    f->Stream(writer, "");
  }
  QelMathStream reader(writer.GetBytes());
  const QelTraceCapture trace;
  std::unique_ptr<QelMathFunctionX> read(
      QelFunctionXUnStream_SweepCoherenceFormDirFunctionX(reader, QelGetDefaultTolerance()));
  auto* coherence = dynamic_cast<QelSweepCoherenceFormDirFunctionX*>(read.get());
  ASSERT_NE(coherence, nullptr);
  EXPECT_STREQ(coherence->IsA(), "QelSweepCoherenceFormDirFunctionX");
  EXPECT_EQ(coherence->GetLevel(), 0);
  EXPECT_EQ(coherence->GetSoftwareConfiguration(), nullptr);
  EXPECT_NEAR(coherence->Eval(0.5), 2.0, 1e-12);
}

TEST(SweepCoherenceTest, ComponentsOwnershipAndMissingOnes) {
  Forms forms;
  auto function = forms.Make(false, nullptr);
  const QelMathFunctionGeneral* components[6] = {};
  // Room for five is too little for six: the call answers the number needed and leaves the array
  // alone. Given room for six, it fills the array in constructor order.
  EXPECT_EQ(function->GetDirectComponents(5, components), 6);
  EXPECT_EQ(components[0], nullptr);
  EXPECT_EQ(function->GetDirectComponents(6, components), 6);
  EXPECT_EQ(components[0], &forms.a1);
  EXPECT_EQ(components[5], &forms.b3);
  EXPECT_TRUE(function->IsOption(3));
  EXPECT_FALSE(function->IsOption(4));
  EXPECT_TRUE(function->IsAKindOf("QelMathFunctionX"));
  // A shallow copy leaves the borrowed components alive; a deep one owns copies.
  delete function->Duplicate();
  std::unique_ptr<QelMathFunctionX> deep(function->DeepDuplicate());
  EXPECT_EQ(deep->Eval(0.4), function->Eval(0.4));
  deep.reset();
  EXPECT_NEAR(forms.a2.Eval(2.0), 4.0, 0);

  // The second component is null. Each evaluation then answers 0 and reports one null, which makes
  // the two counted; the counter starts after the construction and is read before DeepDuplicate,
  // so neither can add to it.
  QelSweepCoherenceFormDirFunctionX missing(nullptr, &forms.a1, nullptr, &forms.a3, &forms.b1,
                                            &forms.b2, &forms.b3, QelGetDefaultTolerance());
  const QelReportCounter reports;
  EXPECT_EQ(missing.Eval(0.5), 0.0);
  EXPECT_EQ(missing.EvalFirstDeriv(0.5), 0.0);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
  EXPECT_EQ(missing.DeepDuplicate(), nullptr);
}

}  // namespace
}  // namespace galvorn
