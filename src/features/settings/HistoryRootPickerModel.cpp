/*
 * Drives one history-folder row. kind_ selects which stored bookmark and path keys it reads and
 * writes, and each change of kind, store or refresh token reloads the displayed path from the
 * store's defaults. chooseFolder opens the folder panel at a suggested starting place and hands
 * the answer to handlePick. handlePick resolves the folder for its kind, stores a bookmark and the
 * path, then reloads. clear removes both keys. Views learn of any state change through changed,
 * and of a stored or cleared folder through folderChanged.
 */
#include "features/settings/HistoryRootPickerModel.h"

#include "core/env/ProcessEnvironment.h"
#include "core/env/SettingsDomain.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "core/l10n/L10n.h"
#include "features/settings/SettingsPlatform.h"
#include "features/settings/SettingsTexts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tb {
namespace {

using SettingsTexts::fromUtf8;
using SettingsTexts::pick;

} // namespace

HistoryRootPickerModel::HistoryRootPickerModel(QObject* parent)
    : QObject(parent), panels_(SettingsPlatform::current().panels) {}

HistoryRootPickerModel::~HistoryRootPickerModel() = default;

void HistoryRootPickerModel::setAuthorizations(const HistoryRootAuthorizationStore* store) {
    authorizations_ = store;
    reload();
}

void HistoryRootPickerModel::setPanels(std::shared_ptr<FilePanels> panels) {
    panels_ = std::move(panels);
}

void HistoryRootPickerModel::setHomeFolder(std::filesystem::path home) {
    home_ = std::move(home);
}

const HistoryRootAuthorizationStore& HistoryRootPickerModel::store() const {
    // Without an injected store the shared one is used, so every such row reads and writes the
    // same keys.
    return authorizations_ ? *authorizations_ : HistoryRootAuthorizationStore::shared();
}

void HistoryRootPickerModel::setKind(HistoryRootKind kind) {
    kind_ = kind;
    reload();
}

QString HistoryRootPickerModel::kindName() const {
    return QString::fromLatin1(rawValue(kind_));
}

void HistoryRootPickerModel::setKindName(const QString& name) {
    if (auto kind = historyRootKindFromRawValue(name.toStdString())) {
        setKind(*kind);
    }
}

void HistoryRootPickerModel::setRequired(bool required) {
    required_ = required;
    emit changed();
}

void HistoryRootPickerModel::setShowsClearButton(bool shows) {
    showsClearButton_ = shows;
    emit changed();
}

// An unchanged token is ignored, so the host must change the number to force a reload.
void HistoryRootPickerModel::setRefreshToken(int token) {
    if (token == refreshToken_) {
        return;
    }
    refreshToken_ = token;
    reload();
}

bool HistoryRootPickerModel::showsRequiredWarning() const {
    if (!required_) {
        return false;
    }
    // The gate's own test: a stored path whose folder is gone still leaves
    // scans and onboarding waiting, so the row must say so too.
    switch (kind_) {
    case HistoryRootKind::codexHome:
    case HistoryRootKind::claudeProjects: {
        // missingRequiredKinds takes channel names. Asking only for this row's channel, then
        // searching for this kind, keeps other kinds out of the answer.
        const auto missing =
            store().missingRequiredKinds({kind_ == HistoryRootKind::codexHome ? "codex" : "claude"});
        return std::find(missing.begin(), missing.end(), kind_) != missing.end();
    }
    case HistoryRootKind::claudeConfigProjects:
        // The alternate folder has no channel check; it warns only while no resolved URL exists
        // for its kind.
        return !store().resolvedURL(kind_).has_value();
    }
    return false;
}

// claudeProjects and claudeConfigProjects share the Claude wording.
QString HistoryRootPickerModel::wrongFolderMessage() const {
    if (kind_ == HistoryRootKind::codexHome) {
        return pick("That folder doesn't look like a Codex history folder (no sessions or archived_sessions "
                    "inside). Pick your .codex folder.",
                    "该文件夹不像 Codex 历史目录（里面没有 sessions 或 archived_sessions）。请选择你的 "
                    ".codex 文件夹。");
    }
    return pick("That folder doesn't look like a Claude history folder. Pick the projects folder (e.g. "
                ".claude/projects).",
                "该文件夹不像 Claude 历史目录。请选择 projects 文件夹（例如 .claude/projects）。");
}

