#pragma once

#include "app/AppTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <string>
#include <utility>
#include <vector>

namespace tb::test {

// Reads a shown window as a user sees it: every visible text against what is
// drawn behind it, and every disabled control against its enabled self.
class ContrastAudit {
public:
    static double luminance(const QColor& color) {
        const auto channel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    }
    static double ratio(const QColor& a, const QColor& b) {
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }
    // `top` drawn at its opacity over the opaque `bottom`.
    static QColor over(const QColor& top, const QColor& bottom) {
        const double a = top.alphaF();
        return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                                static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                                static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
    }

    // Every fault found in `window`; with `popupsOnly`, only texts inside an
    // open popup (the rest of the window lies under it).
    static std::vector<std::string> audit(QQuickWindow& window, bool popupsOnly = false) {
        settle(window);
        const QImage image = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        std::vector<std::string> faults;
        std::vector<QQuickItem*> disabled;
        std::vector<QQuickItem*> switches;
        std::map<QQuickItem*, std::vector<QQuickItem*>> choices;
        std::vector<std::pair<QQuickItem*, QRect>> faintMarks;
        walk(window.contentItem(), 1.0, QRectF(QPointF(0, 0), window.size()), !popupsOnly,
             [&](QQuickItem* item, double opacity, const QRectF& visible) {
                 if (!item->isEnabled()) {
                     if (isControl(item) && (!item->parentItem() || item->parentItem()->isEnabled())) {
                         disabled.push_back(item);
                     }
                     return;
                 }
                 if (isImage(item)) {
                     if (!markFault(image, *item, visible.toAlignedRect()).empty()) {
                         faintMarks.emplace_back(item, visible.toAlignedRect());
                     }
                     return;
                 }
                 if (isSwitch(item)) {
                     switches.push_back(item);
                 }
                 if (isChoice(item)) {
                     choices[item->parentItem()].push_back(item);
                 }
                 if (!isText(item)) {
                     return;
                 }
                 const QString text = item->property("text").toString().trimmed();
                 QColor color = item->property("color").value<QColor>();
                 color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
                 if (text.isEmpty() || color.alphaF() < 0.05) {
                     return;
                 }
                 const QColor background = dominant(image, visible.toAlignedRect());
                 const QFont font = item->property("font").value<QFont>();
                 const double pixels =
                     font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
                 const bool large = pixels >= 24 || (pixels >= 18.66 && font.weight() >= QFont::Bold);
                 const double needed = large ? 3.0 : 4.5;
                 const double found = ratio(over(color, background), background);
                 if (found + 1e-6 < needed) {
                     faults.push_back("\"" + text.left(40).toStdString() + "\" " +
                                      std::to_string(found).substr(0, 4) + ":1 (needs " +
                                      std::to_string(needed).substr(0, 3) + ") " +
                                      over(color, background).name().toStdString() + " on " +
                                      background.name().toStdString());
                 }
             });
        // An icon can report itself ready some frames before its pixels reach
        // the window (seen under load, after a live appearance switch): one
        // that looks faint is looked at again as the window settles, for up
        // to a few seconds, and only a fault that stays counts. Nothing is
        // grabbed again when every icon reads.
        const auto lookAgainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> markFaults;
        while (!faintMarks.empty()) {
            settle(window);
            const QImage again = window.grabWindow().convertToFormat(QImage::Format_RGB32);
            // Where each icon is now: a layout that settled since the first
            // look moves an icon that follows a text (the pixels at its old
            // place are the ground), and an icon that went is not looked at.
            std::map<const QQuickItem*, QRect> placed;
            walk(window.contentItem(), 1.0, QRectF(QPointF(0, 0), window.size()), !popupsOnly,
                 [&](QQuickItem* item, double, const QRectF& visible) {
                     if (isImage(item)) {
                         placed[item] = visible.toAlignedRect();
                     }
                 });
            markFaults.clear();
            std::erase_if(faintMarks, [&](std::pair<QQuickItem*, QRect>& mark) {
                const auto now = placed.find(mark.first);
                if (now == placed.end()) {
                    return true;
                }
                mark.second = now->second;
                std::string fault = markFault(again, *mark.first, mark.second);
                if (fault.empty()) {
                    return true;
                }
                markFaults.push_back(std::move(fault));
                return false;
            });
            if (std::chrono::steady_clock::now() >= lookAgainUntil) {
                break;
            }
        }
        faults.insert(faults.end(), markFaults.begin(), markFaults.end());
        for (QQuickItem* control : disabled) {
            for (const std::string& fault :
                 {disabledFault(window, *control), disabledSwitchFault(window, *control)}) {
                if (!fault.empty()) {
                    faults.push_back(fault);
                }
            }
        }
        for (QQuickItem* control : switches) {
            const std::string fault = switchFault(image, *control);
            if (!fault.empty()) {
                faults.push_back(fault);
            }
        }
        for (const auto& [group, items] : choices) {
            const std::string fault = selectionFault(image, items);
            if (!fault.empty()) {
                faults.push_back(fault);
            }
        }
        return faults;
    }

