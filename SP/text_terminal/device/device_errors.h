#pragma once
// The last three digits of the service's error codes ("9704" + these).
inline constexpr const char* kErrSendFailed = "087";      // a message to the simulator or PIN pad failed
inline constexpr const char* kErrSharedBlock = "060";     // creating or mapping the shared block failed
inline constexpr const char* kErrWindowMissing = "050";   // service, simulator or PIN pad window missing
inline constexpr const char* kErrThreadStart = "040";     // the re-open thread could not be started

// The settings key of the service.
inline constexpr const char* kSettingsKey = "SOFTWARE\\ATM\\DEVINFO\\TTU";
