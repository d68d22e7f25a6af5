#ifndef FOLIO_TOOLS_FOLIOSCOPE_WATCH_DOOR_SOCKET_H_
#define FOLIO_TOOLS_FOLIOSCOPE_WATCH_DOOR_SOCKET_H_

#include <string>

namespace folio::watcher {

/// Connects to a door's console socket at `path`, but only to one that is the sysop's
/// own: the socket is owned by this user or root, and the program listening on it runs as
/// this user or root (its credentials as the system gives them, which no file can fake).
/// Anything else (another user's socket in a shared folder) is refused before a byte is
/// read or sent. The connection (non-blocking, close-on-exec), or -1 with `error` saying why.
int ConnectToDoor(const std::string& path, std::string& error);

}  // namespace folio::watcher

#endif  // FOLIO_TOOLS_FOLIOSCOPE_WATCH_DOOR_SOCKET_H_
