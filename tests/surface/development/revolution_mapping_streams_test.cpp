/*
 * Writes global mappings to an in-memory stream and reads them back through the base class.
 * Fidelity is judged mainly by behaviour: the original and the restored mapping each build a local
 * mapping on the same cylinder, and their images of sample points must agree. Hand-written records
 * cover the refusal path, where the result must be null and the stream still readable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/surface/development/revolution_mappings.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

const QelMathLine kZAxis(QelMathPoint(0, 0, 0), QelMathVector(0, 0, 1));
const QelMathAxis kWorld(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                         QelMathVector(0, 0, 1));
// The origin lies on the radius 10 cylinder about the z axis, at angle 0. The first direction runs
// along that axis and the third, (-1, 0, 0), points from the surface towards it.
const QelMathAxis kSupport(QelMathPoint(10, 0, 0), QelMathVector(0, 0, 1), QelMathVector(0, 1, 0),
                           QelMathVector(-1, 0, 0));

class MappingStreamsTest : public GeometryTest {
 protected:
  // The reader gets only the written bytes, so nothing can carry over from the writer's state. The
  // caller owns the result, which is null when UnStream returns null.
  std::unique_ptr<QelSurTo2DGlobalMapping> RoundTrip(const QelSurTo2DGlobalMapping& mapping) {
    QelVyrStream writer;
    mapping.Stream(writer);
    QelVyrStream reader(writer.GetBytes());
    return std::unique_ptr<QelSurTo2DGlobalMapping>(
        QelSurTo2DGlobalMapping::UnStream(reader, factory));
  }

  // The line passes through the origin of kSupport and lies on the test cylinder, spanning its
  // full height from -15 to 15.
  QelFrFCompositeCurve* Guide() {
    QelCurve* line = factory->CreateLine(QelMathPoint(10, 0, -15), QelMathPoint(10, 0, 15));
    return CreateCompositeCurve(line);
  }

  /// The largest gap between the images of 20 points of the face through both mappings.
  double LargestGap(const QelSurTo2DGlobalMapping& a, const QelSurTo2DGlobalMapping& b,
                    QelSurface* face) {
    std::unique_ptr<QelSurTo2DMapping> la(a.CreateLocalMapping(face, 1.0, face->GetLimits()));
    std::unique_ptr<QelSurTo2DMapping> lb(b.CreateLocalMapping(face, 1.0, face->GetLimits()));
    double worst = 0;
    for (int i = 0; i < 20; ++i) {
      // Samples are the cell centres of a 5 by 4 grid, so none falls on the border: i = 7 gives
      // (2.5 / 5, 1.5 / 4) = (0.5, 0.375).
      const QelSurParam p((i % 5 + 0.5) / 5, (i / 5 + 0.5) / 4, face->GetLimits());
      double xa, ya, xb, yb;
      la->MappingEval(p.GetU(), p.GetV(), xa, ya);
      lb->MappingEval(p.GetU(), p.GetV(), xb, yb);
      // Takes the worst single coordinate, not a distance: differences of 3 and 4 count as 4, not
      // 5.
      worst = std::max({worst, std::abs(xa - xb), std::abs(ya - yb)});
    }
    return worst;
  }
};

TEST_F(MappingStreamsTest, MappingsComeBackWithTheirOptions) {
  QelCylinder* face = factory->CreateCylinder(kWorld, 10, -15, 15, -0.5, 1);
  QelSurTo2DGlobalDevDevMapping development(factory, config, Guide(), kSupport, -1.0, kZAxis);
  development.SetRadiantness(1.3);
  development.SetInclination(0.1);
  development.SetInversion(-1);
  development.SetPerformanceMode(0);
  development.SetInvertDevDevOption(1);
  auto developmentBack = RoundTrip(development);
  ASSERT_NE(developmentBack, nullptr);
  // UnStream returns the base type, so the cast also checks that the concrete class was restored.
  auto* back = dynamic_cast<QelSurTo2DGlobalDevDevMapping*>(developmentBack.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetPerformanceMode(), 0);
  EXPECT_EQ(back->GetInversion(), -1);
  EXPECT_LT(LargestGap(development, *developmentBack, face), 1e-12);

  QelSurTo2DGlobalDevProjMapping projection(factory, config, kSupport, kZAxis, 12);
  projection.SetInclination(0.3);
  projection.SetRadiantness(0.8);
  projection.SetInversion(0);
  auto projectionBack = RoundTrip(projection);
  ASSERT_NE(projectionBack, nullptr);
  EXPECT_LT(LargestGap(projection, *projectionBack, face), 1e-12);
}

TEST_F(MappingStreamsTest, WithoutConfigurationReadsBackWithOne) {
  QelSurTo2DGlobalDevDevMapping development(factory, nullptr, Guide(), kSupport, 1.0, kZAxis);
  auto back = RoundTrip(development);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back->GetSoftwareConfiguration(), nullptr);
}

// A reader that refuses a record leaves the stream where an enclosing block can close it, so what
// follows still reads; a record without curves leaves nothing behind.
TEST_F(MappingStreamsTest, RefusedRecordsGiveNull) {
  for (const bool unknownVersion : {true, false}) {
    QelVyrStream writer;
    // The outer block stands in for the enclosing one; the inner block holds the record itself.
    const QelStreamHeader outer = writer.OpenWriteStreamHeader(1);
    writer.WriteString(QelString("QelReadSurTo2DGlobalDevDevMapping"), "ReaderName");
    writer.WriteString(QelString("QelGalvornOperators"), "LibraryName");
    const QelStreamHeader inner = writer.OpenWriteStreamHeader(1);
    // The second pass writes version 1, so there the zero curve count is what remains to be
    // refused.
    writer.WriteShort(unknownVersion ? short{4} : short{1}, "iVersion");
    writer.WriteAxis(kSupport, "AxisOnSupport");
    writer.WriteDouble(1.0, "ShellMappingOrientation");
    writer.WriteLong(0, "NumberOfCurves");  // refused as a count below 1
    writer.CloseWriteStreamHeader(inner);
    writer.CloseWriteStreamHeader(outer);
    writer.WriteDouble(42.5, "After");

    // Declared before the mapping, so it is destroyed after it at the end of each pass.
    const ObjectCountCheck unchanged(factory);
    QelVyrStream reader(writer.GetBytes());
    const QelStreamHeader read = reader.OpenReadStreamHeader(1);
    std::unique_ptr<QelSurTo2DGlobalMapping> mapping(
        QelSurTo2DGlobalMapping::UnStream(reader, factory));
    EXPECT_EQ(mapping, nullptr) << unknownVersion;
    // Closing the outer block must skip whatever the refused record left unread; otherwise the
    // next read would not yield 42.5.
    reader.CloseReadStreamHeader(read);
    EXPECT_EQ(reader.ReadDouble("After"), 42.5);
  }
}

}  // namespace
}  // namespace galvorn
