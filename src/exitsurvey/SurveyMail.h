#pragma once
// The feedback e-mail of the uninstall survey: its body and its mailto: URL.

#include <string>
#include <vector>

namespace revu {

inline const std::string kLineBreak = "\r\n";
inline const std::string kMailSubject = "[REVU-SUPPORT] Uninstall Feedback";

// One reason of the first question: what it stores and the prompts it writes.
struct TSurveyReason {
    const char* Item;
    const char* ReasonText;
    std::vector<const char*> Prompts;
};
const std::vector<TSurveyReason>& SurveyReasons();
const std::vector<const char*>& LiteracyItems();
// CR LF + "How would you rate your computer literacy?   " + the item's word + "."
std::string LiteracyText(int index);

// The memo's lines joined by line breaks.
std::string JoinCommentLines(const std::vector<std::string>& lines);

struct TSurveyAnswers {
    std::string ReasonText;
    std::vector<std::string> CommentLines;
    std::string LiteracyText;
    std::string Name;
    std::string ProductVersionLine;
    std::string WindowsVersionLine;
};

// The body as the survey composes it, with real line breaks (CR LF).
std::string ComposeFeedbackBody(const TSurveyAnswers& answers);

// Percent-encodes everything but the unreserved characters (UTF-8 bytes as
// they are), so that any text arrives in the mail program exactly as written.
std::string PercentEncode(const std::string& text);
std::string PercentDecode(const std::string& text);

// mailto:ADDRESS?Subject=...&Body=...
std::string FeedbackMailUrl(const std::string& address, const std::string& body);

// The same mail as text for the user to send by hand: "To:" and "Subject:"
// lines, an empty line, the body; lines end with CR LF.
std::string FeedbackMailText(const std::string& address, const std::string& body);

} // namespace revu
