#pragma once

#include "features/shared/ContrastAudit.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <string>
#include <vector>

namespace tb::test {

// Reads a shown window as a pointer meets it: every visible item that takes
// a press (a button, a switch, a field, a selectable text) must lie inside
// its window and must not overlap another such item, or a click meant for
// one lands on the other.
class LayoutAudit {
public:
    struct Placed {
        QQuickItem* item;
        QRectF visible; // in the window, cut by every clipping ancestor
    };

    // Every interactive item the user can see in `window`; with
    // `popupsOnly`, only those inside an open popup.
    static std::vector<Placed> interactiveItems(QQuickWindow& window, bool popupsOnly = false) {
        // A grab polishes every layout first, as drawing a frame does; views
        // that make their rows while they draw are read once two frames agree.
        // On a busy machine a list makes its rows over many frames: the bound
        // is time, not a count of frames.
        std::vector<Placed> found;
        QElapsedTimer waited;
        waited.start();
        for (int round = 0; round < 6 || waited.elapsed() < 60'000; ++round) {
            ContrastAudit::settle(window);
            (void)window.grabWindow();
            std::vector<Placed> now;
            walk(window.contentItem(), QRectF(-1e6, -1e6, 2e6, 2e6), !popupsOnly, now);
            const bool stable = round > 0 && now.size() == found.size() &&
                                std::equal(now.begin(), now.end(), found.begin(), [](const Placed& a, const Placed& b) {
                                    return a.item == b.item && a.visible == b.visible;
                                });
            found = std::move(now);
            if (stable) {
                break;
            }
        }
        return found;
    }

    static std::vector<std::string> audit(QQuickWindow& window, bool popupsOnly = false) {
        const std::vector<Placed> items = interactiveItems(window, popupsOnly);
        const QRectF bounds(QPointF(0, 0), window.size());
        std::vector<std::string> faults;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Placed& a = items[i];
            if (!bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(a.visible)) {
                faults.push_back(describe(a) + " lies outside its " + std::to_string(window.width()) + "x" +
                                 std::to_string(window.height()) + " window");
            }
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                const Placed& b = items[j];
                if (related(a.item, b.item)) {
                    continue;
                }
                const QRectF shared = a.visible & b.visible;
                // Edges that touch, or antialiasing's half pixel, are no overlap.
                if (shared.width() > 1 && shared.height() > 1) {
                    faults.push_back(describe(a) + " overlaps " + describe(b) + " by " +
                                     std::to_string(qRound(shared.width())) + "x" +
                                     std::to_string(qRound(shared.height())));
                }
            }
        }
        return faults;
    }

    static std::string describe(const Placed& placed) {
        QString text = placed.item->property("text").toString().simplified();
        if (text.isEmpty()) {
            text = placed.item->property("placeholderText").toString().simplified();
        }
        if (text.isEmpty()) {
            text = placed.item->objectName();
        }
        const QRectF& r = placed.visible;
        return std::string(placed.item->metaObject()->className()) + " \"" + text.left(32).toStdString() +
               "\" at " + std::to_string(qRound(r.x())) + "," + std::to_string(qRound(r.y())) + " " +
               std::to_string(qRound(r.width())) + "x" + std::to_string(qRound(r.height()));
    }

private:
    static bool isInteractive(const QQuickItem* item) {
        if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
            item->inherits("QQuickSpinBox") || item->inherits("QQuickSlider") ||
            item->inherits("QQuickRangeSlider")) {
            return true;
        }
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
            // An editable field, or read-only text that a drag selects.
            if (item->property("readOnly").toBool()) {
                return item->property("selectByMouse").toBool() &&
                       !item->property("text").toString().trimmed().isEmpty();
            }
            return true;
        }
        return false;
    }

    static bool related(const QQuickItem* a, const QQuickItem* b) {
        for (const QQuickItem* up = a->parentItem(); up; up = up->parentItem()) {
            if (up == b) {
                return true;
            }
        }
        for (const QQuickItem* up = b->parentItem(); up; up = up->parentItem()) {
            if (up == a) {
                return true;
            }
        }
        return false;
    }

    static void walk(QQuickItem* item, QRectF clip, bool include, std::vector<Placed>& found) {
        if (!item->isVisible() || item->opacity() <= 0.01) {
            return;
        }
        if (item->inherits("QQuickOverlay")) {
            include = true;
        }
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (item->clip()) {
            clip &= scene;
        }
        const QRectF visible = scene & clip;
        if (include && isInteractive(item) && visible.width() >= 2 && visible.height() >= 2) {
            found.push_back({item, visible});
        }
        for (QQuickItem* child : item->childItems()) {
            walk(child, clip, include, found);
        }
    }
};

} // namespace tb::test
