#pragma once

#include <memory>
#include <QObject>

namespace tb {

// Owns a QObject and hands it to its thread's event loop for deletion instead
// of deleting it at once. An owner that wakes up inside one of the object's
// own signals (a child process that failed to start, a reply that finished)
// may then drop it there: the object goes only after the signal has returned.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) {
            object->deleteLater();
        }
    }
};

template <class T> using LaterDeleted = std::unique_ptr<T, DeleteLater>;

template <class T, class... Args> LaterDeleted<T> makeLaterDeleted(Args&&... args) {
    return LaterDeleted<T>(new T(std::forward<Args>(args)...));
}

} // namespace tb
