#include "players/carouselle/Carouselle1.h"

#include "base/Text8.h"
#include "players/carouselle/CoverLoader.h"
#include "players/carouselle/SlideshowInfoCFDlg.h"
#include "players/carouselle/SlideshowSettingsCFDlg.h"
#include "players/coverflow/CoverFrame.h"
#include "players/playerui/BarTexts.h"
#include "players/playerui/PlayerIcons.h"
#include "ui_Carouselle1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace revu::carouselle {

namespace {

QString Shown(const std::string& bytes)
{
    return QString::fromStdString(DisplayText(bytes));
}

int NavStateFor(int page, int pageCount)
{
    if (pageCount < 2)
        return nsNone;
    if (page <= 0)
        return nsFirst;
    if (page >= pageCount - 1)
        return nsLast;
    return nsBetween;
}

// Thrown through the package's loop when the window closes while loading.
struct TLoadingStopped {};

} // namespace

TSlideshow1::TSlideshow1(const std::string& executablePath, const std::string& tempFolder, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TSlideshow1>()),
      package_(TPlayerKind::CoverFlow, executablePath, this, tempFolder)
{
    ui_->setupUi(this);
    // FormCreate: empty labels, counters at 0, the view's events handled by nothing.
    ui_->lblImageName->clear();
    ui_->lblImageCaption->clear();
    barTexts_ = new TBarTexts(*ui_->pnlBottom, {ui_->lblImageName, ui_->lblImageCaption});
    SetSlideNumber(0);
    SetSlideTotal(0);
    TFrameCoverFlow& view = CoverFlow();
    view.SetOnAnimationStart([](void*) {});
    view.SetOnAnimationComplete([](void*) {});
    view.SetOnTransparencyChanged([](void*) {});
    view.OnViewerFlowClick = [this] { CoverFlowViewerFlowClick(); };
    textureLoader_ = std::make_unique<TCoverLoader>(std::max(2, QThread::idealThreadCount()));
    textureTimer_ = new QTimer(this);
    textureTimer_->setInterval(15);
    connect(textureTimer_, &QTimer::timeout, this, [this] { LoadWantedTextures(); });
    view.OnTextureWanted = [this](int page) {
        wantedPages_.push_back(page);
        if (coversIn_ && !closing_)
            textureTimer_->start();
    };
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };

    const qreal dpr = devicePixelRatioF();
    ui_->imInfo->setPixmap(InfoIcon(dpr));
    ui_->imSettings->setPixmap(SettingsIcon(dpr));
    connect(ui_->imInfo, &TImageControl::clicked, this, [this] { imInfoClick(); });
    connect(ui_->imSettings, &TImageControl::clicked, this, [this] { imSettingsClick(); });
    connect(ui_->imStatusFirst, &TImageControl::clicked, this, [this] { imStatusFirstClick(); });
    connect(ui_->imStatusPrior, &TImageControl::clicked, this, [this] { imStatusPriorClick(); });
    connect(ui_->imStatusNext, &TImageControl::clicked, this, [this] { imStatusNextClick(); });
    connect(ui_->imStatusLast, &TImageControl::clicked, this, [this] { imStatusLastClick(); });
    // Nothing to move through until covers arrive.
    SetNavState(nsNone);
}

// FormDestroy: the package, its reader and the slide list go with their owner.
TSlideshow1::~TSlideshow1() = default;

TFrameCoverFlow& TSlideshow1::CoverFlow()
{
    return *ui_->CoverFlow;
}

void TSlideshow1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once the window is on screen: the covers arrive while it repaints.
    if (!formShown_)
        QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TSlideshow1::closeEvent(QCloseEvent* event)
{
    closing_ = true; // ends a cover loading still under way
    textureTimer_->stop();
    QWidget::closeEvent(event);
}

void TSlideshow1::FormShow()
{
    if (formShown_)
        return;
    formShown_ = true;
    LoadAllCovers();
    if (closing_)
        return;
    FollowView();
    coversIn_ = true;
    LoadWantedTextures();
    textureTimer_->start();
    emit CoversLoaded();
}

void TSlideshow1::LoadAllCovers()
{
    using namespace std::chrono_literals;
    TFrameCoverFlow& view = CoverFlow();
    // Only the covers near the front need full-size textures; the rest decode
    // at a fraction of the size, far faster, and are sharpened as the viewer
    // comes near them. Decoding runs on worker threads; the covers still
    // arrive in entry order.
    const int full = view.Scene().MaxTextureSize;
    const int small = std::clamp(view.SmallTextureSize, 1, full);
    // Two more than the cores: they stay busy while this thread extracts the next pictures.
    TCoverLoader loader(std::max(2, QThread::idealThreadCount()) + 2);
    auto deliver = [&](bool all) {
        while (!loader.Empty() && !closing_) {
            const bool wait = all || loader.Full();
            auto cover = loader.TakeNext(wait ? 10ms : 0ms);
            if (cover) {
                AddCover(cover->Entry, cover->FileName, std::move(cover->Picture));
            } else if (!wait) {
                break;
            }
            QCoreApplication::processEvents();
        }
    };
    try {
        package_.LoadAllCoverBytes([&](int32_t entry, const std::string& name, std::vector<uint8_t>& bytes) {
            if (closing_)
                throw TLoadingStopped{};
            const int page = view.PageCount() + loader.Pending(); // unless one fails to decode
            const bool near = std::abs(page - view.PageIndex()) <= view.FullTextureRadius;
            loader.Submit(entry, std::move(bytes), QString::fromStdString(name), near ? full : small);
            deliver(false);
            QCoreApplication::processEvents();
        });
        deliver(true);
    } catch (const TLoadingStopped&) {
    }
}

