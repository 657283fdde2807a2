#include "update/app/UpdLogForm.h"

#include "ui_UpdLogForm.h"
#include "update/app/UpdateLook.h"
#include "update/engine/UpdateRun.h"

#include <QShowEvent>
#include <QStyle>

namespace revu {

TUpdLogForm::TUpdLogForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TUpdLogForm>())
{
    SetUpdateWindowFont(*this);
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    ui_->OKBtn->setIcon(OkGlyph());
    connect(ui_->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Small enough to shrink, big enough that the memo keeps a size.
    setMinimumSize(160, 120);
    resize(529, 241);
    FormResize();
}

TUpdLogForm::~TUpdLogForm() = default;

void TUpdLogForm::AddText(const std::string& text)
{
    texts_.push_back(text);
    QString shown = ToDisplay(text);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ui_->LogMessage->appendPlainText(shown);
}

void TUpdLogForm::ClearLog()
{
    texts_.clear();
    ui_->LogMessage->clear();
}

std::string TUpdLogForm::LogFileText() const
{
    return LogFileTextOf(texts_);
}

void TUpdLogForm::FormResize()
{
    // Measured on the client area: a window frame or title bar taller than
    // the classic ones must not push the button out of sight.
    QPushButton& ok = *ui_->OKBtn;
    QWidget& memo = *ui_->LogMessage;
    ok.move((width() - ok.width()) / 2, height() - ok.height() - 32);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    memo.resize(width() - 2 * (frame + memo.x()), ok.y() - memo.y() - 12);
}

void TUpdLogForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TUpdLogForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        CenterOnScreen(*this);
        ui_->OKBtn->setFocus();
    }
}

} // namespace revu
