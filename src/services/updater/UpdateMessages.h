#pragma once

#include "services/updater/UpdateUserDriver.h"

#include <string>

// Every message the update layer reports to the update window, in English and
// Simplified Chinese, one function per message.
namespace tb::updates::UpdateMessages {

UpdateText feedNotHttps();
UpdateText feedTooLarge();
UpdateText feedLate(const std::string& seconds);
UpdateText feedNotLoaded(const UpdateText& why);
UpdateText feedNotSigned();
UpdateText feedSignatureInvalid();
UpdateText feedNotObject();
UpdateText feedWithoutItems();
UpdateText requestDropped();

UpdateText notesTooLarge();
UpdateText notesLate(const std::string& seconds);
UpdateText notesNotLoaded(const UpdateText& why);

UpdateText notSaved(const UpdateText& why);
UpdateText folderNotPrivate(const std::string& folder);
UpdateText downloadStalled(const std::string& seconds);
UpdateText serverAnswered(int status);
UpdateText longerThanAnnounced();
UpdateText shorterThanAnnounced();
UpdateText notDownloaded(const UpdateText& why);
UpdateText checksumMismatch();

UpdateText signatureInvalid();
UpdateText noUnpackFolder(const std::string& folder, const UpdateText& why);
UpdateText unpackedVersion(const std::string& found, const std::string& announced);
UpdateText notUnpacked(const UpdateText& why);
UpdateText abandoned();
UpdateText noInfoFile();
UpdateText noProgram();
// A reason that only the system or a library gives, the same in both.
UpdateText detail(const std::string& why);
// The system's reason for an errno value: its own words in English, the
// common reasons in Chinese words.
UpdateText systemReason(int errnoValue);

UpdateText currentNotALink(const std::string& link);
UpdateText alreadyCurrent(const std::string& version);
UpdateText notInstalled(const UpdateText& why);
UpdateText notMadeCurrent(const UpdateText& why);
UpdateText notStarted(const UpdateText& why);
UpdateText previousNotRestored(const UpdateText& why);

// `first` followed by `second`, in each language.
UpdateText joined(const UpdateText& first, const UpdateText& second);

} // namespace tb::updates::UpdateMessages
