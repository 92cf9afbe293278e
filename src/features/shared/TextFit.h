#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QQmlEngine;
class QJSEngine;

namespace tb {

// How texts fit the room a view gives them: lines that elide with "…" where
// the text must give way, a row of items that shrinks the ones that may give
// way first, and a line box that a fallback face (Chinese glyphs are taller
// than Latin ones) does not stretch. One instance serves every QML view.
class TextFit : public QObject {
    Q_OBJECT

public:
    static constexpr const char16_t* ellipsis = u"\u2026";

    // The paddings that hold one line of `text` to the line box of `font`'s
    // own face: {"top": …, "bottom": …}, both 0 when no fallback face draws
    // a part of it, negative when one does (its glyphs keep their baseline).
    Q_INVOKABLE static QVariantMap lineBox(const QString& text, const QFont& font);

    // `text` broken into at most `lines` lines of `width` at word boundaries,
    // joined by "\n"; when it needs more, the last line ends in "…". Line
    // breaks of its own read as spaces: it is one paragraph.
    Q_INVOKABLE static QString elideLines(const QString& text, const QFont& font, qreal width, int lines);
    // The pixel size, from `font`'s own down to `minimumPixelSize`, at which
    // one line of `text` fits `width` (the minimum when none does: the text
    // is then shortened at it).
    Q_INVOKABLE static int fittingPixelSize(const QString& text, const QFont& font, qreal width,
                                            int minimumPixelSize);
    // Whether `shown` (from elideLines or elidePath) shows less than `text`.
    Q_INVOKABLE static bool isShortened(const QString& shown, const QString& text);

    // A path broken after its separators into at most `lines` lines of
    // `width`, joined by "\n"; when it needs more, its middle gives way to
    // "…" so that its start and its file name stay.
    Q_INVOKABLE static QString elidePath(const QString& path, const QFont& font, qreal width, int lines);

    // The widths of a row of items in `available` room, `spacing` between
    // them: each item gets its natural width while they fit; otherwise the
    // items listed in `giveWay` (indexes, first to give way first) shrink
    // down to their minimum, one after the other.
    Q_INVOKABLE static QVariantList fitWidths(const QVariantList& natural, const QVariantList& minimum,
                                              const QVariantList& giveWay, qreal spacing, qreal available);

    // The whole text on the clipboard, where the view shows it shortened.
    Q_INVOKABLE static void copy(const QString& text);

    static QObject* create(QQmlEngine* engine, QJSEngine*);
    static void registerQmlType();

private:
    explicit TextFit(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace tb
