#pragma once

#include "core/env/DistributionChannel.h"
#include "features/settings/StoreBoundModel.h"

#include <functional>
#include <set>
#include <string>

namespace tb {

class HistoryRootAuthorizationStore;

// First-run onboarding: the language, then the tools to track (with their
// history folders in the store build) and, only when both are tracked, the
// tools shown in the tray item. The screen follows from the stored language
// and one view-local flag; nothing of the view state is stored.
class OnboardingModel : public StoreBoundModel {
    Q_OBJECT
    // "language", "tools" or "menuBar".
    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    Q_PROPERTY(int contentWidth READ contentWidth NOTIFY changed)
    Q_PROPERTY(bool pickedCodex READ pickedCodex WRITE setPickedCodex NOTIFY changed)
    Q_PROPERTY(bool pickedClaude READ pickedClaude WRITE setPickedClaude NOTIFY changed)
    Q_PROPERTY(bool iconCodex READ iconCodex WRITE setIconCodex NOTIFY changed)
    Q_PROPERTY(bool iconClaude READ iconClaude WRITE setIconClaude NOTIFY changed)
    Q_PROPERTY(bool continueDisabled READ providerContinueDisabled NOTIFY changed)
    Q_PROPERTY(bool historySectionVisible READ historySectionVisible NOTIFY changed)
    Q_PROPERTY(int historyRootRefreshToken READ historyRootRefreshToken NOTIFY changed)

public:
    using ProviderSet = std::set<std::string>;

    explicit OnboardingModel(QObject* parent = nullptr);

    // Test seams: the channel and the folder grants (the shared store by default).
    void setChannel(std::function<DistributionChannel()> channel);
    void setAuthorizations(const HistoryRootAuthorizationStore* store);

    QString screen() const;
    int contentWidth() const;
    bool pickedCodex() const { return pickedCodex_; }
    bool pickedClaude() const { return pickedClaude_; }
    bool iconCodex() const { return iconCodex_; }
    bool iconClaude() const { return iconClaude_; }
    void setPickedCodex(bool picked);
    void setPickedClaude(bool picked);
    void setIconCodex(bool shown);
    void setIconClaude(bool shown);
    ProviderSet pickedProviders() const;
    bool providerContinueDisabled() const;
    bool historySectionVisible() const;
    int historyRootRefreshToken() const { return historyRootRefreshToken_; }
    bool providersCommitted() const { return providersCommitted_; }

    QVariantMap texts() const override;

    // "en" or "zh-Hans".
    Q_INVOKABLE void chooseLanguage(const QString& code);
    Q_INVOKABLE void continueFromTools();
    Q_INVOKABLE void continueFromMenuBar();
    // A folder row stored a folder.
    Q_INVOKABLE void historyFolderChanged();

    void finishOnboarding(const ProviderSet& providers, const ProviderSet& iconProviders);

private:
    bool appStore() const;
    const HistoryRootAuthorizationStore& authorizations() const;

    std::function<DistributionChannel()> channel_;
    const HistoryRootAuthorizationStore* authorizations_ = nullptr;
    bool providersCommitted_ = false;
    int historyRootRefreshToken_ = 0;
    bool pickedCodex_ = true;
    bool pickedClaude_ = false;
    bool iconCodex_ = true;
    bool iconClaude_ = false;
};

} // namespace tb
