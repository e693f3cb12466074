#pragma once

#include <gtest/gtest.h>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/configuration.h"
#include "support/matchers.h"

namespace galvorn {

/// Gives each test a factory of scale 1, closed when the test ends, and the configuration of the
/// newest behaviour level.
class GeometryTest : public testing::Test {
 protected:
  ~GeometryTest() override { QelCloseVyrContainer(factory); }

  QelGeoFactory* const factory = VyrCreateRootContainer();
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
};

/// Expects that, when the scope ends, the factory has `added` objects more than when it began.
/// Declare it after the inputs are made.
class ObjectCountCheck {
 public:
  explicit ObjectCountCheck(const QelGeoFactory* factory, int added = 0)
      : _Factory(factory), _Expected(factory->GetNumberOfObjects() + added) {}
  ObjectCountCheck(const ObjectCountCheck&) = delete;
  ObjectCountCheck& operator=(const ObjectCountCheck&) = delete;
  ~ObjectCountCheck() {
    EXPECT_EQ(_Factory->GetNumberOfObjects(), _Expected) << "objects in the factory";
  }

 private:
  const QelGeoFactory* _Factory;
  int _Expected;
};

/// Whether the action raises an error of that class and code:
///   EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { ... }));
template <class Error = QelError, class Action>
testing::AssertionResult RaisesCode(unsigned code, Action action) {
  try {
    action();
  } catch (const QelError& error) {
    if (dynamic_cast<const Error*>(&error) && error.GetId() == code) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "raised " << error.what();
  }
  return testing::AssertionFailure() << "raised nothing";
}

}  // namespace galvorn
