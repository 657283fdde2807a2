/*
 * Implements IUpdateUi with Update's Qt windows (the main form, the log form, the progress dialog
 * and the wait message), each owned by TUpdateWindows for its whole life. Log text goes through a
 * small sink that forwards to the log form, and the timer the flow turns on is the main form's
 * Timer1. ProcessMessages blocks for window events, and a 100 ms single-shot timer makes sure it
 * returns. busy_ keeps the wait cursor pushed at most once and is undone in the destructor.
 */
#include "update/app/UpdateWindows.h"

#include "update/app/ProgressDlg.h"
#include "update/app/UpdLogForm.h"
#include "update/app/UpdateForm.h"
#include "update/app/UpdateLook.h"
#include "update/app/WaitMessage.h"

#include <QApplication>
#include <QMessageBox>

namespace revu {

namespace {

// Message texts break lines with LF CR; a message box wants plain LF.
QString MessageBoxText(const std::string& message)
{
    QString text = ToDisplay(message);
    // Order matters: LF CR first, then CR LF, then lone CR, so "a\n\rb\r\nc\rd" becomes
    // "a\nb\nc\nd"; replacing lone CR first would turn each pair into two breaks.
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

// log_ only stores its owner; it reaches logForm_ when text is added.
TUpdateWindows::TUpdateWindows()
    : updateForm_(std::make_unique<TUpdateForm>()), logForm_(std::make_unique<TUpdLogForm>()),
      progressDlg_(std::make_unique<TProgressDlg>()), waitMessage_(std::make_unique<TWaitMessage>()), log_(*this)
{
    // Only wakes a wait for window messages; its tick does nothing.
    wakeUp_.setSingleShot(true);
    wakeUp_.setInterval(100);
}

TUpdateWindows::~TUpdateWindows()
{
    // An hourglass still set at destruction is popped so the cursor returns.
    if (busy_)
        QApplication::restoreOverrideCursor();
}

void TUpdateWindows::ShowError(const std::string& message)
{
    // Parented on the main form only while it is showing; otherwise the box has no parent.
    QWidget* parent = updateForm_->isVisible() ? updateForm_.get() : nullptr;
    QMessageBox::critical(parent, QString::fromLatin1(SErrorCaption), MessageBoxText(message), QMessageBox::Ok);
}

void TUpdateWindows::TLogSink::Add(const std::string& text)
{
    owner_.logForm_->AddText(text);
}

void TUpdateWindows::ClearLog()
{
    logForm_->ClearLog();
}

bool TUpdateWindows::LogEmpty() const
{
    return logForm_->LogEmpty();
}

std::string TUpdateWindows::LogFileText() const
{
    return logForm_->LogFileText();
}

void TUpdateWindows::ShowLogModal(const std::string& caption)
{
    if (!caption.empty())
        logForm_->setWindowTitle(ToDisplay(caption));
    // exec blocks until the log window closes; an empty caption keeps the title it had.
    logForm_->exec();
}

void TUpdateWindows::HideLog()
{
    logForm_->hide();
}

IUpdateProgress& TUpdateWindows::Progress()
{
    return *progressDlg_;
}

void TUpdateWindows::SetProgressCaption(const std::string& caption)
{
    progressDlg_->setWindowTitle(ToDisplay(caption));
}

void TUpdateWindows::HideProgress()
{
    progressDlg_->hide();
}

void TUpdateWindows::SetBusy(bool busy)
{
    // Repeated calls with the same value do nothing, so Qt's stack of override cursors gets one
    // push and one pop.
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TUpdateWindows::ShowWait(int secondsLeft)
{
    SetWaitCount(secondsLeft);
    waitMessage_->show();
}

void TUpdateWindows::SetWaitCount(int secondsLeft)
{
    waitMessage_->SetSecondsLeft(secondsLeft);
}

void TUpdateWindows::CloseWait()
{
    // Hidden, not closed: closing is the user's way to cancel the wait.
    waitMessage_->hide();
}

void TUpdateWindows::SetTimerEnabled(bool enabled)
{
    QTimer& timer = updateForm_->Timer1();
    if (enabled)
        timer.start();
    else
        timer.stop();
}

void TUpdateWindows::ProcessMessages()
{
    // The wake-up bounds the wait should no message come at all.
    wakeUp_.start();
    // start restarts a running wake-up, so each wait is bounded by 100 ms from this call.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace revu
