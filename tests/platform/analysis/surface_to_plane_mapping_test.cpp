/*
 * Checks mappings between surface parameters and a plane, using an affine map because its inverse
 * and derivatives are known exactly. A global mapping holds the surface and the map and hands out
 * local mappings, each bound to a face and its limits, which evaluate in both directions. For
 * streaming, the global mapping gives the names of a reader function and its library, and the
 * function registered under them rebuilds it from the record.
 */
#include "galvorn/platform/analysis/surface_to_plane_mapping.h"

#include <memory>

#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "measuring_fixture.h"

namespace galvorn {
namespace {

constexpr const char* kLibrary = "QelSurTo2DMappingTests";

/// An affine map of the parameters of a face: (x, y) = M (u, v) + V.
class AffineMapping : public QelSurTo2DMapping {
 public:
  AffineMapping(QelGeoFactory* factory, QelSurface* surface, const QelSurLimits& limits,
                const QelMathTransformation2D& map)
      : QelSurTo2DMapping(factory, surface, limits), _Map(map) {
    // The map has to be invertible, as inverse evaluation relies on this one result. The fixture's
    // matrix has determinant 0.8 * 1.7 + 0.3 * 0.4 = 1.48.
    _Map.Inverse(_Inverse);
  }

  bool MappingEvalDeriv(double u, double v, double& x, double& y, double& dxdu, double& dxdv,
                        double& dydu, double& dydv) override {
    double t1, t2;
    // An affine map has the same Jacobian everywhere, so the matrix coefficients are the
    // derivatives for any u and v; the translation goes to t1 and t2 and is dropped.
    _Map.GetCoef(dxdu, dxdv, dydu, dydv, t1, t2);
    return MappingEval(u, v, x, y);
  }
  bool MappingEval(double u, double v, double& x, double& y) override {
    const QelMathPoint2D image = _Map * QelMathPoint2D(u, v);
    x = image.GetX(), y = image.GetY();
    return false;
  }
  bool MappingInvEvalDeriv(double x, double y, double& u, double& v, double& dudx, double& dudy,
                           double& dvdx, double& dvdy) override {
    double t1, t2;
    _Inverse.GetCoef(dudx, dudy, dvdx, dvdy, t1, t2);
    return MappingInvEval(x, y, u, v);
  }
  // Returns true when the parameter lies outside the limits, but fills u and v even then. With u
  // limited to [-3, 11], the image of (20, 5) gives u = 20 and true.
  bool MappingInvEval(double x, double y, double& u, double& v) override {
    const QelMathPoint2D param = _Inverse * QelMathPoint2D(x, y);
    u = param.GetX(), v = param.GetY();
    const QelSurLimits& in = GetLimits();
    // Rounding can bring a border point back as u = 11.000000000000002, which must still count as
    // inside.
    const double margin = 1e-9;
    return u < in.GetULow() - margin || u > in.GetUHigh() + margin || v < in.GetVLow() - margin ||
           v > in.GetVHigh() + margin;
  }

 private:
  QelMathTransformation2D _Map, _Inverse;
};

/// Holds one surface and a map; records of another version than 1 are not read.
class AffineGlobalMapping : public QelSurTo2DGlobalMapping {
 public:
  AffineGlobalMapping(QelGeoFactory* factory, QelSurface* face,
                      const QelMathTransformation2D& affine, short recordVersion = 1)
      : QelSurTo2DGlobalMapping(factory, nullptr),
        surface(face),
        map(affine),
        version(recordVersion) {}

  void GetCreatorId(QelString& readerName, QelString& libraryName) const override {
    readerName = reader;
    libraryName = kLibrary;
  }
  QelSurTo2DMapping* CreateLocalMapping(QelSurface* face, const double& /*orientation*/,
                                        const QelSurLimits& limits) const override {
    return new AffineMapping(GetFactory(), face, limits, map);
  }

  QelSurface* surface;
  QelMathTransformation2D map;
  short version;
  const char* reader = "ReadAffineMapping";

