/*
 * Builds each updater message as an UpdateText pair of English and Simplified Chinese. Most are
 * whole sentences. Those without a capital or a final period, such as requestDropped, abandoned,
 * noInfoFile and noProgram, are fragments meant to be the why of a wrapper like notDownloaded or
 * notUnpacked, which adds its own lead and closing punctuation.
 */
#include "services/updater/UpdateMessages.h"

#include "core/l10n/SystemReason.h"

namespace tb::updates::UpdateMessages {

UpdateText feedNotHttps() {
    return {"The update feed address is not an https address.", "更新源地址不是 https 地址。"};
}
UpdateText feedTooLarge() {
    // The 1 MiB here is literal text and is not taken from any constant, so it must change by hand
    // with the feed limit.
    return {"The update feed is larger than 1 MiB.", "更新源大于 1 MiB。"};
}
// seconds arrives already formatted and is inserted as is on both sides.
UpdateText feedLate(const std::string& seconds) {
    return {"The update feed did not arrive within " + seconds + " s.", "更新源未在 " + seconds + " 秒内送达。"};
}
UpdateText feedNotLoaded(const UpdateText& why) {
    // Each side takes the why's text in its own language; the Chinese uses a full-width colon and
    // period.
    return {"The update feed could not be loaded: " + why.english + ".",
            "无法加载更新源：" + why.chinese + "。"};
}
UpdateText feedNotSigned() {
    return {"The update feed is not signed.", "更新源未签名。"};
}
UpdateText feedSignatureInvalid() {
    return {"The update feed's signature is not valid.", "更新源的签名无效。"};
}
UpdateText feedNotObject() {
    return {"The update feed is not a JSON object.", "更新源不是 JSON 对象。"};
}
UpdateText feedWithoutItems() {
    return {"The update feed has no list of \"items\".", "更新源没有 \"items\" 列表。"};
}
UpdateText requestDropped() {
    return {"the request was dropped", "请求已中断"};
}

UpdateText notesTooLarge() {
    return {"The release notes are larger than 1 MiB.", "更新说明大于 1 MiB。"};
}
UpdateText notesLate(const std::string& seconds) {
    return {"The release notes did not arrive within " + seconds + " s.",
            "更新说明未在 " + seconds + " 秒内送达。"};
}
UpdateText notesNotLoaded(const UpdateText& why) {
    return {"The release notes could not be loaded: " + why.english + ".",
            "无法加载更新说明：" + why.chinese + "。"};
}

UpdateText notSaved(const UpdateText& why) {
    return {"The update could not be saved: " + why.english + ".", "无法保存更新：" + why.chinese + "。"};
}
UpdateText folderNotPrivate(const std::string& folder) {
    return {"The update could not be saved: " + folder + " is not a private folder.",
            "无法保存更新：" + folder + " 不是私有文件夹。"};
}
UpdateText downloadStalled(const std::string& seconds) {
    return {"The update download stalled for " + seconds + " s.", "更新下载已停滞 " + seconds + " 秒。"};
}
UpdateText serverAnswered(int status) {
    const std::string code = std::to_string(status);
    return {"The update could not be downloaded: the server answered " + code + ".",
            "无法下载更新：服务器返回 " + code + "。"};
}
UpdateText longerThanAnnounced() {
    return {"The downloaded update is longer than announced.", "下载的更新比声明的更大。"};
}
UpdateText shorterThanAnnounced() {
    return {"The downloaded update is shorter than announced.", "下载的更新比声明的更小。"};
}
UpdateText notDownloaded(const UpdateText& why) {
    return {"The update could not be downloaded: " + why.english + ".",
            "无法下载更新：" + why.chinese + "。"};
}
UpdateText checksumMismatch() {
    return {"The downloaded update does not match its checksum.", "下载的更新与其校验和不符。"};
}

UpdateText signatureInvalid() {
    return {"The update's signature is not valid.", "更新的签名无效。"};
}
// The nested why goes in parentheses here rather than after a colon.
UpdateText noUnpackFolder(const std::string& folder, const UpdateText& why) {
    return {"The update could not be unpacked: no folder can be made in " + folder + " (" + why.english +
                ").",
            "无法解压更新：无法在 " + folder + " 中创建文件夹（" + why.chinese + "）。"};
}
UpdateText unpackedVersion(const std::string& found, const std::string& announced) {
    return {"The unpacked update is version " + found + ", not the announced " + announced + ".",
            "解压出的更新版本为 " + found + "，而不是声明的 " + announced + "。"};
}
UpdateText notUnpacked(const UpdateText& why) {
    return {"The update could not be unpacked: " + why.english + ".", "无法解压更新：" + why.chinese + "。"};
}
UpdateText abandoned() {
    return {"the update was abandoned", "更新已放弃"};
}
UpdateText noInfoFile() {
    return {"it holds no readable Info.json", "其中没有可读的 Info.json"};
}
UpdateText noProgram() {
    return {"it holds no program at bin/tallybrook", "其中没有 bin/tallybrook 程序"};
}
// Puts one text on both sides, for a detail that has only one wording.
UpdateText detail(const std::string& why) {
    return {why, why};
}
// Both sides come from SystemReason for the same errno, so an operating-system error follows each
// interface language.
UpdateText systemReason(int errnoValue) {
    return {SystemReason::text(errnoValue, Language::english),
            SystemReason::text(errnoValue, Language::simplifiedChinese)};
}

UpdateText currentNotALink(const std::string& link) {
    return {"The new version could not be made current: " + link + " is not a link.",
            "无法启用新版本：" + link + " 不是链接。"};
}
UpdateText alreadyCurrent(const std::string& version) {
    return {"The new version could not be installed: version " + version + " is current already.",
            "无法安装新版本：版本 " + version + " 已是当前版本。"};
}
UpdateText notInstalled(const UpdateText& why) {
    return {"The new version could not be installed: " + why.english + ".",
            "无法安装新版本：" + why.chinese + "。"};
}
UpdateText notMadeCurrent(const UpdateText& why) {
    return {"The new version could not be made current: " + why.english + ".",
            "无法启用新版本：" + why.chinese + "。"};
}
UpdateText notStarted(const UpdateText& why) {
    return {"The new version could not be started: " + why.english + ".",
            "无法启动新版本：" + why.chinese + "。"};
}
UpdateText previousNotRestored(const UpdateText& why) {
    // The English starts with a space so it can follow a complete sentence through joined.
    // joined(notMadeCurrent(x), previousNotRestored(y)) reads "…: x. The previous version…: y.",
    // and the Chinese needs no space after its full-width period.
    return {" The previous version could not be made current again: " + why.english + ".",
            "也无法重新启用先前的版本：" + why.chinese + "。"};
}

UpdateText joined(const UpdateText& first, const UpdateText& second) {
    // Concatenates each language separately with nothing in between, so any spacing must already
    // be in the parts.
    return {first.english + second.english, first.chinese + second.chinese};
}

} // namespace tb::updates::UpdateMessages
