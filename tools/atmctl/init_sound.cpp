// `atmctl root init` step: the sound the card reader plays after a card read,
// \ATM\DING.WAV. The project makes it itself: a short decaying tone written
// as a plain PCM WAV file (mono, 16-bit, 8000 samples per second).
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/device_root.h"
#include "root_init.h"

namespace atmctl {
namespace {

constexpr std::uint32_t kSampleRate = 8000;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kChannels = 1;
constexpr double kToneHz = 1320.0;
constexpr double kSeconds = 0.25;

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The whole file: RIFF header, "fmt " chunk, "data" chunk.
std::string MakeDingWav() {
  const auto sampleCount = static_cast<std::uint32_t>(kSampleRate * kSeconds);
  const std::uint32_t blockAlign = kChannels * kBitsPerSample / 8;
  const std::uint32_t dataBytes = sampleCount * blockAlign;

  std::string wav;
  wav += "RIFF";
  PutLittleEndian(wav, 36 + dataBytes, 4);
  wav += "WAVEfmt ";
  PutLittleEndian(wav, 16, 4);  // PCM format chunk size
  PutLittleEndian(wav, 1, 2);   // PCM
  PutLittleEndian(wav, kChannels, 2);
  PutLittleEndian(wav, kSampleRate, 4);
  PutLittleEndian(wav, kSampleRate * blockAlign, 4);
  PutLittleEndian(wav, blockAlign, 2);
  PutLittleEndian(wav, kBitsPerSample, 2);
  wav += "data";
  PutLittleEndian(wav, dataBytes, 4);

  const double pi = std::acos(-1.0);
  for (std::uint32_t i = 0; i < sampleCount; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double envelope = std::exp(-t * 12.0);
    const auto sample = static_cast<std::int16_t>(std::lround(12000.0 * envelope * std::sin(2 * pi * kToneHz * t)));
    PutLittleEndian(wav, static_cast<std::uint16_t>(sample), 2);
  }
  return wav;
}

std::string InstallDingSound(const RootInitContext& context) {
  const std::filesystem::path target = os::RootPath("ATM/DING.WAV");
  std::error_code ec;
  if (!context.force && std::filesystem::exists(target, ec)) return {};
  if (!os::EnsureParentFolders(target)) return "cannot create " + target.parent_path().string();
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  const std::string wav = MakeDingWav();
  out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
  out.close();
  if (!out) return "cannot write " + target.string();
  return {};
}

const RootInitRegistration kDingSound{RootInitStep{50, "card read sound", InstallDingSound}};

}  // namespace
}  // namespace atmctl