    // Every Tab stop of `window`, in Tab order: each one comes after the one
    // before it in reading order (further down, or in a column to its
    // right), is on screen once it has the focus from the keyboard (a
    // scrolled form brings it into view), and then shows a focus indicator
    // that stands 3:1 against what it replaces.
    static std::vector<std::string> auditFocus(QQuickWindow& window) {
        settle(window);
        std::vector<std::string> faults;
        const std::vector<QQuickItem*> stops = tabStops(window);
        const auto sceneOf = [](QQuickItem* stop) {
            return stop->mapRectToScene(QRectF(0, 0, stop->width(), stop->height()));
        };
        // Reading order, read where each stop lies with every view scrolled to its start.
        QRectF previous;
        for (QQuickItem* stop : stops) {
            const QRectF scene = unscrolled(*stop);
            if (scene.width() < 2 || scene.height() < 2) {
                continue;
            }
            if (!previous.isNull() && scene.top() < previous.top() - 4 && scene.left() < previous.right() - 4) {
                faults.push_back("Tab goes back up to " + describe(*stop) + " before the column it left ends");
            }
            previous = scene;
        }
        const auto focusFromKeyboard = [&](QQuickItem* stop) {
            // Away from the stop, so that the keyboard's focus arrives anew;
            // where it is is read once the window has settled.
            stop->setFocus(false);
            window.contentItem()->forceActiveFocus(Qt::OtherFocusReason);
            settle(window);
            const QImage before = window.grabWindow().convertToFormat(QImage::Format_RGB32);
            stop->forceActiveFocus(Qt::TabFocusReason);
            settle(window);
            return before;
        };
        for (QQuickItem* stop : stops) {
            const std::string name = describe(*stop);
            (void)focusFromKeyboard(stop);
            // A window that follows its content grows with it: judged once it has.
            const auto onScreen = [&] {
                const QRectF scene = sceneOf(stop);
                return QRect(QPoint(0, 0), window.size()).intersects(scene.toAlignedRect()) && scene.width() >= 2 &&
                       scene.height() >= 2;
            };
            if (!onScreen() && !AppHarness::waitFor(onScreen)) {
                faults.push_back("Tab stop " + name + " is off screen");
                continue;
            }
            const QRectF scene = sceneOf(stop);
            const QRect screen(QPoint(0, 0), window.size());
            // Again, now that the view has scrolled to it: only the focus changes.
            // The indicator may sit a little way out (a search box rings the field's whole box).
            const QImage before = focusFromKeyboard(stop);
            const QRect around = sceneOf(stop).toAlignedRect().adjusted(-12, -12, 12, 12) & screen;
            const QImage after = window.grabWindow().convertToFormat(QImage::Format_RGB32).copy(around);
            const std::string fault = focusFault(before.copy(around), after, scene.size());
            if (!fault.empty()) {
                faults.push_back("Tab stop " + name + " " + fault);
            }
        }
        window.contentItem()->forceActiveFocus(Qt::OtherFocusReason);
        settle(window);
        return faults;
    }

    // Where `item` lies in the window with every view around it scrolled to its start.
    static QRectF unscrolled(const QQuickItem& item) {
        QRectF scene = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
        for (const QQuickItem* up = item.parentItem(); up; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable")) {
                scene.translate(up->property("contentX").toReal() + up->property("leftMargin").toReal(),
                                up->property("contentY").toReal() + up->property("topMargin").toReal());
            }
        }
        return scene;
    }

