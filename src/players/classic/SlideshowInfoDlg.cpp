#include "players/classic/SlideshowInfoDlg.h"

#include "players/common/REVUMisc.h"
#include "ui_SlideshowInfoDlg.h"

namespace revu {

QString RevuWebsite()
{
    return QStringLiteral(REVU_WEBSITE);
}

TSlideshowInfoDlg::TSlideshowInfoDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TSlideshowInfoDlg>())
{
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(420, 204);
    const QString site = RevuWebsite();
    ui_->HTMLblRevuWebsite->setText(
        QStringLiteral("<a href=\"%1\" style=\"color: blue\">%2</a><p align=\"center\"></p>").arg(site.toHtmlEscaped(), site.toHtmlEscaped()));
    ui_->HTMLblRevuWebsite->setToolTip(site);
    // Enter and Esc both close with OK.
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TSlideshowInfoDlg::~TSlideshowInfoDlg() = default;

void TSlideshowInfoDlg::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TSlideshowInfoDlg::FormShow()
{
    ui_->lblImagesTitle->setText(TitleIncluded ? QStringLiteral("+ Title") : QString());
    ui_->lblImagesNumOut->setText(QString::number(ImageCount));
    ui_->lblDurationOut->setText(QString::fromStdString(FormatDuration(DurationSeconds)));
    ui_->lblVersionNumOut->setText(QString::number(VersionNumber));
}

} // namespace revu
