#include "features/shared/TextFit.h"

#include <algorithm>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QtQml>

namespace tb {

namespace {

const QString ellipsisText = QString::fromUtf16(TextFit::ellipsis);

qreal advance(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

// The lines of `text` laid out at `width` with the given wrapping.
QStringList layOut(const QString& text, const QFont& font, qreal width, QTextOption::WrapMode wrap) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// A path cut into pieces that each end with a separator (the last one holds
// the file name).
QStringList pathPieces(const QString& path) {
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == u'/') {
            pieces << path.mid(start, i - start + 1);
            start = i + 1;
        }
    }
    if (start < path.size()) {
        pieces << path.mid(start);
    }
    return pieces;
}

// Pieces packed greedily into lines of `width`; a piece wider than a line
// breaks where it must.
QStringList packPieces(const QStringList& pieces, const QFont& font, qreal width) {
    QStringList lines;
    QString current;
    for (const QString& piece : pieces) {
        if (current.isEmpty() || advance(font, current + piece) <= width) {
            current += piece;
            continue;
        }
        lines << current;
        current = piece;
    }
    if (!current.isEmpty()) {
        lines << current;
    }
    QStringList broken;
    for (const QString& line : lines) {
        if (advance(font, line) <= width) {
            broken << line;
        } else {
            broken << layOut(line, font, width, QTextOption::WrapAnywhere);
        }
    }
    return broken;
}

// The text as one paragraph: a layout keeps a line break inside the line it
// lays out, and the view would draw it as one more line.
QString oneParagraph(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}]"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

} // namespace

QVariantMap TextFit::lineBox(const QString& text, const QFont& font) {
    const QFontMetricsF own(font);
    QTextLayout layout(text.isEmpty() ? QStringLiteral(" ") : text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) {
        return {{"top", 0.0}, {"bottom", 0.0}};
    }
    return {{"top", std::min<qreal>(0, own.ascent() - line.ascent())},
            {"bottom", std::min<qreal>(0, own.descent() - line.descent())}};
}

int TextFit::fittingPixelSize(const QString& text, const QFont& font, qreal width, int minimumPixelSize) {
    QFont sized = font;
    int size = std::max(font.pixelSize(), minimumPixelSize);
    for (; size > minimumPixelSize; --size) {
        sized.setPixelSize(size);
        if (advance(sized, text) <= width) {
            break;
        }
    }
    return size;
}

QString TextFit::elideLines(const QString& text, const QFont& font, qreal width, int lines) {
    const int most = std::max(1, lines);
    QStringList laid = layOut(oneParagraph(text), font, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (laid.size() <= most) {
        return laid.join(u'\n');
    }
    // The last kept line takes the rest of the text and gives way at its end.
    const QString rest = QStringList(laid.mid(most - 1)).join(QString()).simplified();
    laid = laid.mid(0, most - 1);
    laid << QFontMetricsF(font).elidedText(rest + ellipsisText, Qt::ElideRight, std::max<qreal>(width, 1));
    if (!laid.last().endsWith(ellipsisText)) {
        laid.last() += ellipsisText;
    }
    return laid.join(u'\n');
}

bool TextFit::isShortened(const QString& shown, const QString& text) {
    return QString(shown).remove(u'\n') != oneParagraph(text);
}

QString TextFit::elidePath(const QString& path, const QFont& font, qreal width, int lines) {
    const int most = std::max(1, lines);
    const QStringList pieces = pathPieces(path);
    QStringList packed = packPieces(pieces, font, width);
    if (packed.size() <= most) {
        return packed.join(u'\n');
    }
    // Drop pieces from the middle, the later ones of the head first, until
    // the start, "…" and the end fit.
    QStringList head = pieces.mid(0, (pieces.size() + 1) / 2);
    QStringList tail = pieces.mid(head.size());
    for (bool more = pieces.size() > 1; more;) {
        // The file name is the last piece to go.
        if (tail.size() > 1 && tail.size() >= head.size()) {
            tail.removeFirst();
        } else if (!head.isEmpty()) {
            head.removeLast();
        } else {
            more = false;
            continue;
        }
        QStringList joined = head;
        joined << ellipsisText + u'/';
        joined << tail;
        packed = packPieces(joined, font, width);
        if (packed.size() <= most) {
            return packed.join(u'\n');
        }
    }
    // Not even the file name fits: elide it on its own.
    return QFontMetricsF(font).elidedText(pieces.last(), Qt::ElideMiddle, std::max<qreal>(width, 1));
}

QVariantList TextFit::fitWidths(const QVariantList& natural, const QVariantList& minimum,
                                const QVariantList& giveWay, qreal spacing, qreal available) {
    QVariantList widths = natural;
    const int count = static_cast<int>(natural.size());
    qreal total = count > 1 ? spacing * (count - 1) : 0;
    for (const QVariant& width : natural) {
        total += width.toReal();
    }
    for (const QVariant& entry : giveWay) {
        if (total <= available) {
            break;
        }
        const int index = entry.toInt();
        if (index < 0 || index >= count) {
            continue;
        }
        const qreal width = widths[index].toReal();
        const qreal floor = std::min(width, index < minimum.size() ? minimum[index].toReal() : 0.0);
        const qreal shrunk = std::max(floor, width - (total - available));
        total -= width - shrunk;
        widths[index] = shrunk;
    }
    return widths;
}

void TextFit::copy(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

QObject* TextFit::create(QQmlEngine*, QJSEngine*) {
    static auto* shared = new TextFit(QGuiApplication::instance());
    QQmlEngine::setObjectOwnership(shared, QQmlEngine::CppOwnership);
    return shared;
}

void TextFit::registerQmlType() {
    qmlRegisterSingletonType<TextFit>("Tallybrook", 1, 0, "TextFit", &TextFit::create);
}

} // namespace tb
