#pragma once
// For a test executable whose tests use the view floor without starting the library: include it
// in one of its sources. Every test then sees the services a started library hands over
// (IELibraryServices), the same record a test's own library scope brings.
#include <gtest/gtest.h>

#include <memory>

#include "library/services_testing.h"

namespace pixtest {

class TLibraryServicesEnvironment : public ::testing::Environment {
public:
  void SetUp() override { fServices = std::make_unique<TIEScopedServices>([](TIEServices&) {}); }
  void TearDown() override { fServices.reset(); }

private:
  std::unique_ptr<TIEScopedServices> fServices;
};

inline const ::testing::Environment* const gLibraryServices =
    ::testing::AddGlobalTestEnvironment(new TLibraryServicesEnvironment);

} // namespace pixtest
