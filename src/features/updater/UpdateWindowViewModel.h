#pragma once

#include "features/updater/UpdateWindowState.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace tb {

// Everything the update window draws, decided from one UpdateWindowState:
// which part shows, its texts, symbols and progress, and the button bar.
// Texts are chosen in the active language whenever the state changes. The
// buttons fire the state's handlers through runAction, so a second press
// finds nothing.
class UpdateWindowViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    // "empty", "checking", "updateAvailable", "downloading", "extracting",
    // "readyToInstall", "installing", "upToDate" or "error".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    // Under the header of an offered update: "page", "loading" or "none".
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString notesPage READ notesPage NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString currentVersionLine READ currentVersionLine NOTIFY changed)
    Q_PROPERTY(bool showCriticalBadge READ showCriticalBadge NOTIFY changed)
    Q_PROPERTY(QString criticalBadgeText READ criticalBadgeText NOTIFY changed)
    Q_PROPERTY(bool showAppIcon READ showAppIcon NOTIFY changed)
    // The phase's line under its spinner, bar or symbol.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // The phase's symbol ("checkmark.circle", ...) and its colour role
    // ("green", "orange", "tertiary"); empty when the phase shows none.
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QString statusSymbolColor READ statusSymbolColor NOTIFY changed)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(bool showProgressBar READ showProgressBar NOTIFY changed)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed)
    Q_PROPERTY(QString notesLoadingText READ notesLoadingText NOTIFY changed)
    Q_PROPERTY(QString noNotesText READ noNotesText NOTIFY changed)
    // Leading to trailing: {id, title, prominent} and {id: "spacer"}.
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)

public:
    explicit UpdateWindowViewModel(UpdateWindowState* state, QObject* parent = nullptr);

    QString phase() const;
    QString content() const;
    QString notes() const;
    QString notesPage() const;
    QString title() const;
    QString currentVersionLine() const;
    bool showCriticalBadge() const;
    QString criticalBadgeText() const;
    bool showAppIcon() const;
    // The window icon when one is set, else the icon the package installs.
    static QIcon applicationIcon();
    QString statusText() const;
    QString statusSymbol() const;
    QString statusSymbolColor() const;
    bool showSpinner() const;
    bool showProgressBar() const;
    double progressValue() const;
    QString progressLabel() const;
    QString notesLoadingText() const;
    QString noNotesText() const;
    QVariantList buttons() const;

    // A button of the bar: "skip", "later", "install", "cancel" or "done".
    Q_INVOKABLE void press(const QString& button);
    // The button a key presses in the current phase: Escape the one that
    // puts the answer off or stops ("later", "cancel", "done"), Return and
    // Enter the prominent default one; empty when the key presses none.
    Q_INVOKABLE QString buttonForKey(int key) const;

    // Announces every text again, chosen in the language now active.
    void retranslate() { emit changed(); }

signals:
    void changed();

private:
    UpdateWindowState::Phase::Kind kind() const;

    QPointer<UpdateWindowState> state_;
};

} // namespace tb
