/*
 * Wraps getenv in a callable that copies the value, so later environment changes leave a result
 * untouched.
 */
#include "platform/runtime/environment.h"

#include <cstdlib>

namespace folio {

EnvironmentLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace folio
