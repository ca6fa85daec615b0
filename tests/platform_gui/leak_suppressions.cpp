// What the leak check leaves out in this executable (a process has one such list).
//
// Fontconfig keeps the configuration Qt's font database loads in blocks it points to by offsets,
// which the leak check cannot follow: while the toolkit lives (a process ends with the application
// the library made still there), they look lost. (Fontconfig has no frame pointers: its own frames
// are all a report holds.)
//
// Qt's FFmpeg back end keeps what it allocates while it probes for hardware decoders, and its
// frame converter per thread, where the leak check does not look.
//
// Neither is ours to find.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libavutil.so\nleak:libavcodec.so\nleak:libavformat.so\nleak:libffmpegmediaplugin.so\n"
         "leak:qImageFromVideoFrame\n";
}
