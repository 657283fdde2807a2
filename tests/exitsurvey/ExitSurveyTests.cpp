/*
 * Tests the uninstall exit survey layer by layer: reading the fixed product version from a PE
 * image, composing the feedback mail body and its mailto URL, mapping Windows version numbers to a
 * platform and description, gathering system and OS information, and the TForm1 dialog. The dialog
 * tests click its buttons and radio items directly. They replace its OpenUrl, ChooseSaveFile and
 * SystemInfo().Wait hooks with lambdas, so no mail program, file dialog or real delay is involved.
 * The last test needs a real X11 display and compares screen pixels with each button's own
 * rendering.
 */
#include "exitsurvey/ExitSurvey1.h"
#include "exitsurvey/PEFixture.h"
#include "exitsurvey/PEVersion.h"
#include "exitsurvey/SurveyMail.h"
#include "exitsurvey/scSystemInfo.h"
#include "support/ImageCompare.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "ui_ExitSurvey1.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace revu;
using revu::test::TTempDir;

// --- version resource ----------------------------------------------------

TEST(PEVersion, ReadsTheFixedProductVersion)
{
    struct Case {
        const char* what;
        test::TPEFixture fixture;
        std::string expected;
    };
    const Case cases[] = {
        {"PE32", {false, true, 0x00020007, 0x00030009, 16}, "2.7.3.9"},
        {"PE32+", {true, true, 0x0001000A, 0xFFFF0000, 16}, "1.10.65535.0"},
        {"no version resource", {false, true, 0x00020007, 0x00030009, 3}, "0.0.0.0"},
        {"version resource without fixed info", {false, false, 0, 0, 16}, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = test::MakePE(c.fixture);
        // The reader takes a pointer and a length, so the damaged-file test can pass shorter
        // prefixes of the same buffer.
        const TFixedVersion v = ReadFixedProductVersion(bytes.data(), bytes.size());
        EXPECT_EQ(FormatVersionNumber(v.ProductVersionMS, v.ProductVersionLS), c.expected) << c.what;
    }
}

TEST(PEVersion, DamagedFilesGiveZero)
{
    const std::vector<uint8_t> good = test::MakePE({});
    // Every cut of the file before the end of its version block, and a few
    // lies in its headers.
    constexpr size_t versionBlockEnd = 0x200 + 0x58 + 92;
    // versionBlockEnd is 512 + 88 + 92 = 692. Stepping by 7 tries 99 lengths from 0 to 686, each
    // too short for the whole block, and each must give 0 rather than read past the length.
    for (size_t cut = 0; cut < versionBlockEnd; cut += 7) {
        const TFixedVersion v = ReadFixedProductVersion(good.data(), cut);
        EXPECT_EQ(v.ProductVersionMS, 0u) << cut;
    }
    // At exactly 692 bytes the version is readable, so the limit used above is tight.
    EXPECT_EQ(ReadFixedProductVersion(good.data(), versionBlockEnd).ProductVersionMS, 0x00020007u);
    struct Lie {
        size_t at;
        uint32_t value;
    };
    const Lie lies[] = {{0x3C, 0xFFFFFFF0}, {0x3C, 0x7FFFFFFF}, {68 + 2, 0xFFFF}, {68 + 16, 0xFFFF},
                        {68 + 20 + 92, 0}, {68 + 20 + 96 + 16, 0xFFFFFFFF}, {0x200 + 20, 0x8000FFFF},
                        {0x200 + 0x48, 0xFFFFFF00}, {0x200 + 0x4C, 0x7FFFFFFF}};
    for (const Lie& lie : lies) {
        std::vector<uint8_t> bad = good;
        test::Put32(bad, lie.at, lie.value);
        const TFixedVersion v = ReadFixedProductVersion(bad.data(), bad.size());
        EXPECT_EQ(FormatVersionNumber(v.ProductVersionMS, v.ProductVersionLS), "0.0.0.0") << lie.at;
    }
    // A path that does not exist also gives zero rather than an exception.
    EXPECT_EQ(ReadFixedProductVersion(std::string("/nonexistent/REVU.exe")).ProductVersionMS, 0u);
}

// --- the e-mail ----------------------------------------------------------

TEST(SurveyMail, WorkedExampleComposesAndTravelsIntact)
{
    TSurveyAnswers a;
    a.ReasonText = "Other.";
    a.CommentLines = {"Do you have any additional comments?", "None"};
    a.ProductVersionLine = "Product Version: " + FormatVersionNumber(0, 0);
    a.WindowsVersionLine = "Windows Version: Windows 7 Service Pack 1";
    // The body has CRLF line ends, the reason followed by the comment lines, empty fields kept as
    // blank lines, and "Name: ." when no name was given.
    const std::string body = ComposeFeedbackBody(a);
    EXPECT_EQ(body, "Product REVU. \r\nOther. Do you have any additional comments?\r\nNone\r\n\r\n\r\n\r\nName: .\r\n"
                    "Product Version: 0.0.0.0\r\n\r\nWindows Version: Windows 7 Service Pack 1");
    const std::string url = FeedbackMailUrl("support@revu.example", body);
    // Spaces become %20 rather than +, CR LF becomes %0D%0A, and ? and : are escaped, so nothing
    // in the body can end the Body parameter early.
    EXPECT_EQ(url, "mailto:support@revu.example?Subject=%5BREVU-SUPPORT%5D%20Uninstall%20Feedback&Body="
                   "%20Product%20REVU.%20%0D%0AOther.%20Do%20you%20have%20any%20additional%20comments%3F%0D%0ANone"
                   "%0D%0A%0D%0A%0D%0A%0D%0AName%3A%20.%0D%0AProduct%20Version%3A%200.0.0.0%0D%0A%0D%0A"
                   "Windows%20Version%3A%20Windows%207%20Service%20Pack%201");
    // The encoded body starts with %20, hence the space prepended before comparing.
    EXPECT_EQ(PercentDecode(url.substr(url.find("&Body=") + 6)), " " + body);
}

TEST(SurveyMail, AnyTextRoundTrips)
{
    const std::string texts[] = {"Tom & Jerry", "#1 choice", "100% sure", "why? because", "1+1=2", "café Ålesund ü",
                                 "line one\r\nline two", "a=b&c=d", "", "~-._ unreserved"};
    for (const std::string& t : texts) {
        const std::string encoded = PercentEncode(t);
        // No character that has a meaning inside a mailto query survives encoding. Decoding must
        // still return the exact bytes, including CR LF and the empty string.
        EXPECT_EQ(encoded.find_first_of("&#?+= \r\n"), std::string::npos) << t;
        EXPECT_EQ(PercentDecode(encoded), t);
    }
    // Non-ASCII text is encoded byte by byte from its UTF-8 form.
    EXPECT_EQ(PercentEncode("é"), "%C3%A9");
}

TEST(SurveyMail, LiteracyAndComments)
{
    EXPECT_EQ(LiteracyText(0), "\r\nHow would you rate your computer literacy?   Beginner.");
    EXPECT_EQ(LiteracyText(2), "\r\nHow would you rate your computer literacy?   Expert.");
    // Index 3 gives an empty text, so no literacy line is added.
    EXPECT_EQ(LiteracyText(3), "");
    EXPECT_EQ(JoinCommentLines({}), "");
    // Lines are joined with CRLF, and an empty line stays as an empty piece between two
    // separators.
    EXPECT_EQ(JoinCommentLines({"a", "", "b"}), "a\r\n\r\nb");
    TSurveyAnswers a;
    a.LiteracyText = LiteracyText(1);
    // The literacy line's own line break, and its three blanks.
    EXPECT_NE(FeedbackMailUrl("x@y", ComposeFeedbackBody(a)).find("%0D%0AHow%20would%20you%20rate%20your%20computer%20literacy%3F%20%20%20Intermediate."),
              std::string::npos);
}

// --- system information ---------------------------------------------------

TEST(SystemInfo, WindowsVersionTable)
{
    // previous comes back unchanged for any combination the table does not know, which is why
    // several cases expect pfWinXP with "earlier".
    const TPlatformDetection previous{pfWinXP, "earlier"};
    struct Case {
        uint32_t id, major, minor;
        const char* csd;
        TPlatform platform;
        std::string description;
    };
    // With id 1, the minor number and the CSD letter split the releases: 4.0 with " B " is OSR2
    // and 4.10 with "B" is 98 SE. With id 2, versions past 6.1 give pfWinLater with the numbers in
    // the text.
    const Case cases[] = {
        {0, 9, 9, "", pfWin32, "Win32"},
        {1, 4, 0, " B ", pfWin95OSR2, "Windows 95 OSR2"},
        {1, 4, 0, "", pfWin95, "Windows 95"},
        {1, 4, 10, "B", pfWin98SE, "Windows 98 SE"},
        {1, 4, 10, "A", pfWin98, "Windows 98"},
        {1, 4, 90, "", pfWinME, "Windows ME"},
        {1, 5, 0, "", pfWinXP, "earlier"},
        {2, 3, 51, "", pfWinNT35, "Windows NT 3.5"},
        {2, 4, 0, "Service Pack 6", pfWinNT4, "Windows NT 4.0"},
        {2, 5, 0, "", pfWin2000, "Windows 2000"},
        {2, 5, 1, "", pfWinXP, "Windows XP"},
        {2, 5, 2, "", pfWinServer2003, "Windows Server 2003"},
        {2, 5, 3, "", pfWinXP, "earlier"},
        {2, 6, 0, "", pfWinVista, "Windows Vista"},
        {2, 6, 1, "Service Pack 1", pfWin7, "Windows 7"},
        {2, 6, 2, "", pfWinLater, "Windows Version 6.2"},
        {2, 10, 0, "", pfWinLater, "Windows Version 10.0"},
        {3, 10, 0, "", pfWinXP, "earlier"},
    };
    for (const Case& c : cases) {
        const TPlatformDetection d = DetectWindowsPlatform(c.id, c.major, c.minor, c.csd, previous);
        EXPECT_EQ(d.Platform, c.platform) << c.id << " " << c.major << "." << c.minor;
        EXPECT_EQ(d.Description, c.description) << c.id << " " << c.major << "." << c.minor;
    }
    for (const TPlatform p : {pfWin95, pfWin95OSR2, pfWin98, pfWin98SE, pfWinME})
        EXPECT_EQ(KernelOf(p), ok95Kern);
    for (const TPlatform p : {pfUnknown, pfWin32, pfWinNT4, pfWin7, pfWinLater})
        EXPECT_EQ(KernelOf(p), okNTKern);
}

TEST(SystemInfo, DefaultsAndRefresh)
{
    // Before any refresh the values are fixed defaults: 100 for free memory and GDI resources, and
    // zero physical memory.
    TscSystemInfo info;
    EXPECT_FALSE(info.AutoRefresh());
    EXPECT_FALSE(info.ResourceInfoAvailable);
    EXPECT_EQ(info.SysMemory().MemoryFree, 100u);
    EXPECT_EQ(info.SysMemory().TotalPhys, 0u);
    EXPECT_EQ(info.SystemResources().GDIResources, 100u);
    std::vector<int> waits;
    // Wait records requested delays instead of sleeping; a refresh asks for 10 ms and then 250 ms.
    info.Wait = [&](int ms) { waits.push_back(ms); };
    errno = 0;
    // The process's nice value is read before refreshing and must be the same afterwards.
    const int niceBefore = ::getpriority(PRIO_PROCESS, 0);
    info.SetAutoRefresh(true); // refreshes at once
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), niceBefore);
    EXPECT_EQ(waits, (std::vector<int>{10, 250}));
    EXPECT_GT(info.SysMemory().TotalPhys, 0u);
    // Free and used memory are shares that add up to 100.
    EXPECT_EQ(info.SysMemory().MemoryFree + info.SysMemory().MemoryUsed, 100u);
    EXPECT_FALSE(info.ComputerName.empty());
    EXPECT_GE(info.CPUSpeed, 0);
}

