#ifndef FOLIO_RUN_RUN_STATE_H_
#define FOLIO_RUN_RUN_STATE_H_

#include <array>
#include <cstdint>
#include <string>

#include "base/host_records.h"
#include "run/user_record.h"

namespace folio {

/// The state of one run, set and read by the run sequence and the parts it calls. Lives
/// for the whole run, in the door's working arena (it is part of the image that is swapped
/// out while a child program runs).
struct RunState {
  int32_t user_index = 0;      // record number in USERFILE.DAT (/U minus one)
  int16_t channel_number = 0;  // /P; raised to 1 when below 1 by the channel reader
  int32_t list_number = 0;     // /P only: names MASTER.<n>, NB_FO<n>.ZIP, CLBATCHT.<n>
  uint16_t channel_port = 0;   // 1-based serial port of the channel
  std::array<uint8_t, host::kMainConfigSize> main_config{};
  UserRecord user_record;
};

}  // namespace folio

#endif  // FOLIO_RUN_RUN_STATE_H_
