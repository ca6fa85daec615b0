/*
 * Turns numeric error codes into English text and throws it as exceptions, with IERaise taking its
 * wording from the same switch that callers can query directly.
 */
#include "platform/rtl/errors.h"

std::string ImagingErrorMessage(uint8_t code, int32_t value) {
  switch (code) {
    case 0: return "Read Error";
    case 1: return "Write Error";
    case 2: return "Invalid Source";
    case 3: return "Invalid Destination";
    case 4: return "Index out of bounds (" + std::to_string(value) + ")";
    case 5: return "Bitmap is unavailable";
    case 6: return "Method only supported for image layers";
    case 7: return "File stream is corrupt";
    case 8: return "Error creating GDI+ object (#" + std::to_string(value) + ")";
    case 9: return "Unable to reposition table (" + std::to_string(value) + ")";
    case 10: return "Unsupported pixel format";
    // Code 11 and anything above land here, and the text shows only the value: code 200 with value
    // 7 gives "Unexpected Error (#7)".
    default: return "Unexpected Error (#" + std::to_string(value) + ")";
  }
}

void IERaise(uint8_t code, int32_t value) { throw EIEException(ImagingErrorMessage(code, value)); }

// A handler for EIEException catches this too, so one for EIENotAvailable must come before it.
void IENotAvailableYet(const std::string& what) { throw EIENotAvailable(what + " is not available yet"); }
