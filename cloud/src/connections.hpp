// The listener's open connections, found among the process's descriptors by
// their ports (the HTTP library does not hand its sockets to handlers).
//
// A connection is shut down, never closed: the listener's thread that owns the
// descriptor sees its reads and writes fail and closes it itself, so no
// descriptor number is ever reused under it.
#pragma once

namespace tillwise::cloud::connections {

// Shuts down the connection whose local and remote ports are these; false when
// there is none.
bool shut_one(int local_port, int remote_port);

// Shuts down every connection accepted on `local_port` (the listener's port);
// returns how many.
int shut_all(int local_port);

} // namespace tillwise::cloud::connections
