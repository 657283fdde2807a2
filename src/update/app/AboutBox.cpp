#include "update/app/AboutBox.h"

#include "ui_AboutBox.h"
#include "update/app/UpdateLook.h"

#include <QShowEvent>

namespace revu {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>())
{
    SetUpdateWindowFont(*this);
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(242, 173);

    ui_->ProgramIcon->setPixmap(ProgramPicture(ui_->ProgramIcon->width(), ui_->ProgramIcon->height()));
    // A brush script where one is installed, else the desktop's cursive face.
    QFont script(QStringLiteral("Brush738 BT"));
    script.setStyleHint(QFont::Cursive);
    script.setItalic(true);
    script.setPixelSize(24);
    ui_->ProductName->setFont(script);
    ui_->OKButton->setIcon(OkGlyph());
    connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        CenterOnScreen(*this);
        ui_->OKButton->setFocus();
    }
}

} // namespace revu
