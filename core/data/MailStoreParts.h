#pragma once
// What the units of the mail store share among themselves; not for callers.
#include "core/data/MailStore.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qv::mailstore {

inline constexpr std::string_view kIndexExt = ".qvm";
inline constexpr std::string_view kStoreExt = ".qvs";
// A compaction's new files; the index's presence commits it.
inline constexpr std::string_view kNewSuffix = ".new";
// Mail is the user's own.
inline constexpr mode_t kPrivateMode = 0600;

bool Exists(const std::filesystem::path& p);

// ---- failures (MailStoreFault.cpp)

// Every operation starts with no failure of its own.
void ClearError();
MailStoreFault FaultOf(int err);
// Records the failure as this thread's last; always false.
bool SetError(MailStoreFault fault, const std::filesystem::path& path, int err);
// A folder that could not be reached or made: a file on the way to it is the
// one to name, and so is the first folder missing when that was the failure.
bool FailReaching(int err, const std::filesystem::path& folder);
// A failure on a file of a folder: a folder on the way that is missing or
// no folder is named in its place.
bool Fail(int err, const std::filesystem::path& path);
// Writes bytes zeros at offset; 0, or the error that refused them.
int TryWrite(int fd, uint64_t offset, size_t bytes);

// ---- rows (MailStore.cpp)

// Offsets in the index are plain decimal digits; anything else is no offset.
bool ParseOffset(std::string_view s, uint64_t& value);
bool RowRange(const TCSVData& index, int row, uint64_t& start, uint64_t& end);
std::string FolderPathBase(const std::filesystem::path& dir, std::string_view name);
// "yymmddhhnnsszzz" of now, local time.
std::string IdTimeStamp();
uint64_t IdHash(std::string_view id);
// One row as the index is written.
std::string IndexRowText(const TCSVData& index, int row);

}  // namespace qv::mailstore
