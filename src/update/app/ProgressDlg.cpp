/*
 * Turns byte counts into two gauge percentages and a file label, and repaints them at most every
 * kProgressRefreshMs. Each setter stores its count and percentage, then RefreshSoon checks the
 * clock. Only Refresh touches the widgets and lets pending window messages run. ShowProgress
 * paints at once, and SetTotal resets its bar directly.
 */
#include "update/app/ProgressDlg.h"

#include "ui_ProgressDlg.h"
#include "update/app/UpdateLook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QShowEvent>

#include <algorithm>

namespace revu {

namespace {

// 128 bits hold v * 100 for every 64-bit count (a GCC and Clang extension,
// which both compilers of this project have).
__extension__ typedef __int128 TWide;

} // namespace

int GaugePercent(int64_t v, int64_t total)
{
    // A count or total of 0 or less shows an empty gauge, so the division below never divides by
    // 0.
    if (v <= 0 || total <= 0)
        return 0;
    if (v >= total)
        return 100;
    // Rounded down: 1 of 3 bytes gives 33, and 299 of 300 gives 99, not 100.
    return static_cast<int>(static_cast<TWide>(v) * 100 / total);
}

TProgressDlg::TProgressDlg(QWidget* parent, TClock clock)
    : QDialog(parent), ui_(std::make_unique<Ui::TProgressDlg>()), clock_(std::move(clock))
{
    // Without a clock from the caller, the milliseconds since construction are used; the lambda
    // holds a share of the timer, which keeps it alive.
    if (!clock_) {
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        clock_ = [started] { return static_cast<int64_t>(started->elapsed()); };
    }
    SetUpdateWindowFont(*this);
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(394, 180);
    // A blue bar on the button face.
    for (QProgressBar* gauge : {ui_->ProgressBar, ui_->GeneralProgressBar}) {
        QPalette palette = gauge->palette();
        palette.setColor(QPalette::Highlight, Qt::blue);
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        gauge->setPalette(palette);
    }
    ui_->FileNameLabel->resize(ui_->Bevel1->width() - ui_->FileNameLabel->x(), ui_->FileNameLabel->height());
}

TProgressDlg::~TProgressDlg() = default;

void TProgressDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        CenterOnScreen(*this);
}

void TProgressDlg::SetCurrentTotal(int64_t v)
{
    currentTotal_ = v;
    currentCompleted_ = 0;
    // A total of 0 makes no percentage, so the gauge keeps its last value.
    if (v != 0)
        currentPercent_ = 0;
    RefreshSoon();
}

void TProgressDlg::SetCurrentCompleted(int64_t v)
{
    currentCompleted_ = v;
    if (currentTotal_ != 0)
        currentPercent_ = GaugePercent(v, currentTotal_);
    RefreshSoon();
}

void TProgressDlg::SetTotal(int64_t v)
{
    total_ = v;
    completed_ = 0;
    if (v != 0) {
        generalPercent_ = 0;
        ui_->GeneralProgressBar->setValue(0);
    }
}

void TProgressDlg::SetCompleted(int64_t v)
{
    completed_ = v;
    if (total_ != 0)
        generalPercent_ = GaugePercent(v, total_);
    RefreshSoon();
}

void TProgressDlg::SetCurrentFileName(const std::string& name)
{
    fileName_ = name;
    fileNameChanged_ = true;
    RefreshSoon();
}

void TProgressDlg::RefreshSoon()
{
    // lastRefresh_ starts at half the smallest int64_t, so the first call always refreshes and
    // this subtraction cannot overflow.
    if (clock_() - lastRefresh_ < kProgressRefreshMs)
        return;
    Refresh();
}

void TProgressDlg::Refresh()
{
    lastRefresh_ = clock_();
    ui_->ProgressBar->setValue(currentPercent_);
    ui_->GeneralProgressBar->setValue(generalPercent_);
    if (fileNameChanged_) {
        fileNameChanged_ = false;
        QLabel& label = *ui_->FileNameLabel;
        const int room = ui_->Bevel1->width() - label.x();
        label.setText(fontMetrics().elidedText(ToDisplay(fileName_), Qt::ElideMiddle, room));
    }
    // Lets the window repaint and take input while the file work holds its thread.
    QCoreApplication::processEvents();
}

void TProgressDlg::AddProgress(int64_t bytes)
{
    // The SetCompleted call below makes one refresh for both gauges.
    currentCompleted_ += bytes;
    if (currentTotal_ != 0)
        currentPercent_ = GaugePercent(currentCompleted_, currentTotal_);
    SetCompleted(completed_ + bytes);
}

void TProgressDlg::RecordDone(int64_t position)
{
    // For example, a record ending at 5000 after 4800 counted bytes moves the package to 5000.
    if (currentTotal_ != 0)
        SetCurrentCompleted(currentTotal_);
    // The bytes counted within the record stay below its end, so this only
    // moves the gauge on.
    SetCompleted(std::max(completed_, position));
}

void TProgressDlg::ShowProgress()
{
    show();
    // Paints at once, so the throttle never leaves stale counts in a newly shown window.
    Refresh();
}

} // namespace revu
