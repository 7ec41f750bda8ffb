// The received-mail filter: samples the handset flags are dropped, and a
// multipart text cut short gets its closing boundary.
#include "core/data/MailStore.h"

#include "core/data/TextFunctions.h"
#include "platform/Cp932.h"

#include <string>
#include <vector>

namespace qv {
namespace {

// The handset's flag for sample content that is never kept on the PC.
bool IsSampleFlag(std::string_view value) {
  std::string v = UpperAscii(TrimText(value));
  return v == "ON" || v == "SAMPLE";
}

// The header lines of a multipart part: up to its first empty line.
std::string PartHeader(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string header;
  for (size_t i = from; i < to && !lines[i].empty(); ++i) header += lines[i] + "\r\n";
  return header;
}

size_t FindLine(const std::vector<std::string>& lines, std::string_view line, size_t from) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return std::string::npos;
}

// A line cut inside a double-byte character loses the lone lead byte.
void DropLoneLeadByte(std::string& line) {
  size_t i = 0, last = 0;
  while (i < line.size()) {
    last = i;
    i += cp932::CharLength(line, i);
  }
  if (!line.empty() && last == line.size() - 1 && cp932::IsLeadByte(line[last])) line.pop_back();
}

bool FilterMultipart(std::string& text, const std::string& header, const std::string& boundary,
                     bool& hasAttachments) {
  const std::string body = BodyPart(text);
  std::vector<std::string> lines;
  for (auto line : SplitLines(body)) lines.emplace_back(line);
  const std::string open = "--" + boundary, close = open + "--";
  size_t first = FindLine(lines, open, 0);
  if (first == std::string::npos) return false;  // no parts: nothing to repair
  bool changed = false;
  size_t closing = FindLine(lines, close, first + 1);
  if (closing == std::string::npos) {
    changed = true;  // cut short: close the last part
    DropLoneLeadByte(lines.back());
    lines.push_back(open);
  } else {
    lines[closing] = open;
  }
  std::string kept;
  int keptParts = 0;
  for (size_t at = first;;) {
    size_t next = FindLine(lines, open, at + 1);
    if (next == std::string::npos) break;
    if (IsSampleFlag(GetHeaderValue(PartHeader(lines, at + 1, next), "X-KmailDx-CPGFLG"))) {
      changed = true;
    } else {
      kept += open + "\r\n";
      for (size_t i = at + 1; i < next; ++i) kept += lines[i] + "\r\n";
      ++keptParts;
    }
    at = next;
  }
  hasAttachments = keptParts > 1;
  if (changed) text = keptParts == 0 ? header + "\r\n" : header + "\r\n" + kept + close + "\r\n";
  return changed;
}

}  // namespace

bool FilterReceivedMail(std::string& text, bool& hasAttachments) {
  hasAttachments = false;
  try {
    const std::string header = HeaderPart(text);
    if (IsSampleFlag(GetHeaderValue(header, "X-KmailDX-CPGFLG"))) {
      text.clear();
      return true;
    }
    std::string boundary;
    if (UpperAscii(GetHeaderValueN(header, "Content-Type", 0)) != "MULTIPART/MIXED" ||
        !GetHeaderParam(header, "Content-Type", "Boundary", boundary) || boundary.empty())
      return false;
    std::string work = text;
    bool attachments = false;
    if (!FilterMultipart(work, header, boundary, attachments)) {
      hasAttachments = attachments;
      return false;
    }
    text = std::move(work);
    hasAttachments = attachments;
    return true;
  } catch (const std::exception&) {
    hasAttachments = false;
    return false;  // the mail stays as it was
  }
}

void PrepareReceivedMail(MailIndexRow& row, std::string& text, int kind, int handsetFlag, int unread,
                         int isProtected, int direction, int boxNumber, std::string_view date,
                         std::string_view extra) {
  text = JoinLinesCrLf(text);
  const std::string header = HeaderPart(text);
  bool attachments = false;
  FilterReceivedMail(text, attachments);
  BuildIndexRow(row, kind, handsetFlag, unread, isProtected, direction, boxNumber, attachments ? 1 : 0,
                GetHeaderValue(header, "From"), GetHeaderValue(header, "To"), GetHeaderValue(header, "Subject"), date,
                extra);
}

}  // namespace qv
