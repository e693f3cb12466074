/*
 * Sends moving frames along a bent two-segment spine through a byte stream and checks that what is
 * read back has the same type, domains, points and normals. The fixture supplies the spine and the
 * round trip, and each test starts its trace capture before the first write so that the messages
 * can be searched afterwards. A null frame takes the same path and has to come back as null.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "galvorn/core/object.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

class FrameRecordTest : public GeometryTest {
 protected:
  /// A spine of two segments, bent at (40, 0, 0).
  QelChainRef Spine() {
    std::vector<QelCurve*> curves = {
        factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(40, 0, 0)),
        factory->CreateLine(QelMathPoint(40, 0, 0), QelMathPoint(70, 20, 5))};
    return QelMakeForwardChain(curves, config);
  }
  /// Writes the frame and reads it back. The geometry read lives as long as its stream, which
  /// the caller keeps.
  QelFrFMovingFrame* RoundTrip(QelFrFMovingFrame* frame, std::unique_ptr<QelVyrStream>& stream) {
    QelFrFStreamUtil util;
    QelVyrStream written;
    util.WriteMovingFrame(written, 0, frame);
    // The reader gets only the bytes of the finished write, so the two frames share no stream.
    stream = std::make_unique<QelVyrStream>(written.GetBytes());
    // Starts as null, so a read that assigns nothing yields null instead of an indeterminate
    // pointer.
    QelFrFMovingFrame* read = nullptr;
    util.ReadMovingFrame(*stream, read);
    return read;
  }
  QelFrFObject model{factory, config};
};

TEST_F(FrameRecordTest, OrthogonalAndPseudoOrthogonalFramesComeBack) {
  QelChainRef spine = Spine();
  // The intervals meet at 0.6 and together cover 0 to 1.
  const QelMathInterval domains[2] = {{0, 0.6}, {0.6, 1}};
  const int curves[2] = {0, 1};
  const QelTraceCapture trace;
  // 2 picks the orthogonal frame and 3 the pseudo-orthogonal one; GetType must return the same
  // number after reading.
  for (const int type : {2, 3}) {
    QelFrFMovingFrame* frame = type == 2 ? CreateOrthoMovingFrame(model, spine.Get(), 1)
                                         : CreatePseudoOrthoMovingFrame(model, spine.Get(), 1);
    frame->SetViewingDirection(QelMathDirection(0, 0, 2));
    frame->SetDomains(domains, 2, curves, curves);
    frame->SetCurrentDomain(1);
    // Must outlive the use of `read`, whose geometry depends on it, so `read` is removed before
    // the iteration ends.
    std::unique_ptr<QelVyrStream> stream;
    QelFrFMovingFrame* read = RoundTrip(frame, stream);
    ASSERT_NE(read, nullptr) << type;
    EXPECT_EQ(read->GetType(), type);
    ASSERT_EQ(read->GetNbDomains(), 2);
    EXPECT_EQ(read->GetCurrentDomain(), 1);
    // Exact comparison: the bound has to survive the stream without rounding.
    EXPECT_EQ(read->GetDomain(1)->GetStart(), 0.6);
    // 0.0 and 0.37 fall in the first interval and 1.0 ends the second.
    for (const double w : {0.0, 0.37, 1.0}) {
      QelMathPoint p, q;
      QelMathVector n, m;
      ASSERT_TRUE(
          frame->GetPointAndNormalDerivatives(w, &p, &n, nullptr, nullptr, nullptr, nullptr));
      ASSERT_TRUE(
          read->GetPointAndNormalDerivatives(w, &q, &m, nullptr, nullptr, nullptr, nullptr));
      EXPECT_LT((p - q).Norm(), 1e-12) << type << " " << w;
      EXPECT_LT((n - m).Norm(), 1e-12) << type << " " << w;
    }
    QelFrFStreamUtil util;
    EXPECT_EQ(util.GetMovingFrameRealMasterGuide(read), read->GetCcvMasterGuide());
    Remove(read);
    Remove(frame);
  }
  // The capture spans both passes of the loop, so one occurrence from either type is enough.
  EXPECT_NE(trace.GetText().find("MF VD to stream "), std::string::npos);
}

TEST_F(FrameRecordTest, AbsentFramesAndTheirDump) {
  const QelTraceCapture trace;
  std::unique_ptr<QelVyrStream> stream;
  EXPECT_EQ(RoundTrip(nullptr, stream), nullptr);
  EXPECT_NE(trace.GetText().find(" ***** No moving frame unstream for this replay in "
                                 "QelFrFStreamUtil::ReadMovingFrame *****"),
            std::string::npos);
  QelChainRef spine = Spine();
  QelFrFMovingFrame* frame = CreateOrthoMovingFrame(model, spine.Get(), 1);
  std::ostringstream text;
  QelVyrOutput out(&text);
  QelFrFStreamUtil util;
  util.Dump(out, frame);
  // With position 0, rfind can match only at the beginning, so the dump has to open with the type
  // line.
  EXPECT_EQ(text.str().rfind(" Type                       : 2\n", 0), 0u);
  EXPECT_NE(text.str().find("         Master Guide"), std::string::npos);
  EXPECT_EQ(util.GetMovingFrameCoupling(frame), frame->GetCoupling());
  EXPECT_EQ(util.GetMovingFrameRealMasterGuide(nullptr), nullptr);
  Remove(frame);
}

}  // namespace
}  // namespace galvorn