QVariantMap HistoryRootPickerModel::texts() const {
    QString title;
    QString help;
    switch (kind_) {
    case HistoryRootKind::codexHome:
        title = pick("Codex history folder", "Codex 历史目录");
        help = pick("Choose the .codex folder that contains sessions and archived_sessions.",
                    "请选择包含 sessions 与 archived_sessions 的 .codex 文件夹。");
        break;
    case HistoryRootKind::claudeProjects:
        title = pick("Claude Code history folder", "Claude Code 历史目录");
        help = pick("Choose the .claude/projects folder that contains Claude Code JSONL history.",
                    "请选择包含 Claude Code JSONL 历史的 .claude/projects 文件夹。");
        break;
    case HistoryRootKind::claudeConfigProjects:
        title = pick("Alternate Claude history folder", "Claude 备用历史目录");
        help =
            pick("Optional: choose .config/claude/projects if Claude stores history there on this computer.",
                 "可选：如果这台电脑的 Claude 历史保存在 .config/claude/projects，请选择它。");
        break;
    }
    return {
        {"title", title},
        {"help", help},
        {"status", hasPath() ? displayPath_ : pick("Not selected", "未选择")},
        {"choose", hasPath() ? pick("Change…", "更改…") : pick("Choose…", "选择…")},
        {"clear", pick("Clear", "清除")},
        {"requiredWarning",
         pick("Required for store (sandboxed) history import.", "应用商店（沙盒）版本历史导入需要此授权。")},
    };
}

std::optional<std::filesystem::path> HistoryRootPickerModel::suggestedFolder() const {
    // The account's own home folder: a HOME override (the QA home) does not move it.
    const std::filesystem::path home = home_ ? *home_ : ProcessEnvironment::accountHomeDirectory();
    if (home.empty()) {
        return std::nullopt;
    }
    std::filesystem::path folder = home;
    switch (kind_) {
    case HistoryRootKind::codexHome:
        folder /= ".codex";
        break;
    case HistoryRootKind::claudeProjects:
        // Appended as one relative path, giving home/.claude/projects.
        folder /= ".claude/projects";
        break;
    case HistoryRootKind::claudeConfigProjects:
        folder /= ".config/claude/projects";
        break;
    }
    std::error_code error;
    // Errors from exists go into the error code instead of throwing, so an unreadable place counts
    // as missing.
    if (!std::filesystem::exists(folder, error)) {
        return std::nullopt;
    }
    return folder;
}

void HistoryRootPickerModel::reload() {
    // An absent key leaves displayPath_ empty, which hasPath() reads as nothing chosen.
    const auto stored = store().defaults()->stringValue(HistoryRootAuthorizationStore::pathKey(kind_));
    displayPath_ = stored ? fromUtf8(*stored) : QString();
    emit changed();
}

void HistoryRootPickerModel::chooseFolder() {
    if (!panels_) {
        return;
    }
    // The prompt reads "Choose…" even while the button reads "Change…".
    const FolderPanelRequest request{pick("Choose…", "选择…"), texts().value("help").toString(),
                                     suggestedFolder()};
    // The panel's answer is handled as soon as the call returns, so the folder is stored before
    // chooseFolder returns.
    handlePick(panels_->chooseFolder(request));
}

void HistoryRootPickerModel::handlePick(const std::optional<QUrl>& picked) {
    // A cancel (nullopt) or an empty URL changes nothing, not even an earlier error message.
    if (!picked || picked->isEmpty()) {
        return;
    }
    std::optional<std::filesystem::path> folder;
    // A folder the desktop hands over from elsewhere (a remote location) cannot be read as history.
    if (picked->isLocalFile()) {
        // resolveSelectedFolder adapts the pick to this kind; nullopt means the folder is not one
        // of that kind.
        folder = resolveSelectedFolder(kind_, std::filesystem::path(picked->toLocalFile().toStdString()));
    }
    if (!folder) {
        errorMessage_ = wrongFolderMessage();
        emit changed();
        return;
    }
    // The bookmark is made before anything is written, so a failure here leaves both keys as they
    // were.
    const auto bookmark = HistoryRootAuthorizationStore::bookmarkData(*folder);
    if (!bookmark) {
        errorMessage_ = fromUtf8(L10n::historyFolderAuthorizationFailed("the folder has no absolute path"));
        emit changed();
        return;
    }
    const auto& defaults = store().defaults();
    try {
        // A path that is not UTF-8 cannot be stored as a settings text: nothing is kept.
        const nlohmann::json path = folder->string();
        (void)path.dump();
        // The bookmark is written before the path. If the path check or either write throws, the
        // catch removes the bookmark key and shows the exception's text.
        defaults->set(HistoryRootAuthorizationStore::bookmarkKey(kind_), *bookmark);
        defaults->set(HistoryRootAuthorizationStore::pathKey(kind_), path);
    } catch (const std::exception& error) {
        defaults->remove(HistoryRootAuthorizationStore::bookmarkKey(kind_));
        errorMessage_ = fromUtf8(L10n::historyFolderAuthorizationFailed(error.what()));
        emit changed();
        return;
    }
    // Success clears any earlier error before reload emits changed.
    errorMessage_.clear();
    reload();
    emit folderChanged();
}

void HistoryRootPickerModel::clear() {
    const auto& defaults = store().defaults();
    defaults->remove(HistoryRootAuthorizationStore::bookmarkKey(kind_));
    // Both keys are removed, then reload empties the display path; folderChanged fires even when
    // nothing was stored.
    defaults->remove(HistoryRootAuthorizationStore::pathKey(kind_));
    reload();
    emit folderChanged();
}

} // namespace tb
