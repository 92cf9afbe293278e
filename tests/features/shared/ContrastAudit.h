#pragma once

#include "app/AppTestSupport.h"

#include <cmath>
#include <functional>
#include <map>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <string>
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
        walk(window.contentItem(), 1.0, QRectF(QPointF(0, 0), window.size()), !popupsOnly,
             [&](QQuickItem* item, double opacity, const QRectF& visible) {
                 if (!item->isEnabled()) {
                     if (isControl(item) && (!item->parentItem() || item->parentItem()->isEnabled())) {
                         disabled.push_back(item);
                     }
                     return;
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
        for (QQuickItem* control : disabled) {
            const std::string fault = disabledFault(window, *control);
            if (!fault.empty()) {
                faults.push_back(fault);
            }
        }
        return faults;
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