TEST(SystemInfo, OperatingSystemFromOsRelease)
{
    TTempDir dir;
    struct Case {
        std::string file;
        std::string description;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION='40'\n", "Fedora 40"},
    };
    for (const Case& c : cases) {
        // Each case writes its own os-release file and points OsReleaseFile at it, so the host's
        // file plays no part. Values lose their double or single quotes.
        test::WriteFile(dir / "os-release", c.file);
        TscOperatingSystem os;
        os.OsReleaseFile = dir / "os-release";
        os.Refresh();
        EXPECT_EQ(os.Description, c.description);
        EXPECT_FALSE(os.CSDVersion.empty()); // the kernel release
        // OSKernel reports the NT kind here too.
        EXPECT_EQ(os.OSKernel, okNTKern);
    }
}

// --- the window -----------------------------------------------------------

TEST(ExitSurvey, CommandLine)
{
    // The survey runs only with exactly one extra argument, "uninstall" in lower case. No
    // argument, another case or a further argument all give false.
    const std::pair<QStringList, bool> cases[] = {
        {{"ExitSurvey"}, false},
        {{"ExitSurvey", "uninstall", "now"}, false},
        {{"ExitSurvey", "Uninstall"}, false},
        {{"ExitSurvey", "uninstall"}, true},
    };
    for (const auto& [args, runs] : cases)
        EXPECT_EQ(IsSurveyCommandLine(args), runs) << args.join(' ').toStdString();
}

