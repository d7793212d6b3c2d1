/*
 * Turns optional payload members into the numbers the device calls take, with absolute positioning
 * and no attributes as the defaults.
 */
#include "request_fields.h"

#include "xfs/xfs_ttu.h"

namespace ttu_framework {

WORD PositionMode(xfs_host::PayloadReader& reader) {
  const auto mode = reader.OneOf("mode", {"relative", "absolute"});
  // A refused value gives 1 as well, so callers check the reader before using the result.
  return mode && *mode == "relative" ? 0 : 1;
}

WORD TextAttributes(xfs_host::PayloadReader& attributes) {
  WORD value = 0;
  if (attributes.Bool("underline").value_or(false)) value |= WFS_TTU_TEXTUNDERLINE;
  if (attributes.Bool("inverted").value_or(false)) value |= WFS_TTU_TEXTINVERTED;
  if (attributes.Bool("flash").value_or(false)) value |= WFS_TTU_TEXTFLASH;
  return value;
}

}  // namespace ttu_framework
