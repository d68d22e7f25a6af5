#ifndef FOLIO_TESTS_E2E_FILE_TEXT_H_
#define FOLIO_TESTS_E2E_FILE_TEXT_H_

#include <filesystem>
#include <optional>
#include <string>

namespace folio::e2e {

/// Every byte of `file`; nullopt when it cannot be opened (not there, say).
std::optional<std::string> ReadIfThere(const std::filesystem::path& file);

/// Every byte of `file`; empty when it cannot be opened.
std::string FileBytes(const std::filesystem::path& file);

/// Standard output of a shell command (an independent tool: unzip, rm); empty when the
/// command cannot be started.
std::string CommandOutput(const std::string& command);

}  // namespace folio::e2e

#endif  // FOLIO_TESTS_E2E_FILE_TEXT_H_
