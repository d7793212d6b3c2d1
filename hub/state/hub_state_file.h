#pragma once
// The file xfs/atmhub.json of the device root: the publisher address of the
// atmhub that serves this root. atmhub holds the file under an exclusive
// lock while it runs, so a second atmhub on the same root is refused and
// atmctl can tell a running hub from a file left behind.
#include <string>

namespace atmhub {

class HubStateFile {
 public:
  HubStateFile() = default;
  ~HubStateFile();
  HubStateFile(const HubStateFile&) = delete;
  HubStateFile& operator=(const HubStateFile&) = delete;

  // Takes the file for this process. False with the reason in `error` when
  // another atmhub holds it or it cannot be created.
  bool Claim(std::string& error);
  // Records the publisher's address ("ws://127.0.0.1:5846/xfs4iot/v1.0/").
  bool Publish(const std::string& publisherUri, std::string& error);
  // Empties the file and lets it go (also done by the destructor).
  void Release();

 private:
  int fd_ = -1;
};

// True when an atmhub holds the file of the current root; `publisherUri`
// then holds its address ("" while it is still starting).
bool FindRunningHub(std::string& publisherUri);

}  // namespace atmhub
