// atmctl reg: reading and writing the machine registry.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "command.h"
#include "os/registry.h"
#include "os/text.h"
#include "subcommand.h"

namespace atmctl {
namespace {

// Gives command-line access to registry keys and values. RunReg picks a handler by name; the
// handlers for single keys parse the name into a KeyArg, open the key and work on it through
// os::RegKey. Arguments are UTF-8 and the registry calls take wide strings, so text is converted
// on the way in and out. A malformed argument ends in a usage error, while a registry status other
// than Ok goes through StatusFailure or a message of its own. Import and export pass whole files
// or texts to the os functions.
constexpr const char* kRegHelp =
    "usage: atmctl reg get KEY [NAME]\n"
    "       atmctl reg set KEY NAME (string:TEXT | dword:N)\n"
    "       atmctl reg del KEY NAME\n"
    "       atmctl reg list [KEY]\n"
    "       atmctl reg import FILE\n"
    "       atmctl reg export [KEY]\n\n"
    "KEY is a full key name: HKLM\\... or HKCR\\... (or HKEY_LOCAL_MACHINE\\...,\n"
    "HKEY_CLASSES_ROOT\\...). Key and value names are case-insensitive. Without\n"
    "NAME, get reads the key's default value. set creates missing keys; N is\n"
    "decimal or 0x-prefixed hexadecimal. import reads a text registry file\n"
    "(header 'Windows Registry Editor Version 5.00' or 'REGEDIT4') and writes\n"
    "nothing when any line is malformed. export writes such a file to standard\n"
    "output (everything without KEY).\n\n"
    "Exit status: 0 done, 1 the operation failed (missing key or value, bad\n"
    "file, storage error), 2 bad arguments.\n\n"
    "Examples:\n"
    "  atmctl reg get 'HKLM\\SOFTWARE\\ATM\\DEVINFO\\IDC' BaudRate\n"
    "  atmctl reg set 'HKLM\\SOFTWARE\\ATM\\DEVINFO\\IDC' BaudRate dword:9600\n"
    "  atmctl reg set 'HKLM\\SOFTWARE\\ATM\\DEVINFO\\IDC' Port string:COM3\n"
    "  atmctl reg del 'HKLM\\SOFTWARE\\ATM\\DEVINFO\\IDC' Port\n"
    "  atmctl reg list 'HKLM\\SOFTWARE\\ATM'\n"
    "  atmctl reg export 'HKLM\\SOFTWARE\\ATM' > atm.reg\n"
    "  atmctl reg import atm.reg\n";

// A key name split into its root and the path below it. The root has no default, so the struct may
// be read only after ParseKey has returned true.
struct KeyArg {
  os::RegRoot root;
  std::wstring path;
};

bool ParseKey(const std::string& text, KeyArg& key) {
  return os::ParseRegKeyName(os::Utf8ToWide(text), key.root, key.path);
}

int BadKey(const std::string& command, const std::string& text) {
  return UsageError("reg " + command + ": bad key '" + text + "' (write HKLM\\... or HKCR\\...)");
}

// Turns a status into a message and must not be called with Ok, which would be reported as a
// storage error by the default case.
int StatusFailure(const std::string& what, os::RegStatus status) {
  switch (status) {
    case os::RegStatus::NotFound:
      return Failure(what + ": not found");
    case os::RegStatus::WrongType:
      return Failure(what + ": has another type");
    default:
      return Failure(what + ": registry storage error");
  }
}

// Parses "string:TEXT" or "dword:N" (N decimal or 0x hex, up to 0xFFFFFFFF).
bool ParseData(const std::string& text, os::RegValue& value) {
  if (text.rfind("string:", 0) == 0) {
    // Text after the prefix is taken as it stands, so "string:" alone is valid and stores an empty
    // string, while "dword:" alone is refused below.
    value.type = os::RegType::String;
    value.text = os::Utf8ToWide(text.substr(7));
    return true;
  }
  if (text.rfind("dword:", 0) != 0) return false;
  std::string digits = text.substr(6);
  int base = 10;
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
    // Only the prefix is removed here; the base must be remembered for both the digit check and
    // the conversion. "dword:0x2580" and "dword:9600" give the same number.
    digits = digits.substr(2);
    base = 16;
  }
  const char* allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  // std::stoull would accept a sign, leading spaces or trailing letters, so only plain digits are
  // let through. Ten digits are enough for 4294967295 and cannot overflow the 64-bit result in
  // either base, so stoull does not throw. Leading zeros count towards the ten.
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of(allowed) != std::string::npos) return false;
  const unsigned long long number = std::stoull(digits, nullptr, base);
  // Ten digits can still exceed 32 bits, as 4294967296 does; without this check the cast would
  // store 0 for it.
  if (number > 0xFFFFFFFFull) return false;
  value.type = os::RegType::Dword;
  value.dword = static_cast<DWORD>(number);
  return true;
}

