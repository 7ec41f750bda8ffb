#pragma once
// Received mails that their folder could not take, kept on disk outside the
// mail folder (beside the user's settings of the registry file) until it can:
// one file a mail, each written whole or not at all. The module acknowledges
// a mail before it is stored, so such a mail exists nowhere else.
#include "core/data/MailStore.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

// The folder of the kept mails; empty when the user has no such folder.
std::filesystem::path MailSpoolFolder();
// Keeps the mail for the folder, on disk at once; false when it could not be
// written either.
bool SpoolMail(const std::string& folder, const std::string& text, const std::vector<std::string>& row);
// Stores every kept mail whose folder takes it now (a mail already there, as
// a crash after its store leaves it, is not stored twice) and lets go of its
// file; the number still waiting.
size_t StoreSpooledMails(const RetryPolicy& retry = {});
// The mails kept and not yet stored.
size_t SpooledMailCount();

}  // namespace qv
