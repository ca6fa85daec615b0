#pragma once
// The fixture of the codec tests that go through the format registry: a scratch folder that is
// also the config folder, the registry with the codecs installed, and the image-size limit and
// detection hooks the tests change put back afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "codecs/codecs_register.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "support/temp_files.h"

class TCodecTest : public ::testing::Test {
protected:
  // Prefix names the scratch folder.
  explicit TCodecTest(const std::string& Prefix) : fTempDir(Prefix) {}
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    fTempDir.UseAsConfigHome();
    fDir = fTempDir.Path();
    fMaxPixels = GetGlobalSettings()->MaxImagePixels();
    fHooks = IEDetectionHooks();
    RegisterFileFormats();
    IERegisterCodecs();
  }
  void TearDown() override {
    GetGlobalSettings()->SetMaxImagePixels(fMaxPixels);
    IEDetectionHooks() = fHooks;
    RegisterFileFormats();
  }
  std::filesystem::path Path(const std::string& Name) const { return fDir / Name; }
  // The file Name in the scratch folder, holding Bytes.
  std::filesystem::path Write(const std::string& Name, const std::string& Bytes) const {
    pixtest::WriteFileText(Path(Name), Bytes);
    return Path(Name);
  }

  pixtest::TTempDir fTempDir;
  std::filesystem::path fDir;
  int64_t fMaxPixels = 0;
  TIEDetectionHooks fHooks;
};
