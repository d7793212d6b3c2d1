#include "idc_payloads.h"

#include "value_names.h"

namespace idc_framework {
namespace {

using nlohmann::json;
using xfs_host::NamedValue;
using xfs_host::NameOf;

constexpr NamedValue kMedia[] = {
    {WFS_IDC_MEDIAPRESENT, "present"}, {WFS_IDC_MEDIANOTPRESENT, "notPresent"},
    {WFS_IDC_MEDIAJAMMED, "jammed"},   {WFS_IDC_MEDIAUNKNOWN, "unknown"},
    {WFS_IDC_MEDIAENTERING, "entering"}, {WFS_IDC_MEDIALATCHED, "latched"},
};

constexpr NamedValue kChipPower[] = {
    {WFS_IDC_CHIPONLINE, "online"},   {WFS_IDC_CHIPPOWEREDOFF, "poweredOff"},
    {WFS_IDC_CHIPBUSY, "busy"},       {WFS_IDC_CHIPNODEVICE, "noDevice"},
    {WFS_IDC_CHIPHWERROR, "hardwareError"}, {WFS_IDC_CHIPNOCARD, "noCard"},
    {WFS_IDC_CHIPUNKNOWN, "unknown"},
};

constexpr NamedValue kSecurity[] = {{WFS_IDC_SECNOTREADY, "notReady"}, {WFS_IDC_SECOPEN, "open"}};

constexpr NamedValue kReaderTypes[] = {
    {1, "motor"}, {2, "swipe"}, {WFS_IDC_TYPEDIP, "dip"}, {4, "contactless"},
    {5, "latchedDip"}, {6, "permanent"}, {7, "intelligentContactless"},
};

constexpr NamedValue kDataStatus[] = {
    {WFS_IDC_DATAOK, "ok"}, {WFS_IDC_DATAMISSING, "dataMissing"},
    {WFS_IDC_DATAINVALID, "dataInvalid"}, {WFS_IDC_DATATOOLONG, "dataTooLong"},
};

constexpr NamedValue kChipProtocols[] = {
    {0x0001, "chipT0"},         {0x0002, "chipT1"},         {0x0004, "chipProtocolNotRequired"},
    {0x0008, "chipTypeAPart3"}, {0x0010, "chipTypeAPart4"}, {0x0020, "chipTypeB"},
    {0x0040, "chipTypeNFC"},
};

void PutIfNamed(json& object, const char* key, const std::optional<std::string>& name) {
  if (name) object[key] = *name;
}

json ChipProtocols(WORD mask) {
  json protocols = json::object();
  for (const auto& protocol : kChipProtocols) protocols[protocol.name] = (mask & protocol.value) != 0;
  return protocols;
}

json Tracks(WORD mask) {
  return {{"track1", (mask & WFS_IDC_TRACK1) != 0}, {"track2", (mask & WFS_IDC_TRACK2) != 0},
          {"track3", (mask & WFS_IDC_TRACK3) != 0}};
}

// The named parts of a status record that the flags select; values the
// device does not support have no name and are left out.
json StatusParts(const WFSIDCSTATUS& status, bool device, bool media, bool security, bool chip) {
  json payload = json::object();
  json common = json::object();
  json reader = json::object();
  if (device) PutIfNamed(common, "device", xfs_host::DeviceStateName(status.fwDevice));
  if (media) PutIfNamed(reader, "media", NameOf(kMedia, status.fwMedia));
  if (security) PutIfNamed(reader, "security", NameOf(kSecurity, status.fwSecurity));
  if (chip) PutIfNamed(reader, "chipPower", NameOf(kChipPower, status.fwChipPower));
  if (!common.empty()) payload["common"] = common;
  if (!reader.empty()) payload["cardReader"] = reader;
  return payload;
}

}  // namespace

json StatusPayload(const WFSIDCSTATUS& status, const std::map<std::string, std::string>& extra) {
  json payload = StatusParts(status, true, true, true, true);
  if (!payload.contains("cardReader")) payload["cardReader"] = json::object();
  json extraObject = json::object();
  for (const auto& [key, value] : extra) extraObject[key] = value;
  payload["xfs3"] = {{"fwDevice", status.fwDevice},       {"fwMedia", status.fwMedia},
                     {"fwRetainBin", status.fwRetainBin}, {"fwSecurity", status.fwSecurity},
                     {"usCards", status.usCards},         {"fwChipPower", status.fwChipPower},
                     {"extra", extraObject}};
  return payload;
}

json CapabilitiesPayload(const WFSIDCCAPS& caps) {
  json reader = {
      {"readTracks", Tracks(caps.fwReadTracks)},
      {"writeTracks", Tracks(caps.fwWriteTracks)},
      {"chipProtocols", ChipProtocols(caps.fwChipProtocols)},
      {"chipPower",
       {{"cold", (caps.fwChipPower & WFS_IDC_CHIPPOWERCOLD) != 0},
        {"warm", (caps.fwChipPower & WFS_IDC_CHIPPOWERWARM) != 0},
        {"off", (caps.fwChipPower & WFS_IDC_CHIPPOWEROFF) != 0}}},
  };
  PutIfNamed(reader, "type", NameOf(kReaderTypes, caps.fwType));
  json xfs3 = {{"wClass", caps.wClass},
               {"fwType", caps.fwType},
               {"bCompound", caps.bCompound},
               {"fwReadTracks", caps.fwReadTracks},
               {"fwWriteTracks", caps.fwWriteTracks},
               {"fwChipProtocols", caps.fwChipProtocols},
               {"usCards", caps.usCards},
               {"fwSecType", caps.fwSecType},
               {"fwPowerOnOption", caps.fwPowerOnOption},
               {"fwPowerOffOption", caps.fwPowerOffOption},
               {"bFluxSensorProgrammable", caps.bFluxSensorProgrammable},
               {"bReadWriteAccessFollowingEject", caps.bReadWriteAccessFollowingEject},
               {"fwWriteMode", caps.fwWriteMode},
               {"fwChipPower", caps.fwChipPower}};
  return {{"cardReader", reader}, {"xfs3", xfs3}};
}

json StatusChanges(const WFSIDCSTATUS& before, const WFSIDCSTATUS& after) {
  return StatusParts(after, before.fwDevice != after.fwDevice, before.fwMedia != after.fwMedia,
                     before.fwSecurity != after.fwSecurity, before.fwChipPower != after.fwChipPower);
}

std::string DataStatusName(WORD status) {
  return NameOf(kDataStatus, status).value_or("dataInvalid");
}

std::optional<WORD> ChipProtocolFromName(const std::string& name) { return xfs_host::ValueOf(kChipProtocols, name); }

std::optional<std::string> ChipProtocolName(WORD protocol) { return NameOf(kChipProtocols, protocol); }

}  // namespace idc_framework
