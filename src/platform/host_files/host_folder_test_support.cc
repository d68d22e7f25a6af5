/*
 * Makes named pipes for tests; an existing path gives false.
 */
#include "platform/host_files/host_folder_test_support.h"

#include <sys/stat.h>

namespace folio {

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

}  // namespace folio
