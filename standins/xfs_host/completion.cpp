/*
 * Maps device results onto completions through one table, and builds the completions the framework
 * decides itself. Find looks a number up; CompletionForResult takes the codes from the row it
 * finds, and DescribeResult takes the name. A number outside the table still gives a full
 * completion, through the fallbacks in both.
 */
#include "completion.h"

#include <array>

#include "xfs/xfs_results.h"

namespace xfs_host {
namespace {

// One row of the table. errorCode is filled exactly when completionCode is "commandErrorCode", and
// is empty otherwise.
struct ResultMapping {
  LONG result;
  const char* xfsName;
  const char* completionCode;
  const char* errorCode;  // for commandErrorCode
};

// Several results may share a completion code: WFS_ERR_SOFTWARE_ERROR and WFS_ERR_INTERNAL_ERROR
// both complete "internalError", and only the description tells them apart.
constexpr std::array kResultTable{
    ResultMapping{WFS_SUCCESS, "WFS_SUCCESS", "success", ""},
    ResultMapping{WFS_ERR_CANCELED, "WFS_ERR_CANCELED", "canceled", ""},
    ResultMapping{WFS_ERR_DEV_NOT_READY, "WFS_ERR_DEV_NOT_READY", "deviceNotReady", ""},
    ResultMapping{WFS_ERR_HARDWARE_ERROR, "WFS_ERR_HARDWARE_ERROR", "hardwareError", ""},
    ResultMapping{WFS_ERR_INTERNAL_ERROR, "WFS_ERR_INTERNAL_ERROR", "internalError", ""},
    ResultMapping{WFS_ERR_TIMEOUT, "WFS_ERR_TIMEOUT", "timeOut", ""},
    ResultMapping{WFS_ERR_UNSUPP_COMMAND, "WFS_ERR_UNSUPP_COMMAND", "unsupportedCommand", ""},
    ResultMapping{WFS_ERR_INVALID_DATA, "WFS_ERR_INVALID_DATA", "invalidData", ""},
    ResultMapping{WFS_ERR_SOFTWARE_ERROR, "WFS_ERR_SOFTWARE_ERROR", "internalError", ""},
    ResultMapping{WFS_ERR_CONNECTION_LOST, "WFS_ERR_CONNECTION_LOST", "deviceNotReady", ""},
    ResultMapping{WFS_ERR_IDC_NOMEDIA, "WFS_ERR_IDC_NOMEDIA", "commandErrorCode", "noMedia"},
    ResultMapping{WFS_ERR_IDC_INVALIDDATA, "WFS_ERR_IDC_INVALIDDATA", "commandErrorCode", "invalidData"},
    ResultMapping{WFS_ERR_IDC_INVALIDMEDIA, "WFS_ERR_IDC_INVALIDMEDIA", "commandErrorCode", "invalidMedia"},
    ResultMapping{WFS_ERR_IDC_PROTOCOLNOTSUPP, "WFS_ERR_IDC_PROTOCOLNOTSUPP", "commandErrorCode",
                  "protocolNotSupported"},
    ResultMapping{WFS_ERR_IDC_CHIPPOWERNOTSUPP, "WFS_ERR_IDC_CHIPPOWERNOTSUPP", "commandErrorCode",
                  "chipPowerNotSupported"},
    ResultMapping{WFS_ERR_TTU_INVALIDLED, "WFS_ERR_TTU_INVALIDLED", "commandErrorCode", "invalidLight"},
    // A read ended by the Cancel key: the key event has told the client why.
    ResultMapping{WFS_ERR_TTU_KEYCANCELED, "WFS_ERR_TTU_KEYCANCELED", "canceled", ""},
    ResultMapping{WFS_ERR_TTU_RESNOTSUPP, "WFS_ERR_TTU_RESNOTSUPP", "commandErrorCode",
                  "resolutionNotSupported"},
    ResultMapping{WFS_ERR_TTU_KEYINVALID, "WFS_ERR_TTU_KEYINVALID", "commandErrorCode", "keyInvalid"},
    ResultMapping{WFS_ERR_TTU_NOACTIVEKEYS, "WFS_ERR_TTU_NOACTIVEKEYS", "commandErrorCode", "noActiveKeys"},
};

// The first row with the number wins, so a second row for it would have no effect. The pointer
// leads into the constant table and stays valid; null means no row.
const ResultMapping* Find(LONG result) {
  for (const auto& m : kResultTable) {
    if (m.result == result) return &m;
  }
  return nullptr;
}

}  // namespace

std::string DescribeResult(LONG result) {
  const auto* m = Find(result);
  const std::string name = m ? m->xfsName : "unknown result";
  return name + " (" + std::to_string(result) + ")";
}

Completion CompletionForResult(LONG result, nlohmann::json payload) {
  Completion c;
  // Success keeps the defaults of Completion, so its description stays empty.
  if (result == WFS_SUCCESS) {
    c.payload = std::move(payload);
    return c;
  }
  const auto* m = Find(result);
  // WFS_ERR_TTU_INVALIDLED gives "commandErrorCode" with "invalidLight"; WFS_ERR_CONNECTION_LOST
  // gives "deviceNotReady" with no error code.
  c.completionCode = m ? m->completionCode : "internalError";
  c.errorCode = m ? m->errorCode : "";
  c.errorDescription = DescribeResult(result);
  return c;
}

// The code is taken as given, without a look at the table, and errorCode stays empty.
Completion FrameworkCompletion(std::string completionCode, std::string description) {
  Completion c;
  c.completionCode = std::move(completionCode);
  c.errorDescription = std::move(description);
  return c;
}

Completion CommandErrorCompletion(std::string errorCode, std::string description) {
  Completion c = FrameworkCompletion("commandErrorCode", std::move(description));
  c.errorCode = std::move(errorCode);
  return c;
}

}  // namespace xfs_host
