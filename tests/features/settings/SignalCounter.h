/*
 * Counts one signal's emissions through a lambda connection, which is dropped in the destructor so
 * the sender cannot reach a freed count.
 */
#pragma once

#include <QObject>

namespace tb::test {

// Counts the emissions of one signal.
class SignalCounter {
public:
    template <class Sender, class Signal> SignalCounter(Sender* sender, Signal signal) {
        connection_ = QObject::connect(sender, signal, [this] { ++count_; });
    }
    ~SignalCounter() { QObject::disconnect(connection_); }
    int count() const { return count_; }

private:
    QMetaObject::Connection connection_;
    int count_ = 0;
};

} // namespace tb::test
