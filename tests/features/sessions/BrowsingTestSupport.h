#pragma once

#include "core/l10n/Language.h"
#include "features/sessions/BrowsingFormat.h"
#include "services/appserver/FakeServiceClock.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

namespace tb::test {

// English texts, the en_US system locale and UTC for every case; each test
// that switches the language switches it back.
class BrowsingFormatScope {
public:
    BrowsingFormatScope() : zone_("UTC") {
        ActiveLanguage::set(Language::english);
        BrowsingFormat::setSystemLocaleForTesting("en_US");
    }
    ~BrowsingFormatScope() {
        ActiveLanguage::set(Language::english);
        BrowsingFormat::setSystemLocaleForTesting(std::nullopt);
    }

private:
    ScopedTimeZone zone_;
};

inline void settle() {
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

inline Instant utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) + seconds(second);
}

} // namespace tb::test