TEST(ExitSurvey, ReasonsWriteTheirPromptsOverWhatWasTyped)
{
    TForm1 form;
    // Send stays disabled until a reason is chosen.
    EXPECT_FALSE(form.Form().btnSend->isEnabled());
    for (int i = 0; i < static_cast<int>(SurveyReasons().size()); ++i) {
        form.Form().mComments->setPlainText("typed before");
        // Choosing a reason replaces whatever was typed with that reason's prompt lines joined by
        // newlines.
        form.rgrpWhyClick(i);
        EXPECT_TRUE(form.Form().btnSend->isEnabled());
        EXPECT_EQ(form.ReasonText(), SurveyReasons()[static_cast<size_t>(i)].ReasonText);
        QStringList prompts;
        for (const char* line : SurveyReasons()[static_cast<size_t>(i)].Prompts)
            prompts << line;
        EXPECT_EQ(form.Form().mComments->toPlainText(), prompts.join('\n')) << i;
    }
    form.rgrpWhyClick(2);
    // The third reason has no prompts, so choosing it empties the comment box.
    EXPECT_TRUE(form.Form().mComments->toPlainText().isEmpty());
    EXPECT_EQ(form.Form().rgrpWhyItem3->text(), "I was just curious, and not interested in purchasing");
}

// Every reason is read whole, and the two columns fill top to bottom.
TEST(ExitSurvey, TheWindowFitsItsTextsAndItsReasonsRunDownTheColumns)
{
    TForm1 form;
    form.show();
    // processEvents lets the layout settle before texts and positions are measured.
    QApplication::processEvents();
    EXPECT_EQ(test::TextsThatDoNotFit(form).join("\n").toStdString(), "");
    const QRadioButton* reasons[] = {form.Form().rgrpWhyItem0, form.Form().rgrpWhyItem1, form.Form().rgrpWhyItem2,
                                     form.Form().rgrpWhyItem3, form.Form().rgrpWhyItem4, form.Form().rgrpWhyItem5,
                                     form.Form().rgrpWhyItem6, form.Form().rgrpWhyItem7, form.Form().rgrpWhyItem8};
    // Items 0 to 4 form the first column and 5 to 8 the second. Each item sits below the previous
    // one in the same column, and item 5 sits to the right at item 0's top.
    for (int i = 1; i < 9; ++i) {
        const QRect before = reasons[i - 1]->geometry(), now = reasons[i]->geometry();
        if (i == 5) { // the second column starts at the top, to the right
            EXPECT_GT(now.left(), before.left());
            EXPECT_EQ(now.top(), reasons[0]->geometry().top());
        } else {
            EXPECT_EQ(now.left(), before.left()) << i;
            EXPECT_GT(now.top(), before.top()) << i;
        }
    }
}

