#include "update/app/WaitMessage.h"

#include "ui_WaitMessage.h"
#include "update/app/UpdateLook.h"

#include <QCloseEvent>
#include <QShowEvent>

#include <algorithm>

namespace revu {

TWaitMessage::TWaitMessage(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TWaitMessage>())
{
    SetUpdateWindowFont(*this);
    ui_->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FitTexts();
    connect(ui_->Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

TWaitMessage::~TWaitMessage() = default;

void TWaitMessage::FitTexts()
{
    // Where the desktop's font is wider than the classic one, the count
    // moves right of the sentence and the window widens, instead of the two
    // overlapping.
    QLabel& sentence = *ui_->Label1;
    QLabel& count = *ui_->Label2;
    sentence.resize(sentence.sizeHint().width(), sentence.height());
    const int countLeft = std::max(208, sentence.x() + sentence.width() + 4);
    count.setGeometry(countLeft, count.y(), std::max(count.width(), count.fontMetrics().horizontalAdvance("000")),
                      count.height());
    const int clientWidth = std::max(237, count.x() + count.width() + 8);
    ui_->Cancel->move((clientWidth - ui_->Cancel->width()) / 2, ui_->Cancel->y());
    setFixedSize(clientWidth, 72);
}

void TWaitMessage::SetSecondsLeft(int seconds)
{
    ui_->Label2->setText(QString::number(seconds));
}

void TWaitMessage::CancelClick()
{
    if (OnCancel)
        OnCancel();
}

void TWaitMessage::FormClose()
{
    if (OnCancel)
        OnCancel();
}

void TWaitMessage::reject()
{
    close();
}

void TWaitMessage::closeEvent(QCloseEvent* event)
{
    // Not QDialog's own: that would reject() and go round again.
    FormClose();
    event->accept();
}

void TWaitMessage::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        CenterOnScreen(*this);
}

} // namespace revu