    // The window's Tab stops in Tab order, from its first.
    static std::vector<QQuickItem*> tabStops(QQuickWindow& window) {
        std::vector<QQuickItem*> stops;
        QQuickItem* root = window.contentItem();
        QQuickItem* item = root->nextItemInFocusChain(true);
        while (item && item != root && stops.size() < 200 &&
               std::find(stops.begin(), stops.end(), item) == stops.end()) {
            if (item->isVisible() && item->isEnabled() && item->activeFocusOnTab()) {
                stops.push_back(item);
            }
            item = item->nextItemInFocusChain(true);
        }
        return stops;
    }

    static std::string describe(const QQuickItem& item) {
        QString name = item.objectName();
        if (name.isEmpty()) {
            name = item.property("text").toString();
        }
        return std::string(item.metaObject()->className()) + " \"" + name.left(30).toStdString() + "\"";
    }

    static void settle(QQuickWindow& window) {
        for (int i = 0; i < 3; ++i) {
            AppHarness::drain();
        }
        (void)window;
    }

private:
    static bool isText(const QQuickItem* item) {
        return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") ||
               item->inherits("QQuickTextInput");
    }
    static bool isControl(const QQuickItem* item) { return item->inherits("QQuickControl"); }
    static bool isImage(const QQuickItem* item) { return item->inherits("QQuickImage"); }
    static bool isSwitch(const QQuickItem* item) { return item->inherits("QQuickSwitch"); }
    // One choice of a group: a segment or range button that says whether it
    // is the chosen one, or a checkable button (not a switch or check box).
    static bool isChoice(const QQuickItem* item) {
        if (!item->parentItem()) {
            return false;
        }
        const QVariant selected = item->property("selected");
        if (selected.isValid() && selected.userType() == QMetaType::Bool) {
            return true;
        }
        return item->inherits("QQuickAbstractButton") && item->property("checkable").toBool() &&
               !item->inherits("QQuickSwitch") && !item->inherits("QQuickCheckBox") &&
               !item->inherits("QQuickRadioButton");
    }
    static bool isChosen(const QQuickItem* item) {
        const QVariant selected = item->property("selected");
        if (selected.isValid() && selected.userType() == QMetaType::Bool) {
            return selected.toBool();
        }
        return item->property("checked").toBool();
    }
    static bool isOverlay(const QQuickItem* item) { return item->inherits("QQuickOverlay"); }

    using Visit = std::function<void(QQuickItem*, double, const QRectF&)>;

    static void walk(QQuickItem* item, double opacity, QRectF clip, bool include, const Visit& visit) {
        if (!item->isVisible() || item->opacity() <= 0.01) {
            return;
        }
        opacity *= item->opacity();
        if (isOverlay(item)) {
            include = true;
        }
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (item->clip()) {
            clip &= scene;
        }
        const QRectF visible = scene & clip;
        if (include && visible.width() >= 2 && visible.height() >= 2) {
            visit(item, opacity, visible);
        }
        if (!item->isEnabled() && isControl(item)) {
            return; // a disabled control is judged as a whole
        }
        auto children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        for (QQuickItem* child : children) {
            walk(child, opacity, clip, include, visit);
        }
    }

