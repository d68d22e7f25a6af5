#ifndef FOLIO_TESTS_SWEEP_FAULT_REAL_H_
#define FOLIO_TESTS_SWEEP_FAULT_REAL_H_

// How the fault injector's stand-ins reach the functions they stand in for.

#include <dlfcn.h>

namespace folio::testing::fault {

/// The next definition of `name` after the injector's own (libc's), of the type of `f`.
template <typename F>
F RealFunction(F, const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace folio::testing::fault

/// `real`: the function `name` stands in for, looked up once.
#define REAL(name) static const auto real = folio::testing::fault::RealFunction(&::name, #name)

#endif  // FOLIO_TESTS_SWEEP_FAULT_REAL_H_
