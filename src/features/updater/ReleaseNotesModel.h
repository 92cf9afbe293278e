#pragma once

#include "features/updater/ReleaseNotesDocument.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace tb {

// The notes view's model: the page read into blocks, each with how it looks
// and when it appears, and the details toggle. The view only lays out what
// it says. Setting the page again starts the reveal over, as a reload would.
class ReleaseNotesModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY pageChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY pageChanged)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor NOTIFY pageChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY pageChanged)
    Q_PROPERTY(QColor borderColor READ borderColor NOTIFY pageChanged)
    Q_PROPERTY(bool hasToggle READ hasToggle NOTIFY pageChanged)
    Q_PROPERTY(bool detailsOpen READ detailsOpen NOTIFY changed)
    // True from the first opening on: the detail items have appeared.
    Q_PROPERTY(bool detailsRevealed READ detailsRevealed NOTIFY changed)
    Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY changed)
    Q_PROPERTY(bool toggleShowsArrow READ toggleShowsArrow NOTIFY changed)
    Q_PROPERTY(double arrowRotation READ arrowRotation NOTIFY changed)

public:
    // The reveal's step between items and its start after load.
    static constexpr int stepMilliseconds = 70;
    static constexpr int startMilliseconds = 30;

    explicit ReleaseNotesModel(QObject* parent = nullptr);

    QString page() const { return page_; }
    void setPage(const QString& page);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);

    QVariantList blocks() const;
    QColor textColor() const { return QColor(QString::fromStdString(document_.colors.text)); }
    QColor secondaryColor() const { return QColor(QString::fromStdString(document_.colors.secondary)); }
    QColor accentColor() const { return QColor(QString::fromStdString(document_.colors.accent)); }
    QColor borderColor() const { return QColor(QString::fromStdString(document_.colors.border)); }
    bool hasToggle() const { return document_.hasToggle; }
    bool detailsOpen() const { return detailsOpen_; }
    bool detailsRevealed() const { return detailsRevealed_; }
    QString toggleLabel() const;
    bool toggleShowsArrow() const { return pressed_ || document_.toggleHasArrow; }
    double arrowRotation() const { return detailsOpen_ ? 180 : 0; }

    // The toggle's press: opens or closes the first details section. Without
    // a details section there is nothing to open.
    Q_INVOKABLE void toggleDetails();

    const ReleaseNotesDocument& document() const { return document_; }

signals:
    void pageChanged();
    void changed();

private:
    QString page_;
    ReleaseNotesDocument document_;
    bool reduceMotion_ = false;
    bool detailsOpen_ = false;
    bool detailsRevealed_ = false;
    bool pressed_ = false;
};

} // namespace tb
