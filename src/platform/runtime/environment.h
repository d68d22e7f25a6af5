#ifndef FOLIO_PLATFORM_RUNTIME_ENVIRONMENT_H_
#define FOLIO_PLATFORM_RUNTIME_ENVIRONMENT_H_

#include <functional>
#include <optional>
#include <string>

namespace folio {

/// Looks up an environment variable; nullopt when it is not set. Everything that reads the
/// environment takes one, so that tests give their own table.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// The process environment.
EnvironmentLookup ProcessEnvironment();

}  // namespace folio

#endif  // FOLIO_PLATFORM_RUNTIME_ENVIRONMENT_H_
