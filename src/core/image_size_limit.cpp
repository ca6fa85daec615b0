/*
 * Checks both sides of an image before its pixel count, because only sides from 1 to 2147483647
 * keep the product within 64 bits. A limit of 0 or less skips the count check but not the side
 * check.
 */
#include "core/image_size_limit.h"

#include <limits>

#include "core/settings.h"
#include "platform/rtl/errors.h"

void IECheckImageSizeLimit(int64_t Width, int64_t Height, const std::string& What) {
  if (Width < 1 || Height < 1 || Width > std::numeric_limits<int32_t>::max() ||
      Height > std::numeric_limits<int32_t>::max())
    throw EIEException(What + ": invalid size " + std::to_string(Width) + " x " + std::to_string(Height));
  const int64_t limit = GetGlobalSettings()->MaxImagePixels();
  // Both sides fit 31 bits, so the product fits 62.
  if (limit > 0 && Width * Height > limit)
    throw EIEException(What + ": " + std::to_string(Width) + " x " + std::to_string(Height) +
                       " pixels exceed the limit of " + std::to_string(limit) + " pixels (MaxImagePixels)");
}