TEST(ExitSurvey, SendComposesTheMailAndCancelSaysThanks)
{
    TTempDir dir;
    const std::vector<uint8_t> exe = test::MakePE({});
    test::WriteFile(dir / "REVU.exe", exe);
    TForm1 form(QString::fromStdString(dir.Path()));
    // Wait does nothing, so the system-information refresh adds no delay.
    form.SystemInfo().Wait = [](int) {};
    std::vector<QString> urls;
    // OpenUrl records the URL and reports success. This counts as the mail being handed over and
    // relabels Cancel "Thanks".
    form.OpenUrl = [&](const QString& url) {
        urls.push_back(url);
        return true;
    };
    form.Form().rgrpWhyItem8->click();
    form.Form().rgrpComputerLiteracyItem2->click();
    form.Form().mComments->appendPlainText("Tom & Jerry #1 100%");
    form.Form().edtName->setText("Zoë");
    form.Form().btnSend->click();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(form.Form().btnCancel->text(), "Thanks");
    const std::string url = urls[0].toStdString();
    EXPECT_EQ(url.rfind("mailto:support@revu.example?Subject=", 0), 0u) << url;
    // The body is everything after &Body=, decoded; the typed ampersand, hash and percent must
    // come through intact.
    const std::string body = PercentDecode(url.substr(url.find("&Body=") + 6));
    EXPECT_NE(body.find("Other. Do you have any additional comments?\r\nTom & Jerry #1 100%"), std::string::npos) << body;
    EXPECT_NE(body.find("\r\nHow would you rate your computer literacy?   Expert."), std::string::npos);
    EXPECT_NE(body.find("Name: Zoë."), std::string::npos);
    EXPECT_NE(body.find("Product Version: 2.7.3.9"), std::string::npos);
    EXPECT_NE(body.find("Windows Version: "), std::string::npos);
    // Send is not disabled after a success, so a second click produces a second URL.
    form.Form().btnSend->click(); // each press sends anew
    EXPECT_EQ(urls.size(), 2u);
}

