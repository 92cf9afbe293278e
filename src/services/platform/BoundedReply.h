#pragma once

#include "services/platform/ServiceClock.h"

#include <chrono>
#include <cstdint>
#include <QByteArray>
#include <qcoro/qcorotask.h>
#include <string>

class QNetworkReply;

namespace tb {

// Reads one network reply to its end within two limits: a body of at most
// `maximumBodyBytes`, and a deadline for the whole exchange on the clock's
// continuous time (a request's transfer time-out only bounds the idle gaps,
// so a server that sends a byte now and then would hold it open for good).
// Past either limit the reply is aborted; a body over the limit is dropped as
// it grows, never held whole.
namespace BoundedReply {

enum class Overrun { none, bodyTooLarge, deadlinePassed };

struct Limits {
    std::int64_t maximumBodyBytes;
    std::chrono::milliseconds deadline;
};

struct Result {
    Overrun overrun = Overrun::none;
    // The whole body when nothing overran.
    QByteArray body;
};

inline constexpr std::int64_t mebibyte = 1024 * 1024;

// Waits for the reply (which the caller keeps owning) to finish, overrun or
// be deleted.
QCoro::Task<Result> read(QNetworkReply* reply, Limits limits, ServiceClock& clock);

// "the reply is larger than 8 MiB", "no complete reply within 60 s".
std::string describe(Overrun overrun, Limits limits);

} // namespace BoundedReply
} // namespace tb
