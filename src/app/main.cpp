// Pixmora: starts the imaging layer and the main window, runs the event loop.
#include <QApplication>
#include <QIcon>

#include <iostream>
#include <string>
#include <vector>

#include "app/app_files.h"
#include "app/app_services.h"
#include "app/command_line.h"
#include "app/main_form.h"
#include "core/file_buffer.h"
#include "library/init.h"
#include "platform/gui/media_player.h"

int main(int argc, char** argv) {
  // --help and --version answer before anything is started: no window, no display needed.
  std::vector<std::string> raw(argv + (argc > 0 ? 1 : 0), argv + argc);
  const TCommandLine line = IEParseCommandLine(raw, std::cout, std::cerr);
  if (line.Exit) return line.ExitCode;
  // Qt Multimedia reads its back end from the environment: named now, before any thread starts.
  IEChooseMediaBackEnd();
  // The lower floors show the program's dialogs and texts through the services record.
  TIEImagingLibraryScope imaging(IEProgramServices());
  // Large pictures of an earlier run that was killed may still lie in the temporary folder.
  IERemoveStaleFileBuffers();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pixmora"));
  QApplication::setApplicationDisplayName(QStringLiteral("Pixmora"));
  QApplication::setWindowIcon(QIcon(QString::fromStdString(IEProgramFolder() + "pixmora.png")));
  // Temporary files of image converters go to a folder of our own.
  const std::string temp = IEPrivateTempFolder();
  if (!temp.empty()) setenv("MAGICK_TEMPORARY_PATH", temp.c_str(), 1);
  // The file names as Qt decoded them (the locale's encoding), options taken out.
  std::vector<std::string> args;
  for (const QString& a : QApplication::arguments().mid(1)) args.push_back(a.toStdString());
  args = IEParseCommandLine(args, std::cout).Files;
  int result = 0;
  {
    TMainForm form(args);
    form.show();
    form.FormShow();
    result = QApplication::exec();
  }
  return result;
}