TEST(ExitSurvey, NoThanksAndEscapeCloseWithoutMail)
{
    TForm1 form;
    // The questions come first to the keyboard, the scrolling around them not at all.
    form.show();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    // Focus starts on the first reason button, not on the scroll area around the questions.
    EXPECT_EQ(form.focusWidget(), form.Form().rgrpWhyItem0);
    form.hide();
    bool sent = false;
    // Any mail attempt would set sent, and none of the three ways of closing may do so.
    form.OpenUrl = [&](const QString&) { return sent = true; };
    form.show();
    form.reject(); // what Esc does
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    form.show();
    form.Form().btnCancel->click();
    EXPECT_FALSE(form.isVisible());
    // The close box answers the same.
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    form.show();
    // close() succeeds and leaves the result Rejected, the same as Esc and No Thanks.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(sent);
    // Closing without sending keeps the label "No Thanks".
    EXPECT_EQ(form.Form().btnCancel->text(), "No Thanks");
}

namespace {

// Returns a marker text instead of failing when the file cannot be opened, so a mismatch shows
// that in the test output.
std::string ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    return file.readAll().toStdString();
}

} // namespace

// Without a mail program nothing is sent: the window says so, keeps "No
// Thanks", and hands the message to the user instead.
TEST(ExitSurvey, WithoutAMailProgramTheMessageCanBeCopiedOrSaved)
{
    TTempDir dir;
    TForm1 form(QString::fromStdString(dir.Path()));
    form.SystemInfo().Wait = [](int) {};
    int opened = 0;
    bool mailer = false;
    // OpenUrl counts calls and returns mailer, which is false at first, so no mail program takes
    // the link.
    form.OpenUrl = [&](const QString&) {
        ++opened;
        return mailer;
    };
    form.show();
    form.Form().rgrpWhyItem4->click();
    form.Form().edtName->setText("Zoë & Co");
    QPushButton& cancel = *form.Form().btnCancel;
    QWidget& note = *form.Form().pnlMailFailed;
    EXPECT_FALSE(note.isVisible());

    form.Form().btnSend->click();
    EXPECT_EQ(opened, 1);
    // A false result keeps MailHandedOver false and "No Thanks", and shows the note naming the
    // address, with copy and save buttons.
    EXPECT_FALSE(form.MailHandedOver());
    EXPECT_EQ(cancel.text(), "No Thanks");
    EXPECT_TRUE(note.isVisible());
    EXPECT_TRUE(form.Form().lblMailFailed->text().contains("support@revu.example"))
        << form.Form().lblMailFailed->text().toStdString();
    EXPECT_TRUE(form.Form().btnCopyMessage->isVisible());
    EXPECT_TRUE(form.Form().btnSaveMessage->isVisible());
    // The buttons are on screen, inside the window.
    for (const QWidget* button : {static_cast<QWidget*>(form.Form().btnSaveMessage), static_cast<QWidget*>(&cancel)})
        EXPECT_TRUE(form.rect().contains(QRect(button->mapTo(&form, QPoint(0, 0)), button->size())));

    // The message as a person sends it: address, subject, every answer, with
    // the platform's line ends.
    const std::string expectedStart = "To: support@revu.example\nSubject: [REVU-SUPPORT] Uninstall Feedback\n\n"
                                      "Product REVU. \nI found a better alternative. Please tell us";
    form.Form().btnCopyMessage->click();
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    // The copied text has To and Subject headers, a blank line, then the body with CR LF turned
    // into LF, so no CR remains.
    EXPECT_EQ(copied.rfind(expectedStart, 0), 0u) << copied;
    EXPECT_NE(copied.find("Name: Zoë & Co.\n"), std::string::npos) << copied;
    EXPECT_EQ(copied.find('\r'), std::string::npos);
    EXPECT_TRUE(form.Form().lblMailFailed->text().contains("clipboard"));
    EXPECT_EQ(cancel.text(), "No Thanks");

    // Saved where the user chooses, starting in the home folder, then where
    // the last one went; an existing file is replaced whole.
    struct Save {
        std::string chosen;
        bool saved;
    };
    // existing holds other text, so a save to it must replace the content whole, not append to it.
    const std::string existing = dir / "old.txt";
    test::WriteFile(existing, std::string("kept unless replaced"));
    // In order: a new file, an existing file, a folder that does not exist, and an empty choice,
    // which must leave the note label empty.
    const Save saves[] = {
        {dir / "feedback.txt", true},
        {existing, true},
        {dir / "missing/feedback.txt", false},
        {"", false}, // the dialog cancelled
    };
    std::vector<QString> suggested;
    for (const Save& save : saves) {
        // The hook records the suggested start path and returns this round's choice. It is
        // reassigned on each pass so that it refers to the current case.
        form.ChooseSaveFile = [&](const QString& start) {
            suggested.push_back(start);
            return QString::fromStdString(save.chosen);
        };
        // The label is cleared first, so an empty label afterwards proves the cancelled save said
        // nothing.
        form.Form().lblMailFailed->clear();
        form.Form().btnSaveMessage->click();
        const QString said = form.Form().lblMailFailed->text();
        if (save.chosen.empty()) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            continue;
        }
        EXPECT_TRUE(said.contains(QString::fromStdString(save.chosen))) << said.toStdString();
        EXPECT_EQ(said.startsWith("The message is saved"), save.saved) << said.toStdString();
        // A failure gives its reason.
        EXPECT_FALSE(said.contains('%') || said.endsWith(": ")) << said.toStdString();
        if (save.saved)
            EXPECT_EQ(ReadAll(save.chosen), copied) << save.chosen;
        else
            EXPECT_FALSE(QFile::exists(QString::fromStdString(save.chosen)));
    }
    ASSERT_EQ(suggested.size(), 4u);
    // The first suggestion is "REVU feedback.txt" in the home folder. After the save into dir, the
    // next suggestion uses dir.
    EXPECT_EQ(suggested[0], QDir::home().filePath("REVU feedback.txt"));
    EXPECT_EQ(suggested[1], QString::fromStdString(dir / "REVU feedback.txt"));

    // A mail program that throws takes nothing either; once one takes the
    // mail, the note goes and the survey thanks the user.
    form.OpenUrl = [](const QString&) -> bool { throw std::runtime_error("no shell"); };
    // An exception from OpenUrl is treated like a false return: the note stays and no thanks are
    // given.
    form.Form().btnSend->click();
    EXPECT_EQ(cancel.text(), "No Thanks");
    EXPECT_TRUE(note.isVisible());
    form.OpenUrl = [&](const QString&) { return true; };
    // A true result marks the mail handed over, hides the note and relabels Cancel.
    form.Form().btnSend->click();
    EXPECT_TRUE(form.MailHandedOver());
    EXPECT_EQ(cancel.text(), "Thanks");
    EXPECT_FALSE(note.isVisible());
}