// Writes strings in the form that set accepts. A number is shown in both bases, so 9600 becomes
// "dword:9600 (0x00002580)". Any type other than String is printed as a number.
std::string ShowValue(const os::RegValue& value) {
  if (value.type == os::RegType::String) return "string:" + os::WideToUtf8(value.text);
  char text[40];
  std::snprintf(text, sizeof text, "dword:%u (0x%08x)", static_cast<unsigned>(value.dword),
                static_cast<unsigned>(value.dword));
  return text;
}

int Get(const Args& args) {
  if (args.empty() || args.size() > 2) return UsageError("reg get: needs KEY [NAME]");
  KeyArg key;
  if (!ParseKey(args[0], key)) return BadKey("get", args[0]);
  // An empty name selects the key's default value, shown as "@" in messages and by list.
  const std::wstring name = args.size() == 2 ? os::Utf8ToWide(args[1]) : std::wstring();
  os::RegKey open;
  if (auto status = os::RegKey::Open(key.root, key.path, false, open); status != os::RegStatus::Ok) {
    return StatusFailure("key " + args[0], status);
  }
  std::wstring text;
  os::RegStatus status = open.GetString(name, text);
  if (status == os::RegStatus::Ok) {
    std::cout << os::WideToUtf8(text) << "\n";
    return kExitOk;
  }
  DWORD number = 0;
  // The type is not known beforehand, so the value is first read as a string and tried as a number
  // only when the type was wrong. A missing value keeps its NotFound status, and a failed second
  // read replaces the status that is reported.
  if (status == os::RegStatus::WrongType) status = open.GetDword(name, number);
  if (status == os::RegStatus::Ok) {
    std::cout << number << "\n";
    return kExitOk;
  }
  return StatusFailure("value '" + (args.size() == 2 ? args[1] : std::string("@")) + "'", status);
}

int Set(const Args& args) {
  if (args.size() != 3) return UsageError("reg set: needs KEY NAME (string:TEXT | dword:N)");
  KeyArg key;
  if (!ParseKey(args[0], key)) return BadKey("set", args[0]);
  os::RegValue value;
  // The data is parsed before the key is opened, because opening it for set can create it; bad
  // data therefore leaves no new key behind.
  if (!ParseData(args[2], value)) {
    return UsageError("reg set: bad data '" + args[2] + "' (write string:TEXT or dword:N, N up to 0xFFFFFFFF)");
  }
  os::RegKey open;
  // The true argument is what lets set create missing keys; get, del and list pass false and
  // report a missing key.
  os::RegStatus status = os::RegKey::Open(key.root, key.path, true, open);
  if (status == os::RegStatus::Ok) {
    const std::wstring name = os::Utf8ToWide(args[1]);
    status = value.type == os::RegType::Dword ? open.SetDword(name, value.dword) : open.SetString(name, value.text);
  }
  return status == os::RegStatus::Ok ? kExitOk : StatusFailure("set " + args[0], status);
}

