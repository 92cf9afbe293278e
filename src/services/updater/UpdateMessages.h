#pragma once

#include "services/updater/UpdateUserDriver.h"

#include <string>

// Every message the update layer reports to the update window, in English and
// Simplified Chinese, one function per message.
namespace tb::updates::UpdateMessages {

UpdateText feedNotHttps();
UpdateText feedTooLarge();
UpdateText feedLate(const std::string& seconds);
UpdateText feedNotLoaded(const std::string& why);
UpdateText feedNotSigned();
UpdateText feedSignatureInvalid();
UpdateText feedNotObject();
UpdateText feedWithoutItems();
UpdateText requestDropped();

UpdateText notesTooLarge();
UpdateText notesLate(const std::string& seconds);
UpdateText notesNotLoaded(const std::string& why);

UpdateText notSaved(const std::string& why);
UpdateText folderNotPrivate(const std::string& folder);
UpdateText downloadStalled(const std::string& seconds);
UpdateText serverAnswered(int status);
UpdateText longerThanAnnounced();
UpdateText shorterThanAnnounced();
UpdateText notDownloaded(const std::string& why);
UpdateText checksumMismatch();

UpdateText signatureInvalid();
UpdateText noUnpackFolder(const std::string& folder, const std::string& why);
UpdateText unpackedVersion(const std::string& found, const std::string& announced);
UpdateText notUnpacked(const UpdateText& why);
UpdateText abandoned();
UpdateText noInfoFile();
UpdateText noProgram();
// A reason that only the system or a library gives, the same in both.
UpdateText detail(const std::string& why);

UpdateText currentNotALink(const std::string& link);
UpdateText alreadyCurrent(const std::string& version);
UpdateText notInstalled(const std::string& why);
UpdateText notMadeCurrent(const std::string& why);
UpdateText notStarted(const std::string& why);
UpdateText previousNotRestored(const std::string& why);

// `first` followed by `second`, in each language.
UpdateText joined(const UpdateText& first, const UpdateText& second);

} // namespace tb::updates::UpdateMessages
