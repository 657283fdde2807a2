/*
 * Builds Update's fixed-size about box from its designer form, then fills in the program picture,
 * a script-styled product name and a version line. The version line gives the program version, the
 * pointer width and the system it was built for. Each show that is not spontaneous centres the box
 * and puts focus on OK.
 */
#include "update/app/AboutBox.h"

#include "base/Version.h"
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
    // This program's own version and the system it was built for.
#if defined(_WIN32)
    const char* system = "Windows";
#elif defined(__linux__)
    const char* system = "Linux";
#else
    const char* system = "Unix";
#endif
    ui_->Version->setText(QStringLiteral("Version %1 %2-bit %3")
                              .arg(QLatin1String(kRevuVersion))
                              .arg(sizeof(void*) * 8)
                              .arg(QLatin1String(system)));
    ui_->OKButton->setIcon(OkGlyph());
    connect(ui_->OKButton, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore, and leave the
    // position the user chose.
    if (!event->spontaneous()) {
        CenterOnScreen(*this);
        ui_->OKButton->setFocus();
    }
}

} // namespace revu