void TSlideshow1::AddCover(int32_t entry, const QString& fileName, TCoverPicture cover)
{
    // A picture that can't be decoded yields no page, like one that can't be extracted.
    if (cover.Texture.isNull())
        return;
    // Known before the page exists: the view may ask for its texture at once.
    pageEntries_.push_back(entry);
    pageFiles_.push_back(fileName);
    if (CoverFlow().AddPreparedPicture(cover.PictureSize, std::move(cover.Texture)) == nullptr) {
        pageEntries_.pop_back();
        pageFiles_.pop_back();
        return;
    }
    FollowView();
}

std::vector<uint8_t> TSlideshow1::PageBytes(int page)
{
    std::vector<uint8_t> bytes;
    if (page >= 0 && page < static_cast<int>(pageEntries_.size()))
        package_.ExtractToMemory(pageEntries_[static_cast<size_t>(page)], bytes); // empty unless whole and sound
    return bytes;
}

void TSlideshow1::LoadWantedTextures()
{
    using namespace std::chrono_literals;
    TFrameCoverFlow& view = CoverFlow();
    while (auto done = textureLoader_->TakeNext(0ms))
        view.SetPageTexture(done->Entry, done->Picture.Texture); // none: the page keeps its small one
    const int current = view.PageIndex();
    std::stable_sort(wantedPages_.begin(), wantedPages_.end(),
                     [current](int a, int b) { return std::abs(a - current) < std::abs(b - current); });
    while (!textureLoader_->Full() && !wantedPages_.empty() && !closing_) {
        const int page = wantedPages_.front();
        wantedPages_.pop_front();
        if (!view.TextureWanted(page))
            continue; // the flow has moved on
        std::vector<uint8_t> bytes = PageBytes(page);
        if (bytes.empty())
            view.SetPageTexture(page, QImage());
        else
            textureLoader_->Submit(page, std::move(bytes), pageFiles_[static_cast<size_t>(page)],
                                   view.WantedTextureSide(page));
    }
    if (textureLoader_->Empty() && wantedPages_.empty())
        textureTimer_->stop();
}

void TSlideshow1::FollowView()
{
    const TFrameCoverFlow& view = *ui_->CoverFlow;
    const int pages = view.PageCount();
    if (pages > 0)
        package_.SetEntryCursor(pageEntries_.at(static_cast<size_t>(view.PageIndex())));
    else if (package_.Reader() != nullptr)
        package_.SetEntryCursor(package_.FirstSlideEntry());
    UpdateLabels();
    SetNavState(NavStateFor(view.PageIndex(), pages));
    SetSlideTotal(pages);
}

void TSlideshow1::UpdateLabels()
{
    // No cover, no texts: a caption under "0 / 0" would belong to nothing on screen.
    const bool covers = CoverFlow().PageCount() > 0;
    barTexts_->SetText(ui_->lblImageName,
                       covers && package_.ShowFilenames() ? Shown(package_.SlideDisplayFileName()) : QString());
    barTexts_->SetText(ui_->lblImageCaption,
                       covers && package_.ShowCaptions() ? Shown(package_.SlideCaption()) : QString());
    // The counters follow the pages, so a skipped entry leaves no gap.
    if (CoverFlow().PageCount() > 0)
        SetSlideNumber(CoverFlow().PageIndex() + 1);
}

void TSlideshow1::SetNavState(int state)
{
    if (state < nsNone || state > nsBetween)
        return;
    const bool back = state == nsLast || state == nsBetween;
    const bool forward = state == nsFirst || state == nsBetween;
    const qreal dpr = devicePixelRatioF();
    const std::pair<TImageControl*, bool> icons[] = {{ui_->imStatusFirst, back},
                                                     {ui_->imStatusPrior, back},
                                                     {ui_->imStatusNext, forward},
                                                     {ui_->imStatusLast, forward}};
    for (int i = 0; i < 4; ++i) {
        auto [icon, enabled] = icons[i];
        icon->setPixmap(enabled ? SlideshowIcon(i, dpr) : SlideshowDisabledIcon(i, dpr));
        icon->setEnabled(enabled);
    }
    navState_ = state;
}

void TSlideshow1::SetSlideNumber(int number)
{
    ui_->lblSlideNum->setText(QString::number(number));
}