 protected:
  // Order, types and labels have to agree with ReadAffineMapping. That function starts at the
  // header, so what the base class writes must be consumed before it is called.
  void Write(QelVyrStream& stream) const override {
    QelSurTo2DGlobalMapping::Write(stream);
    const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
    stream.WriteShort(version, "iVersion");
    stream.WriteGeometry(surface, "Surface");
    double m[6];
    map.GetCoef(m[0], m[1], m[2], m[3], m[4], m[5]);
    stream.WriteDouble(m, 6, "Map");
    stream.CloseWriteStreamHeader(header);
  }
};

// A null mapping tells the caller that the version was not known. Otherwise the caller receives a
// new object, bound to the given factory, and has to delete it.
void ReadAffineMapping(QelVyrStream& stream, QelGeoFactory* factory,
                       QelSurTo2DGlobalMapping*& mapping) {
  mapping = nullptr;
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  if (stream.ReadShort("iVersion") != 1) return;  // the block stays open
  QelSurface* surface = stream.ReadRequired<QelSurface>("Surface");
  double m[6];
  stream.ReadDouble(m, 6, "Map");
  stream.CloseReadStreamHeader(header);
  QelMathTransformation2D map;
  map.SetCoef(m[0], m[1], m[2], m[3], m[4], m[5]);
  mapping = new AffineGlobalMapping(factory, surface, map);
}
QEL_EXPORT_FUNCTION_IN(kLibrary, ReadAffineMapping);

class SurfaceToPlaneMapping : public MeasuringTest {
 protected:
  const QelMathTransformation2D map{QelMath2x2Matrix(0.8, -0.3, 0.4, 1.7), QelMathVector2D(5, -2)};
  QelSurface* surface = sample_surfaces::Plane(*factory);
  const QelSurLimits limits{-3, 2, 11, 7};
};

TEST_F(SurfaceToPlaneMapping, InverseUndoesTheMappingAndTheImageIsTheBoxOfTheCorners) {
  const AffineGlobalMapping global(factory, surface, map);
  QelSurTo2DMapping* local = global.CreateLocalMapping(surface, 1.0, limits);
  // An affine map turns the parameter box into a parallelogram, whose extremes lie at its corners,
  // so four points give the exact box to compare with.
  QelMathInterval2D corners;
  for (const double u : {-3.0, 11.0}) {
    for (const double v : {2.0, 7.0}) corners.AddInside(map * QelMathPoint2D(u, v));
  }
  const QelMathInterval2D image = local->ComputeImage();
  double expected[4], actual[4];
  corners.GetExtremities(expected[0], expected[1], expected[2], expected[3]);
  image.GetExtremities(actual[0], actual[1], actual[2], actual[3]);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-12) << k;
  EXPECT_TRUE(local->CheckInvImage(image));

  for (int k = 0; k <= 10; ++k) {
    const QelSurParam param = surface->CreateParam(-3 + 1.3 * k, 2 + 0.45 * k);
    QelMathPoint2D point;
    QelMathVector2D byU, byV, byX, byY;
    EXPECT_FALSE(local->Eval(param, point, byU, byV));
    QelSurParam back;
    EXPECT_FALSE(local->InvEval(point, back, byX, byY));
    EXPECT_NEAR(back.GetU(), param.GetU(), 1e-12);
    EXPECT_NEAR(back.GetV(), param.GetV(), 1e-12);
    // The two Jacobians are inverse.
    EXPECT_NEAR(byX.GetX() * byU.GetX() + byY.GetX() * byU.GetY(), 1, 1e-12);
    // With the line before, this is the u row of the matrix product: du/dx * dx/du + du/dy * dy/du
    // = 1, while the same sum with derivatives by v is 0.
    EXPECT_NEAR(byX.GetX() * byV.GetX() + byY.GetX() * byV.GetY(), 0, 1e-12);
  }
  QelSurParam outside;
  EXPECT_TRUE(local->InvEval(map * QelMathPoint2D(20, 5), outside));
  global.RemoveLocalMapping(local);
  EXPECT_EQ(local, nullptr);
  global.RemoveLocalMapping(local);  // a null mapping is accepted
}

TEST_F(SurfaceToPlaneMapping, ComesBackFromItsStream) {
  for (const short version : {1, 4}) {
    SCOPED_TRACE(version);
    const AffineGlobalMapping global(factory, surface, map, version);
    QelVyrStream out;
    // The outer block and the number after it show that the reader's early return does not upset
    // the rest of the stream. For version 4 the surface and the map stay unread in an open inner
    // block, and closing the outer one must still lead to 42.5.
    const QelStreamHeader header = out.OpenWriteStreamHeader(1);
    global.Stream(out);
    out.CloseWriteStreamHeader(header);
    out.WriteDouble(42.5, "After");

    QelGeoFactoryPtr other(VyrCreateRootContainer());
    QelVyrStream in(out.GetBytes());
    const QelStreamHeader readHeader = in.OpenReadStreamHeader(1);
    // Declared after the factory, so the mapping is destroyed before the factory it refers to.
    const std::unique_ptr<QelSurTo2DGlobalMapping> read(
        QelSurTo2DGlobalMapping::UnStream(in, other.get()));
    in.CloseReadStreamHeader(readHeader);
    EXPECT_EQ(in.ReadDouble("After"), 42.5);
    if (version != 1) {
      EXPECT_EQ(read, nullptr);
      continue;
    }
    const auto* affine = dynamic_cast<const AffineGlobalMapping*>(read.get());
    ASSERT_NE(affine, nullptr);
    EXPECT_EQ(affine->map, map);
    ASSERT_NE(affine->surface, nullptr);
    EXPECT_EQ(affine->surface->GetFactory(), other.get());
    EXPECT_EQ(affine->GetFactory(), other.get());
    const QelSurParam p = affine->surface->CreateParam(4, 5);
    EXPECT_THAT(affine->surface->EvalPoint(p), IsNear(surface->EvalPoint(p), 0));
  }
}

TEST_F(SurfaceToPlaneMapping, RefusesAnUnregisteredReader) {
  AffineGlobalMapping global(factory, surface, map);
  global.reader = "QelNoSuchReader";
  QelVyrStream out;
  // Writing does not check the reader name. The lookup happens on reading and raises an error,
  // unlike an unknown version, which gives null.
  global.Stream(out);
  QelVyrStream in(out.GetBytes());
  EXPECT_THROW(QelSurTo2DGlobalMapping::UnStream(in, factory), QelStreamError);
}

}  // namespace
}  // namespace galvorn
