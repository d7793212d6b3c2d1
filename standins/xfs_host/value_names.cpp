/*
 * Looks a device state code up in a constant table by linear search; a code outside the seven
 * entries yields nullopt instead of a default name.
 */
#include "value_names.h"

#include "xfs/xfs_common.h"

namespace xfs_host {

std::optional<std::string> DeviceStateName(WORD fwDevice) {
  static constexpr NamedValue kDeviceStates[] = {
      {WFS_STAT_DEVONLINE, "online"},        {WFS_STAT_DEVOFFLINE, "offline"},
      {WFS_STAT_DEVPOWEROFF, "powerOff"},    {WFS_STAT_DEVNODEVICE, "noDevice"},
      {WFS_STAT_DEVHWERROR, "hardwareError"}, {WFS_STAT_DEVUSERERROR, "userError"},
      {WFS_STAT_DEVBUSY, "deviceBusy"},
  };
  return NameOf(kDeviceStates, fwDevice);
}

}  // namespace xfs_host
