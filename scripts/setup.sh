#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Builds nothing: scripts/test.sh builds
# the test trees, scripts/build.sh the program and the benchmarks.
# Idempotent: checks with dpkg first and runs apt-get update once, only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config python3 lld
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # libraries the program calls
  qt6-base-dev qt6-svg-dev libxcb1-dev libsodium-dev libwmf-dev libemf2svg-dev libxkbcommon-dev zlib1g-dev libdeflate-dev libpng-dev libjpeg62-turbo-dev liblcms2-dev libopenjp2-7-dev
  # 12-bit and lossless JPEG: dcmtk's IJG decoders of 8, 12 and 16 bits; the effect engine's
  # denoising, box, Gaussian, median and bilateral smoothing: OpenCV
  libdcmtk-dev libopencv-dev
  # sort keys of file names made by ICU directly (the collation library behind QCollator)
  libicu-dev
  # text without the application's GUI object: FreeType, fontconfig and a font they find
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # independent tools the format tests compare against
  imagemagick gifsicle giflib-tools ghostscript pngcheck netpbm libjpeg-turbo-progs libimage-exiftool-perl exiv2 icoutils libtiff-tools
  dcmtk dicom3tools libgdcm-tools python3-pydicom python3-psd-tools libopenjp2-tools qpdf libpng-tools liblcms2-utils file poppler-utils
  # peers of the benchmarks and reference scripts of the engine tests
  libswscale-dev libpixman-1-dev libvips-tools libvips-dev libgif-dev ffmpeg python3-numpy python3-opencv libtiff-dev libfftw3-dev
  # references of the automatic enhancement tests (Gaussian filter, YCbCr)
  python3-scipy python3-pil
  # the keystream reference of the password scrambling tests (Argon2id, ChaCha20)
  python3-argon2 python3-cryptography
  # the independent DXF writer and reader of the vector view's import fixtures
  python3-ezdxf
  # whole-process timings of the rotation against the vips command-line tool; peak memory of a
  # program (GNU time)
  hyperfine time
  # whole-window tests (a window manager for the ones about the window's frame); a comma-decimal
  # locale for the number formatting tests
  xvfb xauth openbox locales
  # clipboard checks: another program reading and writing the X clipboard
  xclip
  # folder watching and the trash: another watcher of the same folder, another reader of the trash
  inotify-tools trash-cli
  # formatted text of text layers: another RTF reader checks what we write; the converter that
  # text layers read old Word documents (".doc") through
  unrtf catdoc
  # SVG export checks: the documents are validated as XML and rendered by another program
  libxml2-utils librsvg2-bin
  # documents, archives and downloads: PDF pages through poppler, archives through libarchive,
  # downloads through libcurl; PDF and archive references; an FTP server on loopback
  libpoppler-cpp-dev libarchive-dev libcurl4-openssl-dev img2pdf mupdf-tools python3-pyftpdlib zip
  # the archive benchmark's peer (bsdtar); the PDF writing benchmark's peer (GraphicsMagick: the
  # system's ImageMagick policy forbids writing PDF files)
  libarchive-tools graphicsmagick
  # the codec bridge and camera RAW: HEIF/AVIF, WebP, HD Photo, libraw and their command-line tools
  libheif-dev libheif-examples libwebp-dev webp libjxr-dev libjxr-tools libraw-dev libraw-bin python3-tifffile
  # the ImageMagick plug-in's libraries (loaded at run time from the system library folder; its
  # SVG renderer is in the extra coders)
  libmagickwand-6.q16-6 libmagickcore-6.q16-6-extra
  # scanners (SANE with its test backend), media playback and video frames (FFmpeg's libraries)
  libsane-dev libsane1 sane-utils qt6-multimedia-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # the wallpaper request seen on a session bus of the test's own (dbus-daemon, dbus-monitor)
  dbus-daemon dbus-bin
  # the fuzz tree (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes, llvm-symbolizer
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Number formatting must not follow the locale: the tests run under a comma-decimal one.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
