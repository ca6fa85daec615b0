#pragma once
// The imaging layer's exception and its numbered message table.
#include <cstdint>
#include <stdexcept>
#include <string>

// Every error the imaging layer does not swallow: one class, an English message.
class EIEException : public std::runtime_error {
public:
  explicit EIEException(const std::string& msg) : std::runtime_error(msg) {}
};

// Format exceptions, raised by their codecs.
class EIEJpegException : public EIEException {
public:
  using EIEException::EIEException;
};
class EIEPNGException : public EIEException {
public:
  using EIEException::EIEException;
};
class EIEJPEG2000Exception : public EIEException {
public:
  using EIEException::EIEException;
};
class EIERAWException : public EIEException {
public:
  using EIEException::EIEException;
};

// A capability missing on this system, not a fault of the data: a back end whose module is not
// installed or does not load, a format without a codec in the registry, a desktop service that is
// not there, a facility the program installs that is missing. Told apart from a damaged file or a
// bad value.
class EIENotAvailable : public EIEException {
public:
  using EIEException::EIEException;
};

// Codes of the message table.
enum : uint8_t {
  IEERR_READ = 0,
  IEERR_WRITE = 1,
  IEERR_INVALID_SOURCE = 2,
  IEERR_INVALID_DESTINATION = 3,
  IEERR_INDEX_OUT_OF_BOUNDS = 4,
  IEERR_BITMAP_UNAVAILABLE = 5,
  IEERR_ONLY_IMAGE_LAYERS = 6,
  IEERR_STREAM_CORRUPT = 7,
  IEERR_GDIPLUS_OBJECT = 8,
  IEERR_REPOSITION_TABLE = 9,
  IEERR_UNSUPPORTED_PIXEL_FORMAT = 10,
  IEERR_UNEXPECTED = 11
};

// The message for a code; codes 4, 8, 9 and every unknown code show `value`, the rest ignore it.
std::string ImagingErrorMessage(uint8_t code, int32_t value);

// Raises EIEException with the table text of `code` and `value`.
[[noreturn]] void IERaise(uint8_t code, int32_t value);

// Raises EIENotAvailable "<what> is not available yet": for a facility a program installs (a
// registered object class, a hook) that cannot do its work. The library raises it nowhere itself.
[[noreturn]] void IENotAvailableYet(const std::string& what);
