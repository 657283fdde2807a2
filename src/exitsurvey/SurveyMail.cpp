/*
 * Holds the survey's fixed reason and literacy tables and turns the answers into a mail.
 * ComposeFeedbackBody lays out the body with kLineBreak. FeedbackMailUrl percent-encodes subject
 * and body into a mailto URL, while FeedbackMailText keeps them readable for sending by hand.
 * PercentDecode reverses PercentEncode.
 */
#include "exitsurvey/SurveyMail.h"

namespace revu {

const std::vector<TSurveyReason>& SurveyReasons()
{
    // Built once on first use. Entry order is the order of the dialog's radio-button ids, and an
    // empty prompt becomes a blank line between questions.
    static const std::vector<TSurveyReason> reasons = {
        {"I am completely satisfied, but don't need it now", "I am completely satisfied, but do not need it now.",
         {"Do you have any additional comments?"}},
        {"I am upgrading to the latest version", "I am upgrading to the latest version.",
         {"Please list any features that you would like to see added in the future:"}},
        {"My trial period expired before I could evaluate it", "My trial period expired.", {}},
        {"I was just curious, and not interested in purchasing", "I was just curious.",
         {"What elements of the product do you think were good?", "",
          "What elements of the product do you think need to be improved?"}},
        {"I found a better alternative", "I found a better alternative.",
         {"Please tell us the name of the competing product:", "", "What made you choose it over our product?"}},
        {"It was too expensive", "It was too expensive.",
         {"What price would you purchase it for?", "",
          "Would you pay the current price if it offered more features? If so please list them:"}},
        {"It was too difficult to use", "It was too difficult to use.",
         {"Please comment on any area that needs to be improved:"}},
        {"I had a serious problem with it", "I had a serious problem with it.",
         {"What was the problem that you experienced?", "", "Did you send an error report or contact support?"}},
        {"Other", "Other.", {"Do you have any additional comments?"}},
    };
    return reasons;
}

const std::vector<const char*>& LiteracyItems()
{
    // This order matches the literacy button ids 0 to 2.
    static const std::vector<const char*> items = {"Beginner", "Intermediate", "Expert"};
    return items;
}

std::string LiteracyText(int index)
{
    // An out-of-range index gives an empty string, which leaves that part of the body blank.
    if (index < 0 || index >= static_cast<int>(LiteracyItems().size()))
        return {};
    return kLineBreak + "How would you rate your computer literacy?   " + LiteracyItems()[static_cast<size_t>(index)] + ".";
}

std::string JoinCommentLines(const std::vector<std::string>& lines)
{
    std::string out;
    // The separator goes only between lines: no lines gives "", and one line gives just that line.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += kLineBreak;
        out += lines[i];
    }
    return out;
}

std::string ComposeFeedbackBody(const TSurveyAnswers& a)
{
    // The reason and the first comment line share a line, joined by a blank. Example: "It was too
    // expensive." and "What price...?" give "It was too expensive. What price...?". An empty
    // reason still leaves the blank.
    std::string body = "Product REVU. " + kLineBreak;
    body += a.ReasonText;
    body += " ";
    body += JoinCommentLines(a.CommentLines);
    body += kLineBreak + kLineBreak;
    body += a.LiteracyText;
    body += kLineBreak + kLineBreak;
    body += "Name: " + a.Name + ".";
    body += kLineBreak;
    body += a.ProductVersionLine;
    body += kLineBreak + kLineBreak;
    body += a.WindowsVersionLine;
    return body;
}

std::string PercentEncode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Unsigned, so that bytes from 0x80 upward index hex correctly. Each UTF-8 byte is encoded
        // on its own: "é" gives "%C3%A9", a blank gives "%20".
        const auto c = static_cast<unsigned char>(ch);
        // Everything outside this set is encoded, including "&", "=" and "?", so nothing in the
        // body can end or split the Body parameter.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string PercentDecode(const std::string& text)
{
    auto value = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" not followed by two hex digits is copied unchanged: "%41" gives "A", "%4g" stays
        // "%4g", and lowercase digits are accepted.
        if (text[i] == '%' && i + 2 < text.size() && value(text[i + 1]) >= 0 && value(text[i + 2]) >= 0) {
            out += static_cast<char>(value(text[i + 1]) * 16 + value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string FeedbackMailUrl(const std::string& address, const std::string& body)
{
    // The blank that leads the body stays, as the survey has always sent it.
    return "mailto:" + address + "?Subject=" + PercentEncode(kMailSubject) + "&Body=" + PercentEncode(" " + body);
}

std::string FeedbackMailText(const std::string& address, const std::string& body)
{
    // Address and subject stay unencoded, a blank line separates headers from body, and the body
    // gets no leading blank, unlike in the URL.
    return "To: " + address + kLineBreak + "Subject: " + kMailSubject + kLineBreak + kLineBreak + body + kLineBreak;
}

} // namespace revu