int Del(const Args& args) {
  if (args.size() != 2) return UsageError("reg del: needs KEY NAME");
  KeyArg key;
  if (!ParseKey(args[0], key)) return BadKey("del", args[0]);
  os::RegKey open;
  if (auto status = os::RegKey::Open(key.root, key.path, false, open); status != os::RegStatus::Ok) {
    return StatusFailure("key " + args[0], status);
  }
  // Only the named value is deleted, and the key stays even when that was its last value.
  os::RegStatus status = open.DeleteValue(os::Utf8ToWide(args[1]));
  return status == os::RegStatus::Ok ? kExitOk : StatusFailure("value '" + args[1] + "'", status);
}

int List(const Args& args) {
  if (args.size() > 1) return UsageError("reg list: needs at most one KEY");
  // Without a key there is nothing to open, so the names of the two roots are printed as the
  // places to start from.
  if (args.empty()) {
    std::cout << os::WideToUtf8(os::RegRootName(os::RegRoot::LocalMachine)) << "\\\n"
              << os::WideToUtf8(os::RegRootName(os::RegRoot::ClassesRoot)) << "\\\n";
    return kExitOk;
  }
  KeyArg key;
  if (!ParseKey(args[0], key)) return BadKey("list", args[0]);
  os::RegKey open;
  std::vector<os::RegValue> values;
  std::vector<std::wstring> subkeys;
  os::RegStatus status = os::RegKey::Open(key.root, key.path, false, open);
  // Each step runs only when the one before it succeeded, and nothing is printed until both lists
  // are complete, so a failure never follows a partial listing.
  if (status == os::RegStatus::Ok) status = open.ListValues(values);
  if (status == os::RegStatus::Ok) status = open.ListSubkeys(subkeys);
  if (status != os::RegStatus::Ok) return StatusFailure("key " + args[0], status);
  for (const os::RegValue& value : values) {
    std::cout << (value.name.empty() ? std::string("@") : os::WideToUtf8(value.name)) << " = " << ShowValue(value)
              << "\n";
  }
  // The trailing backslash marks a subkey and tells it apart from the "name = data" lines above
  // it.
  for (const std::wstring& subkey : subkeys) std::cout << os::WideToUtf8(subkey) << "\\\n";
  return kExitOk;
}

int Import(const Args& args) {
  if (args.size() != 1) return UsageError("reg import: needs FILE");
  std::string error;
  // Import uses the error text from the parser instead of StatusFailure, since that text describes
  // the problem in the file.
  if (os::ImportRegFile(args[0], error) != os::RegStatus::Ok) return Failure(args[0] + ": " + error);
  return kExitOk;
}

int Export(const Args& args) {
  if (args.size() > 1) return UsageError("reg export: needs at most one KEY");
  KeyArg key;
  // The parsed key is not used afterwards; this only makes a bad name a usage error, as in the
  // other subcommands. ExportRegText gets the name as text, and an empty one means everything.
  if (!args.empty() && !ParseKey(args[0], key)) return BadKey("export", args[0]);
  std::string text;
  os::RegStatus status = os::ExportRegText(args.empty() ? std::wstring() : os::Utf8ToWide(args[0]), text);
  // Failed is handled apart from the other statuses because export also returns it for a name or
  // string with a line break, which the general storage message would hide.
  if (status == os::RegStatus::Failed) {
    return Failure("export: registry storage error, or a name or string holds a line break");
  }
  if (status != os::RegStatus::Ok) return StatusFailure("key " + args[0], status);
  // The text is complete before any of it is written, so a failed export sends nothing to a
  // redirected output file.
  std::cout << text;
  return kExitOk;
}

int RunReg(const Args& args) {
  return RunSubcommand("reg", args,
                       {{"get", Get}, {"set", Set}, {"del", Del}, {"list", List}, {"import", Import}, {"export", Export}});
}

const AtmctlCommand kRegCommand{{"reg", "read and write the machine registry", kRegHelp, RunReg}};

}  // namespace
}  // namespace atmctl
