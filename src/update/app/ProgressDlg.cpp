#include "update/app/ProgressDlg.h"

#include "ui_ProgressDlg.h"
#include "update/app/UpdateLook.h"

#include <QCoreApplication>
#include <QShowEvent>

#include <cmath>

namespace revu {

int GaugePercent(int64_t v, int64_t total)
{
    // Long double holds every 64-bit count exactly, so v * 100 neither
    // overflows nor loses the half that decides the rounding.
    const long double exact = static_cast<long double>(v) * 100.0L / static_cast<long double>(total);
    if (!(exact > 0.0L))
        return 0;
    if (exact >= 100.0L)
        return 100;
    return static_cast<int>(std::floor(exact + 0.5L));
}

TProgressDlg::TProgressDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TProgressDlg>())
{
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
    if (v != 0)
        ui_->ProgressBar->setValue(0);
    QCoreApplication::processEvents();
}

void TProgressDlg::SetCurrentCompleted(int64_t v)
{
    currentCompleted_ = v;
    if (currentTotal_ != 0)
        ui_->ProgressBar->setValue(GaugePercent(v, currentTotal_));
    QCoreApplication::processEvents();
}

void TProgressDlg::SetTotal(int64_t v)
{
    total_ = v;
    completed_ = 0;
    if (v != 0)
        ui_->GeneralProgressBar->setValue(0);
}

void TProgressDlg::SetCompleted(int64_t v)
{
    completed_ = v;
    if (total_ != 0)
        ui_->GeneralProgressBar->setValue(GaugePercent(v, total_));
    QCoreApplication::processEvents();
}

void TProgressDlg::SetCurrentFileName(const std::string& name)
{
    QLabel& label = *ui_->FileNameLabel;
    const int room = ui_->Bevel1->width() - label.x();
    label.setText(fontMetrics().elidedText(ToDisplay(name), Qt::ElideMiddle, room));
}

void TProgressDlg::AddProgress(int64_t bytes)
{
    SetCurrentCompleted(currentCompleted_ + bytes);
    SetCompleted(completed_ + bytes);
}

void TProgressDlg::ShowProgress()
{
    show();
    QCoreApplication::processEvents();
}

} // namespace revu
