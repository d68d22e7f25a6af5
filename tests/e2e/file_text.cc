/*
 * Reads whole files, and the standard output of shell commands, into strings.
 */
#include "file_text.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace folio::e2e {

std::optional<std::string> ReadIfThere(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  // Inserting an empty file sets failbit on `bytes`, but str() still gives an empty string, so an
  // empty file stays distinct from nullopt.
  bytes << in.rdbuf();
  return bytes.str();
}

std::string FileBytes(const std::filesystem::path& file) {
  return ReadIfThere(file).value_or(std::string());
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

}  // namespace folio::e2e
