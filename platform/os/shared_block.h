#pragma once
// Named shared memory blocks: a file shm/<name> in the device root, mapped
// read-write and shared, so processes of the same root see the same bytes.
// The name must be a plain file name (letters, digits, '.', '_', '-').
//
// A SharedBlock is owned by one thread; the mapped bytes may be used by any
// thread and process (no locking is provided).
#include <cstddef>
#include <string>
#include <string_view>

namespace os {

class SharedBlock {
 public:
  SharedBlock() = default;
  ~SharedBlock();  // unmaps; the block itself stays for other processes
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // Opens the block, creating it zero-filled with `size` bytes when missing
  // (`created` tells which). A block that exists with another size is grown
  // to `size` (never shrunk). False on failure.
  bool OpenOrCreate(std::string_view name, std::size_t size, bool* created = nullptr);
  // Opens an existing block only.
  bool OpenExisting(std::string_view name, std::size_t size);
  void Close();

  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool IsOpen() const { return data_ != nullptr; }

 private:
  bool Map(std::string_view name, std::size_t size, bool create, bool* created);
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace os