    // The colour most pixels of the rectangle have: what the text is drawn on.
    static QColor dominant(const QImage& image, QRect rect) {
        rect &= image.rect();
        std::map<QRgb, int> counts;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = rect.left(); x <= rect.right(); ++x) {
                ++counts[line[x] | 0xff000000u];
            }
        }
        QRgb best = 0xff000000u;
        int bestCount = -1;
        for (const auto& [rgb, count] : counts) {
            if (count > bestCount) {
                best = rgb;
                bestCount = count;
            }
        }
        return QColor(best);
    }

    // The pixel of the rectangle that stands out most from `ground`.
    static QColor strongestInk(const QImage& image, QRect rect, const QColor& ground) {
        rect &= image.rect();
        QColor best = ground;
        double bestRatio = 1;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor pixel(line[x] | 0xff000000u);
                const double found = ratio(pixel, ground);
                if (found > bestRatio) {
                    bestRatio = found;
                    best = pixel;
                }
            }
        }
        return best;
    }

    // An icon or symbol stands 3:1 against what it is drawn on.
    static std::string markFault(const QImage& image, const QQuickItem& item, const QRect& rect) {
        if (rect.width() < 4 || rect.height() < 4 || item.property("status").toInt() != 1 /* Ready */) {
            return {};
        }
        const QColor ground = dominant(image, rect);
        const QColor ink = strongestInk(image, rect, ground);
        const double found = ratio(ink, ground);
        if (found + 1e-6 >= 3.0) {
            return {};
        }
        QString source = item.property("source").toString();
        source = source.section('/', -1).section('?', 0, 0);
        return "icon " + source.left(40).toStdString() + " " + std::to_string(found).substr(0, 4) +
               ":1 (needs 3.0) " + ink.name().toStdString() + " on " + ground.name().toStdString();
    }

    // A switch's knob stands 3:1 against its track, on or off.
    static std::string switchFault(const QImage& image, QQuickItem& control) {
        auto* indicator = control.property("indicator").value<QQuickItem*>();
        if (!indicator || !indicator->isVisible()) {
            return {};
        }
        const QRect rect = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()))
                               .toAlignedRect()
                               .adjusted(2, 2, -2, -2);
        const QColor track = dominant(image, rect);
        const QColor knob = strongestInk(image, rect, track);
        const double found = ratio(knob, track);
        if (found + 1e-6 >= 3.0) {
            return {};
        }
        return "switch \"" + control.property("text").toString().left(30).toStdString() + "\" (" +
               (control.property("checked").toBool() ? "on" : "off") + ") knob " +
               std::to_string(found).substr(0, 4) + ":1 on its track (needs 3.0) " +
               knob.name().toStdString() + " on " + track.name().toStdString();
    }

    // A disabled switch reads as disabled and still tells on from off: its
    // strongest mark stands less against the ground around it than the
    // enabled switch's does (it is dimmed, not a solid block), and its knob
    // still stands 2:1 against its track.
    static std::string disabledSwitchFault(QQuickWindow& window, QQuickItem& control) {
        auto* indicator = control.property("indicator").value<QQuickItem*>();
        if (!isSwitch(&control) || !indicator || !indicator->isVisible()) {
            return {};
        }
        const QRect screen(QPoint(0, 0), window.size());
        const QRect whole =
            indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height())).toAlignedRect() &
            screen;
        const QRect inside = whole.adjusted(2, 2, -2, -2);
        const QRect above = QRect(whole.left(), whole.top() - 4, whole.width(), 3) & screen;
        if (inside.width() < 4 || inside.height() < 4 || above.height() < 1) {
            return {};
        }
        struct Look {
            double mark;  // the strongest pixel against the ground
            double knob;  // the knob against the track
            QColor track;
        };
        const auto look = [&] {
            const QImage image = window.grabWindow().convertToFormat(QImage::Format_RGB32);
            const QColor ground = dominant(image, above);
            const QColor track = dominant(image, inside);
            return Look{ratio(strongestInk(image, whole, ground), ground),
                        ratio(strongestInk(image, inside, track), track), track};
        };
        const Look off = look();
        control.setEnabled(true);
        settle(window);
        const Look on = look();
        control.setEnabled(false);
        settle(window);
        const std::string name = "disabled switch \"" + control.property("text").toString().left(30).toStdString() +
                                 "\" (" + (control.property("checked").toBool() ? "on" : "off") + ")";
        if (off.mark + 1e-6 >= on.mark) {
            return name + " is not dimmed: it stands " + std::to_string(off.mark).substr(0, 4) +
                   ":1 against its ground, enabled " + std::to_string(on.mark).substr(0, 4) + ":1 (track " +
                   off.track.name().toStdString() + ")";
        }
        if (off.knob + 1e-6 < 2.0) {
            return name + " hides its state: knob " + std::to_string(off.knob).substr(0, 4) +
                   ":1 on its track (needs 2.0; track " + off.track.name().toStdString() + ")";
        }
        return {};
    }

    // The font weight of the first text inside `item`.
    static int labelWeight(const QQuickItem* item) {
        if (isText(item)) {
            return item->property("font").value<QFont>().weight();
        }
        for (const QQuickItem* child : item->childItems()) {
            if (child->isVisible()) {
                if (const int weight = labelWeight(child); weight > 0) {
                    return weight;
                }
            }
        }
        return 0;
    }

    // In a group of choices, the chosen one's face stands 3:1 against an
    // unchosen one's, or its label takes another weight.
    static std::string selectionFault(const QImage& image, const std::vector<QQuickItem*>& items) {
        const QQuickItem* chosen = nullptr;
        const QQuickItem* other = nullptr;
        for (const QQuickItem* item : items) {
            (isChosen(item) ? chosen : other) = item;
        }
        if (!chosen || !other) {
            return {};
        }
        const auto face = [&](const QQuickItem* item) {
            return dominant(
                image, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect());
        };
        const double found = ratio(face(chosen), face(other));
        if (found + 1e-6 >= 3.0 || labelWeight(chosen) != labelWeight(other)) {
            return {};
        }
        return "chosen " + describe(*chosen) + " looks like " + describe(*other) + ": faces " +
               std::to_string(found).substr(0, 4) + ":1 (" + face(chosen).name().toStdString() + " against " +
               face(other).name().toStdString() + ") and the same label weight";
    }

    // What gaining the focus drew around a control of `size`: nothing is a
    // fault, and so is a mark of which too few pixels (less than half the
    // control's outline) stand 3:1 against what they replace.
    static std::string focusFault(const QImage& before, const QImage& after, QSizeF size) {
        std::map<std::pair<QRgb, QRgb>, int> changes;
        int changed = 0;
        int strong = 0;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                const QRgb was = before.pixel(x, y) | 0xff000000u;
                const QRgb now = after.pixel(x, y) | 0xff000000u;
                if (channelDistance(was, now) > 16) {
                    ++changes[{was, now}];
                    ++changed;
                    if (ratio(QColor(was), QColor(now)) + 1e-6 >= 3.0) {
                        ++strong;
                    }
                }
            }
        }
        if (changed < 8) {
            return "shows no focus indicator";
        }
        // A list rings its chosen row rather than itself: the need stops at a row's outline.
        const int needed = static_cast<int>(std::min(size.width() + size.height(), 300.0));
        if (strong >= needed) {
            return {};
        }
        // The change most pixels make, to tell what the faint mark is.
        const auto common =
            std::max_element(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
        return "shows its focus faintly: " + std::to_string(strong) + " pixels stand 3:1 (needs " +
               std::to_string(needed) + "); mostly " + QColor(common.first).name().toStdString() + " to " +
               QColor(common.second).name().toStdString() + ", " +
               std::to_string(ratio(QColor(common.first), QColor(common.second))).substr(0, 4) + ":1";
    }

    static int channelDistance(QRgb a, QRgb b) {
        return std::max(
            {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }

    // A disabled control must look different from the same control enabled:
    // its face changes colour, or most of what it draws on it (label, symbol)
    // fades. An edge alone does not tell them apart.
    static std::string disabledFault(QQuickWindow& window, QQuickItem& control) {
        const QRect rect =
            control.mapRectToScene(QRectF(0, 0, control.width(), control.height())).toAlignedRect() &
            QRect(QPoint(0, 0), window.size());
        if (rect.width() < 2 || rect.height() < 2) {
            return {};
        }
        const QImage off = window.grabWindow().convertToFormat(QImage::Format_RGB32).copy(rect);
        control.setEnabled(true);
        settle(window);
        const QImage on = window.grabWindow().convertToFormat(QImage::Format_RGB32).copy(rect);
        control.setEnabled(false);
        settle(window);
        const QRgb face = dominant(on, on.rect()).rgb();
        if (channelDistance(face, dominant(off, off.rect()).rgb()) > 24) {
            return {};
        }
        int ink = 0;
        int faded = 0;
        for (int y = 0; y < on.height(); ++y) {
            for (int x = 0; x < on.width(); ++x) {
                const QRgb enabledPixel = on.pixel(x, y);
                if (channelDistance(enabledPixel, face) > 64) {
                    ++ink;
                    if (channelDistance(enabledPixel, off.pixel(x, y)) > 24) {
                        ++faded;
                    }
                }
            }
        }
        if (ink == 0 || faded * 2 >= ink) {
            return {};
        }
        const QString text = control.property("text").toString();
        return "disabled " + std::string(control.metaObject()->className()) + " \"" + text.toStdString() +
               "\" looks enabled (" + std::to_string(faded) + " of " + std::to_string(ink) +
               " label pixels differ)";
    }
};

} // namespace tb::test
