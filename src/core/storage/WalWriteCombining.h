#pragma once

struct sqlite3_vfs;

namespace tb::WalWriteCombining {

// The name of a VFS, registered on first use, that is `base` in every
// respect but one: the writes of a transaction to its write-ahead log are
// gathered in memory and reach the file in writes of up to 124 KiB when the
// transaction's commit frame has been written (or sooner: before any read,
// sync, truncate, size query or file control on the log, when the next write
// does not follow on, and past 1 MiB). SQLite writes every log frame as two writes, its
// header and its page, so a transaction that changes fifty pages costs a
// hundred system calls without this. The log's content, the order of its
// writes and when it is synced stay as they are, and a failed write fails
// the commit as before: the commit frame's own write reports it. Readers see
// a frame only once the log index that the commit publishes after its last
// write names it. `base` must outlive every connection opened on the VFS;
// nothing names the default VFS when `base` is null.
const char* vfsName(sqlite3_vfs* base);

} // namespace tb::WalWriteCombining
