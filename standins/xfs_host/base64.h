#pragma once
// Standard base64 (with padding) for binary payload fields. Pure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xfs_host {

std::string Base64Encode(const std::uint8_t* data, std::size_t size);
// False when `text` is not valid padded base64.
bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace xfs_host