// As a high-density screen shows the window (QT_SCALE_FACTOR=2 on a
// 1920 x 1080 display): all of it on the screen, and its buttons drawn there,
// questions scrolled if they do not fit.
TEST(ExitSurveyOnScreen, TheWindowAndItsButtonsAreOnTheScreen)
{
    // Only the xcb platform gives real windows and screen grabs; other platforms skip this test.
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a display";
    TForm1 form;
    form.OpenUrl = [](const QString&) { return false; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QScreen& screen = *form.screen();
    const QRect area = screen.availableGeometry();
    // The whole frame, title bar included, must lie within the available area.
    EXPECT_TRUE(area.contains(form.frameGeometry()))
        << form.frameGeometry().height() << " px tall on " << area.height() << " px";
    form.Form().rgrpWhyItem0->click();
    form.Form().btnSend->click(); // shows the note with its buttons too
    // The wait gives the note's layout and painting time to reach the screen before the grab.
    QTest::qWait(200);
    QPushButton* buttons[] = {form.Form().btnSend, form.Form().btnCancel, form.Form().btnCopyMessage,
                              form.Form().btnSaveMessage};
    // The screen is grabbed once. ratio converts logical coordinates to device pixels, for example
    // 2 under QT_SCALE_FACTOR=2.
    const QImage shot = screen.grabWindow(0).toImage();
    const qreal ratio = shot.devicePixelRatio();
    for (QPushButton* button : buttons) {
        const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
        ASSERT_TRUE(area.contains(global)) << button->objectName().toStdString();
        // The pixels there are the button's own.
        const QImage drawn = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The button's global position is scaled by the ratio, then shifted by the screen's own
        // scaled origin to index into the grab.
        const QRect device(QPoint(qRound(global.x() * ratio), qRound(global.y() * ratio)), drawn.size());
        const QImage onScreen =
            shot.copy(device.translated(-screen.geometry().topLeft() * ratio)).convertToFormat(QImage::Format_RGB32);
        // Fewer than one pixel in twenty may differ beyond a tolerance of 8. A button that is
        // covered, or drawn somewhere else, fails this check.
        EXPECT_LT(test::DifferingPixels(onScreen, drawn, 8), drawn.width() * drawn.height() / 20)
            << button->objectName().toStdString();
    }
}
