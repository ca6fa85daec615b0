#pragma once
// Printed PDF files read back: the page count (qpdf) and a page rendered to pixels (pdftoppm).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/pnm_image.h"
#include "support/tool_runner.h"

namespace pixtest {

inline int PdfPageCount(const std::string& Pdf) {
  EXPECT_TRUE(ToolAvailable("qpdf", "qpdf"));
  const TToolResult r = RunTool({"qpdf", "--show-npages", Pdf});
  EXPECT_TRUE(Succeeded(r));
  return std::atoi(r.Out.c_str());
}

// Page Page (1-based) of Pdf at Dpi; OutStem names the picture written on the way (".ppm" added).
inline TPnmImage RenderPdfPage(const std::string& Pdf, int Dpi, int Page, const std::string& OutStem) {
  EXPECT_TRUE(ToolAvailable("pdftoppm", "poppler-utils"));
  const TToolResult r = RunTool({"pdftoppm", "-r", std::to_string(Dpi), "-f", std::to_string(Page), "-l",
                                 std::to_string(Page), "-singlefile", Pdf, OutStem});
  EXPECT_TRUE(Succeeded(r));
  return ReadPnmFile(OutStem + ".ppm");
}

} // namespace pixtest