void TSlideshow1::SetSlideTotal(int total)
{
    ui_->lblSlideNumTotal->setText(QString::number(total));
}

// The view's Prior and Next are not bounded: the window keeps them within its pages.
void TSlideshow1::imStatusFirstClick()
{
    CoverFlow().First();
    FollowView();
}

void TSlideshow1::imStatusPriorClick()
{
    if (CoverFlow().PageIndex() > 0)
        CoverFlow().Prior();
    FollowView();
}

void TSlideshow1::imStatusNextClick()
{
    if (CoverFlow().PageIndex() < CoverFlow().PageCount() - 1)
        CoverFlow().Next();
    FollowView();
}

void TSlideshow1::imStatusLastClick()
{
    CoverFlow().Last();
    FollowView();
}

bool TSlideshow1::Navigate(int key)
{
    // The arrows along the flow: left and right across, up and down when it stands.
    const bool across = CoverFlow().Scene().Horizontal();
    const int back = across ? Qt::Key_Left : Qt::Key_Up, forward = across ? Qt::Key_Right : Qt::Key_Down;
    TImageControl* icon = nullptr;
    if (key == back || key == Qt::Key_PageUp)
        icon = ui_->imStatusPrior;
    else if (key == forward || key == Qt::Key_PageDown)
        icon = ui_->imStatusNext;
    else if (key == Qt::Key_Home)
        icon = ui_->imStatusFirst;
    else if (key == Qt::Key_End)
        icon = ui_->imStatusLast;
    else
        return false;
    if (icon->isEnabled())
        emit icon->clicked();
    return true;
}

void TSlideshow1::keyPressEvent(QKeyEvent* event)
{
    if (Navigate(event->key()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TSlideshow1::wheelEvent(QWheelEvent* event)
{
    // One page a notch (120 eighths of a degree), whichever way the wheel
    // turns; a touchpad's small steps add up to notches.
    const QPoint delta = event->angleDelta();
    wheelTurn_ += std::abs(delta.y()) >= std::abs(delta.x()) ? delta.y() : -delta.x();
    for (; wheelTurn_ >= 120; wheelTurn_ -= 120)
        Navigate(Qt::Key_PageUp);
    for (; wheelTurn_ <= -120; wheelTurn_ += 120)
        Navigate(Qt::Key_PageDown);
    event->accept();
}

void TSlideshow1::CoverFlowViewerFlowClick()
{
    CoverFlow().ViewerFlowClick();
    if (CoverFlow().PageAtCursor() == -1) {
        UpdateLabels();
        return;
    }
    FollowView();
}

void TSlideshow1::imInfoClick()
{
    TSlideshowInfoCFDlg dialog;
    const bool title = package_.HasTitleImage();
    dialog.TitleIncluded = title;
    const int32_t entries = package_.PictureEntryCount();
    dialog.ImageCount = entries > 0 ? entries - (title ? 2 : 0) - (package_.HasBackground() ? 1 : 0) : 0;
    dialog.VersionNumber = 1;
    RunDialog(dialog);
}

void TSlideshow1::imSettingsClick()
{
    const bool interactive = !package_.CoverFlowSettings().Fixed;
    TSlideshowSettingsCFDlg dialog;
    dialog.ShowFilenamesValue = package_.ShowFilenames();
    dialog.FilenamesAllowed = package_.ReadFlagEntry(setting::OutputFilenames);
    dialog.ShowCaptionsValue = package_.ShowCaptions();
    dialog.CaptionsAllowed = package_.ReadFlagEntry(setting::OutputCaptions);
    dialog.ShowMirrorValue = mirror_;
    dialog.MirrorAllowed = interactive && package_.ReadFlagEntry(setting::IsInterMirror);
    dialog.ShowTransValue = transparency_;
    dialog.TransAllowed = interactive && package_.ReadFlagEntry(setting::IsInterTrans);
    dialog.ShowHorizValue = horizontal_;
    dialog.HorizAllowed = interactive && package_.ReadFlagEntry(setting::IsInterHoriz);
    RunDialog(dialog);
    // After Cancel the values are those passed in.
    package_.SetShowFilenames(dialog.ShowFilenamesValue);
    package_.SetShowCaptions(dialog.ShowCaptionsValue);
    UpdateLabels();
    mirror_ = dialog.ShowMirrorValue;
    transparency_ = dialog.ShowTransValue;
    horizontal_ = dialog.ShowHorizValue;
    if (interactive) {
        CoverFlow().SetMirror(mirror_);
        CoverFlow().SetTransparency(transparency_);
        CoverFlow().SetHorizontal(horizontal_);
    }
}

void TSlideshow1::CoverFlowOptions(bool mirror, bool transparency, bool horizontal)
{
    mirror_ = mirror;
    transparency_ = transparency;
    horizontal_ = horizontal;
    CoverFlow().SetMirror(mirror);
    CoverFlow().SetTransparency(transparency);
    CoverFlow().SetHorizontal(horizontal);
}

} // namespace revu::carouselle
